#include "serialports.h"

#include "inifile.h"
#include "portnumbers.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ferrolink {

namespace {
pageflash::PortTable readTable(const QString& settingsFile)
{
    pageflash::IniFile ini;
    if (!ini.load(QFile::encodeName(settingsFile).toStdString()))
        return {};
    return pageflash::readPortTable(ini);
}
} // namespace

SerialPorts::SerialPorts(const QString& settingsFile) : m_directory(readTable(settingsFile))
{
    m_numbers = m_directory.enumerate();
}

QString SerialPorts::resolve(const QString& port, QString& error) const
{
    if (port.contains(QLatin1Char('/')))
        return port;
    const auto number = pageflash::portNumberOfEntry(port.toUpper().toStdString());
    if (!number) {
        error = QStringLiteral("neither a device path nor COM1 to COM256");
        return {};
    }
    const QString path = m_directory.devicePath(*number);
    if (path.isEmpty())
        error = QStringLiteral("no device has this number");
    return path;
}

QString defaultSettingsFile()
{
    // Pageflash's settings file, in the directory it is started in.
    return QStringLiteral("config.ini");
}

bool isSerialDevice(const QString& path, QString& error)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY)
            return true;
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    if (!terminal)
        error = QStringLiteral("not a serial device");
    return terminal;
}

} // namespace ferrolink
