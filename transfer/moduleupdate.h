#pragma once

#include "comport.h"
#include "discovery.h"
#include "imagebuffer.h"
#include "pagetransfer.h"
#include "transferhost.h"

#include <QByteArray>
#include <QObject>

namespace pageflash {

// One module's update over its serial port: the port, the search for the module and the page
// transfer, with the port's events handed to whichever of the two they belong to. The owner
// shows what both report, queues the transfer's bytes on port() and, when the search clears
// the flashing flag, abandons the transfer.
class ModuleUpdate : public QObject
{
    Q_OBJECT

public:
    ModuleUpdate(ComPort::Resolver resolve, DiscoveryWindow& window, const ImageBuffer& image,
                 TransferHost& host, QObject* parent = nullptr);

    ComPort& port() { return m_port; }
    const ComPort& port() const { return m_port; }
    Discovery& discovery() { return m_discovery; }
    PageTransfer& transfer() { return m_transfer; }
    const PageTransfer& transfer() const { return m_transfer; }

signals:
    // A block received from the module, before the transfer or the search gets it.
    void received(const QByteArray& block);

private:
    void onDataAvailable();

    ComPort m_port;
    Discovery m_discovery;
    PageTransfer m_transfer;
};

} // namespace pageflash
