#pragma once

#include "discovery.h"
#include "imagebuffer.h"
#include "moduleupdate.h"
#include "transferhost.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace ferrolink {

// The update of one module on one port, as Pageflash runs it after "Verbinden" and
// "Flashen!": the search over the baud rates on the discovery's timer, the bootloader entry,
// then the page transfer of the image. Reports each step; ends with succeeded() or failed().
class PortFlash : public QObject,
                  private pageflash::DiscoveryWindow,
                  private pageflash::TransferHost
{
    Q_OBJECT

public:
    // A bootloader that answers nothing for this long has stopped the transfer.
    static constexpr int kStallMs = 5000;

    // baudrate: the one rate to search at, 0 for all of them.
    PortFlash(QString port, QString devicePath, const pageflash::ImageBuffer& image,
              int baudrate = 0, QObject* parent = nullptr);

    const QString& port() const { return m_port; }
    // True once the port could not be opened because another program holds it.
    bool busy() const { return m_update.port().busy(); }
    void start();
    // Ends the port's work now as failed (Ctrl+C).
    void cancel(const QString& text);

signals:
    void found(int baudrate);
    void transferStarted();
    // pagesDone of pageCount pages accepted.
    void page(int pagesDone, int pageCount);
    void succeeded(double seconds);
    // page: the page being sent, counted from 1 as page() counts them (the first page not
    // done), or -1 before the transfer.
    void failed(const QString& text, int page);

private:
    // The discovery's window.
    void setStatusText(const std::string& text) override;
    bool serviceMode() const override { return false; }
    void setDiagnosticText(const std::string&) override {}
    bool portChoiceEnabled() const override { return !m_update.port().isOpen(); }
    void setPortChoiceEnabled(bool) override {}
    void setConnectButton(const std::string&, const std::string&) override {}
    bool flashButtonEnabled() const override { return true; }
    void setFlashButtonVisible(bool visible) override;
    void setFlashing(bool flashing) override;
    void showError(const std::string& text) override;
    // The transfer's host.
    void send(std::string_view bytes) override;
    void setProgress(int page) override;
    void flashingChanged(bool) override {}
    void transferCompleted(const std::string& message) override;

    // page: the index of the page being sent (from 0), or -1.
    void fail(const QString& text, int page);
    void finish();

    QString m_port;
    QString m_devicePath;
    pageflash::ModuleUpdate m_update;
    QTimer m_discoveryTimer; // Timer1 of the window
    QTimer m_stallTimer;
    QElapsedTimer m_transferClock;
    bool m_transferring = false;
    bool m_finished = false;
};

} // namespace ferrolink
