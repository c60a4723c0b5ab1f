/*
 * Joins discovery and page transfer on one serial port: each received block goes to the transfer
 * while it is flashing, otherwise to discovery. Sent notices go to the transfer, a lost port to
 * discovery.
 */
#include "moduleupdate.h"

namespace pageflash {

ModuleUpdate::ModuleUpdate(ComPort::Resolver resolve, DiscoveryWindow& window,
                           const ImageBuffer& image, TransferHost& host, QObject* parent)
    : QObject(parent), m_port(std::move(resolve)), m_discovery(m_port, window),
      m_transfer(image, host)
{
    connect(&m_port, &ComPort::OnDataAvailable, this, &ModuleUpdate::onDataAvailable);
    connect(&m_port, &ComPort::OnDataSent, this, [this] { m_transfer.onDataSent(); });
    connect(&m_port, &ComPort::portLost, this, [this] { m_discovery.portLost(); });
}

void ModuleUpdate::onDataAvailable()
{
    const QByteArray block = m_port.readAll();
    emit received(block);
    // A view into block, not a copy: it is valid only until this method returns.
    const std::string_view bytes(block.constData(), static_cast<std::size_t>(block.size()));
    // During a page transfer the block is the transfer's answer.
    if (m_transfer.flashing())
        m_transfer.onData(bytes);
    else
        m_discovery.onReceived(bytes);
}

} // namespace pageflash
