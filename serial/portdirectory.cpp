#include "portdirectory.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <iterator>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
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
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
#ifdef Q_OS_WIN
    std::vector<int> numbers;
    for (const QSerialPortInfo& info : available)
        if (const auto number = portNumberOfEntry(info.portName().toStdString()))
            numbers.push_back(*number);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
#else
    std::vector<std::string> candidates;
    for (const QSerialPortInfo& info : available)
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
    return QString::fromStdString(entryOfPort(port));
#else
    const auto entry = m_table.find(port);
    return entry == m_table.end() ? QString() : QString::fromStdString(entry->second);
#endif
}

} // namespace pageflash
