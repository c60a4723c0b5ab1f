#include "portdirectory.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <iterator>

#if defined(Q_OS_LINUX)
#include "terminaldevices.h"
#elif !defined(Q_OS_WIN)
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
    // Windows lists its ports from the registry, without opening them.
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    std::vector<int> numbers;
    for (const QSerialPortInfo& info : available)
        if (const auto number = portNumberOfEntry(info.portName().toStdString()))
            numbers.push_back(*number);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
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
