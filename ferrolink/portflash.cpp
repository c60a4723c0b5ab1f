#include "portflash.h"

#include "englishtext.h"

namespace ferrolink {

namespace {
constexpr int kDiscoveryIntervalMs = 100;
// The one number the port component is given: its resolver knows only this port's device.
constexpr int kPortNumber = 1;
} // namespace

PortFlash::PortFlash(QString port, QString devicePath, const pageflash::ImageBuffer& image,
                     int baudrate, QObject* parent)
    : QObject(parent), m_port(std::move(port)), m_devicePath(std::move(devicePath)),
      m_update([this](int) { return m_devicePath; }, *this, image, *this)
{
    m_update.port().setPort(kPortNumber);
    m_update.discovery().setOnlyBaudrate(baudrate);
    m_discoveryTimer.setInterval(kDiscoveryIntervalMs);
    connect(&m_discoveryTimer, &QTimer::timeout, this, [this] { m_update.discovery().tick(); });
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(kStallMs);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("the bootloader stopped answering"), m_update.transfer().pageCounter());
    });
    connect(&m_update, &pageflash::ModuleUpdate::received, this, [this] {
        if (m_transferring)
            m_stallTimer.start();
    });
}

void PortFlash::start()
{
    // As "Verbinden": opens the port; the search runs on the timer's ticks.
    m_update.discovery().connectOrDisconnect();
    if (!m_finished)
        m_discoveryTimer.start();
}

void PortFlash::cancel(const QString& text)
{
    fail(text, m_transferring ? m_update.transfer().pageCounter() : -1);
}

void PortFlash::setStatusText(const std::string& text)
{
    if (text.empty())
        return;
    // While the pages go out, a status text is the bootloader's verdict on a failed page (the
    // transfer would wait for ever, the window for the user) or the lost port; before that, a
    // text with the port closed says the port went away.
    if (m_transferring)
        fail(inEnglish(text), m_update.transfer().pageCounter());
    else if (!m_update.port().isOpen())
        fail(inEnglish(text), -1);
}

void PortFlash::setFlashButtonVisible(bool visible)
{
    // Shown when the search found the module, hidden when the port closes.
    if (!visible || m_finished || m_transferring)
        return;
    emit found(m_update.discovery().foundBaudrate());
    // As "Flashen!", once the search's step is over.
    QTimer::singleShot(0, this, [this] {
        if (m_finished)
            return;
        m_transferring = true;
        m_transferClock.start();
        m_stallTimer.start();
        emit transferStarted();
        m_update.transfer().start();
    });
}

void PortFlash::setFlashing(bool flashing)
{
    // The discovery only ever clears the flag: a closed or lost port ends any transfer.
    if (!flashing)
        m_update.transfer().abandon();
}

void PortFlash::showError(const std::string& text)
{
    // The window has one message for any port it cannot open; a port that another program
    // holds has its own here, as waiting for it may help where nothing else does.
    fail(busy() ? QStringLiteral("the port is in use by another program") : inEnglish(text), -1);
}

void PortFlash::send(std::string_view bytes)
{
    m_update.port().send(bytes);
}

void PortFlash::setProgress(int page)
{
    m_stallTimer.start();
    emit this->page(page + 1, static_cast<int>(pageflash::kPageCount));
}

void PortFlash::transferCompleted(const std::string&)
{
    const double seconds = static_cast<double>(m_transferClock.nsecsElapsed()) / 1e9;
    finish();
    emit succeeded(seconds);
}

void PortFlash::fail(const QString& text, int page)
{
    if (m_finished)
        return;
    finish();
    emit failed(text, page >= 0 ? page + 1 : -1);
}

void PortFlash::finish()
{
    m_finished = true;
    m_transferring = false;
    m_discoveryTimer.stop();
    m_stallTimer.stop();
    m_update.transfer().abandon();
    m_update.port().close();
}

} // namespace ferrolink
