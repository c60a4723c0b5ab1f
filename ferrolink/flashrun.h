#pragma once

#include "flashreport.h"
#include "imagebuffer.h"
#include "portflash.h"

#include <QEventLoop>
#include <QStringList>
#include <memory>
#include <vector>

namespace ferrolink {

class SerialPorts;

// How one port's flash ended.
enum class PortOutcome {
    NoModule, // no module found: the port is missing, could not be opened, or none answered
    InUse,    // the port could not be opened: another program holds it
    Failed,   // the module was found, then its update failed
    Flashed,
};

// The exit code of a flash over several ports: kNotFound when no port found its module, kInUse
// when none did and another program held at least one of them, kDone when every port was
// flashed, kFailed otherwise (a port failed after its module was found, or some ports found
// modules and others did not).
int flashExitCode(const std::vector<PortOutcome>& outcomes);

// One image flashed into the modules on several ports at once, in one event loop: each port
// resolved and checked, then all of them started in the same turn and run to their end.
class FlashRun
{
public:
    // settingsFile: where COMn port names are looked up, read only when one is given;
    // baudrate: the one rate to search at, 0 for all of them.
    FlashRun(const pageflash::ImageBuffer& image, const QStringList& ports,
             const QString& settingsFile, FlashReport::Style style, int baudrate = 0);
    ~FlashRun();

    // Runs every port to its end (Ctrl+C ends them all); returns each port's outcome.
    std::vector<PortOutcome> exec();
    // The summary lines of the ports that did not succeed.
    const QStringList& failures() const { return m_failures; }

private:
    // The device path of a port, or empty with error set for one that cannot be flashed.
    QString devicePath(int index, QString& error);
    void add(int index, const QString& path);
    void failed(int index, const QString& text, int page);
    void finished();

    const pageflash::ImageBuffer& m_image;
    QStringList m_ports;
    QString m_settingsFile;
    int m_baudrate;
    FlashReport m_report;
    std::unique_ptr<SerialPorts> m_numbered; // read when a COMn needs it
    QStringList m_paths;                     // of the ports so far
    std::vector<std::unique_ptr<PortFlash>> m_flashes;
    QStringList m_failures;
    std::vector<PortOutcome> m_outcomes; // one per port, NoModule until it finds its module
    int m_running = 0;
    QEventLoop m_loop;
};

} // namespace ferrolink
