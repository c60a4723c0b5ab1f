#include "portdirectory.h"

#ifdef Q_OS_WIN
#include "comports_win.h"
#else
#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>
#endif

namespace pageflash {

namespace {

#ifndef Q_OS_WIN
// A terminal device that opens, or refuses because another program has it open exclusively.
bool isPresent(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}
#endif

} // namespace

PortDirectory::PortDirectory(PortTable saved) : m_table(std::move(saved)) {}

std::vector<int> PortDirectory::enumerate()
{
#ifdef Q_OS_WIN
    // Every number that opens, rather than QSerialPortInfo's list, which holds only the ports
    // that the registry and the device set-up know of.
    return presentComPorts();
#else
    std::vector<std::string> candidates;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        candidates.push_back(info.systemLocation().toStdString());
    for (const auto& entry : m_table)
        candidates.push_back(entry.second);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<std::string> present;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(present), isPresent);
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
