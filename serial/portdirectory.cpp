#include "portdirectory.h"

#include <algorithm>
#include <iterator>

#if defined(Q_OS_WIN)
#include "win32comports.h"
#elif defined(Q_OS_LINUX)
#include "terminaldevices.h"
#else
#include <QSerialPortInfo>
#include <sys/stat.h>
#endif

namespace pageflash {

namespace {

#if !defined(Q_OS_WIN) && !defined(Q_OS_LINUX)
// Elsewhere a character device counts as a terminal; it is not opened to find out.
bool isTerminalDevice(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}
#endif

} // namespace

PortDirectory::PortDirectory(PortTable saved) : m_table(std::move(saved)) {}

std::vector<int> PortDirectory::enumerate()
{
#ifdef Q_OS_WIN
    // Windows lists its ports in the registry: no port is opened to find them.
    return systemComPorts();
#else
#ifdef Q_OS_LINUX
    // QSerialPortInfo opens every 8250 UART to see whether a chip is there.
    std::vector<std::string> candidates = serialDevicePaths();
#else
    std::vector<std::string> candidates;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        candidates.push_back(info.systemLocation().toStdString());
#endif
    for (const auto& entry : m_table)
        candidates.push_back(entry.second);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<std::string> present;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(present),
                 [](const std::string& path) { return isTerminalDevice(path); });
    m_table = assignPortNumbers(std::move(m_table), present);
    return listedPorts(m_table, present);
#endif
}

QString PortDirectory::devicePath(int port) const
{
#ifdef Q_OS_WIN
    if (port < kFirstPort || port > kLastPort)
        return {};
    return QString::fromStdString(comDeviceName(port));
#else
    const auto entry = m_table.find(port);
    return entry == m_table.end() ? QString() : QString::fromStdString(entry->second);
#endif
}

} // namespace pageflash
