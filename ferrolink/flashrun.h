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

// One image flashed into the modules on several ports at once, in one event loop: each port
// resolved and checked, then all of them started in the same turn and run to their end.
class FlashRun
{
public:
    // settingsFile: where COMn port names are looked up, read only when one is given.
    FlashRun(const pageflash::ImageBuffer& image, const QStringList& ports,
             const QString& settingsFile, FlashReport::Style style);
    ~FlashRun();

    // Runs every port to its end (Ctrl+C ends them all). Returns the summary lines of the
    // failed ports, none when every port succeeded.
    QStringList exec();

private:
    // The device path of a port, or empty with error set for one that cannot be flashed.
    QString devicePath(int index, QString& error);
    void add(int index, const QString& path);
    void failed(int index, const QString& text, int page);
    void finished();

    const pageflash::ImageBuffer& m_image;
    QStringList m_ports;
    QString m_settingsFile;
    FlashReport m_report;
    std::unique_ptr<SerialPorts> m_numbered; // read when a COMn needs it
    QStringList m_paths;                     // of the ports so far
    std::vector<std::unique_ptr<PortFlash>> m_flashes;
    QStringList m_failures;
    int m_running = 0;
    QEventLoop m_loop;
};

} // namespace ferrolink
