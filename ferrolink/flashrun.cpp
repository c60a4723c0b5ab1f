/*
 * Flashes one image through several ports within a single event loop and reduces their outcomes to
 * one exit code. exec() resolves the ports in order, makes a PortFlash for each usable one, starts
 * them together and waits until the last has ended. The index of a port ties the parts together:
 * it selects the name, the path, the outcome and the report line. The signal handlers therefore
 * capture that index and not the position in m_flashes, which skips unusable ports.
 */
#include "flashrun.h"

#include "exitcode.h"
#include "keepawake.h"
#include "serialports.h"
#include "stopsignals.h"

#include <algorithm>

namespace ferrolink {

int flashExitCode(const std::vector<PortOutcome>& outcomes)
{
    const auto count = [&outcomes](PortOutcome outcome) {
        return std::count(outcomes.begin(), outcomes.end(), outcome);
    };
    const auto all = static_cast<std::ptrdiff_t>(outcomes.size());
    // The order of the tests decides: {NoModule, InUse} fails this one with 1 of 2, then 1 + 1 ==
    // 2 gives kInUse, while {Flashed, NoModule} passes neither and ends as kFailed. An empty list
    // gives kNotFound, since 0 == 0.
    if (count(PortOutcome::NoModule) == all)
        return kNotFound;
    if (count(PortOutcome::NoModule) + count(PortOutcome::InUse) == all)
        return kInUse;
    return count(PortOutcome::Flashed) == all ? kDone : kFailed;
}

FlashRun::FlashRun(const pageflash::ImageBuffer& image, const QStringList& ports,
                   const QString& settingsFile, FlashReport::Style style, int baudrate)
    : m_image(image), m_ports(ports), m_settingsFile(settingsFile), m_baudrate(baudrate),
      m_report(style, ports)
{
}

FlashRun::~FlashRun() = default;

std::vector<PortOutcome> FlashRun::exec()
{
    m_outcomes.assign(static_cast<std::size_t>(m_ports.size()), PortOutcome::NoModule);
    for (int i = 0; i < m_ports.size(); ++i) {
        QString error;
        const QString path = devicePath(i, error);
        // Only failed() is called here, not finished(): this port never enters m_flashes and so is
        // not counted in m_running.
        if (path.isEmpty())
            failed(i, error, -1);
        else
            add(i, path);
    }
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopRequested, &m_loop, [this] {
        for (const auto& flash : m_flashes)
            flash->cancel(QStringLiteral("interrupted"));
    });
    // All ports start in the same turn of the loop and run side by side from there; a port
    // that cannot be opened ends at once.
    m_running = static_cast<int>(m_flashes.size());
    // A module put to sleep mid-transfer is left in its bootloader.
    const KeepAwake awake;
    for (const auto& flash : m_flashes)
        flash->start();
    // If every port already ended inside start(), their quit() came before exec() and had no
    // effect, so entering the loop now would wait forever.
    if (m_running > 0)
        m_loop.exec();
    return m_outcomes;
}

QString FlashRun::devicePath(int index, QString& error)
{
    const QString& name = m_ports[index];
    QString path = name;
    if (!name.contains(QLatin1Char('/'))) {
        if (!m_numbered)
            m_numbered = std::make_unique<SerialPorts>(m_settingsFile);
        path = m_numbered->resolve(name, error);
    }
    // Two names of one device (a path and its COM number) would fight over it.
    const qsizetype twin = m_paths.indexOf(path);
    // Added even when empty, so that an index into m_paths is also one into m_ports. Two
    // unresolved names thus look like twins, which is why the empty path is tested before twin.
    m_paths << path;
    if (path.isEmpty())
        return {};
    if (twin >= 0) {
        error = QStringLiteral("the same device as %1").arg(m_ports[twin]);
        return {};
    }
    return isSerialDevice(path, error) ? path : QString();
}

void FlashRun::add(int index, const QString& path)
{
    auto flash = std::make_unique<PortFlash>(m_ports[index], path, m_image, m_baudrate);
    QObject::connect(flash.get(), &PortFlash::found, &m_loop, [this, index](int baudrate) {
        m_outcomes[static_cast<std::size_t>(index)] = PortOutcome::Failed; // until it succeeds
        m_report.found(index, baudrate);
    });
    QObject::connect(flash.get(), &PortFlash::transferStarted, &m_loop,
                     [this, index] { m_report.transferStarted(index); });
    QObject::connect(flash.get(), &PortFlash::page, &m_loop,
                     [this, index](int done, int of) { m_report.page(index, done, of); });
    QObject::connect(flash.get(), &PortFlash::succeeded, &m_loop, [this, index](double seconds) {
        m_outcomes[static_cast<std::size_t>(index)] = PortOutcome::Flashed;
        m_report.done(index, seconds);
        finished();
    });
    QObject::connect(flash.get(), &PortFlash::failed, &m_loop,
                     [this, index, port = flash.get()](const QString& text, int page) {
                         // Any other failure leaves the outcome as it was: NoModule if found never
                         // came, Failed if it did.
                         if (port->busy())
                             m_outcomes[static_cast<std::size_t>(index)] = PortOutcome::InUse;
                         failed(index, text, page);
                         finished();
                     });
    m_flashes.push_back(std::move(flash));
}

void FlashRun::failed(int index, const QString& text, int page)
{
    m_report.error(index, text, page);
    const QString& name = m_ports[index];
    m_failures << (page >= 0 ? QStringLiteral("%1: %2 (page %3)").arg(name, text).arg(page)
                             : QStringLiteral("%1: %2").arg(name, text));
}

void FlashRun::finished()
{
    if (--m_running == 0)
        m_loop.quit();
}

} // namespace ferrolink
