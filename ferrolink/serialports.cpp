#include "serialports.h"

#include "inifile.h"
#include "portnumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include "systemmessage.h"
#include "win32comports.h"
#else
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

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
    if (port.contains(QLatin1Char('/')) || port.contains(QDir::separator()))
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

std::optional<QString> settingsFileOf(CommandParser& command, const QCommandLineOption& option)
{
    const QString file = command.parser().value(option);
    if (command.parser().isSet(option) && !QFileInfo(file).isFile()) {
        usageError(command.command(),
                   QStringLiteral("--config %1: no such settings file").arg(file));
        return std::nullopt;
    }
    return file;
}

#ifdef Q_OS_WIN
// Asked of the system's list of ports, never by opening the port (see checkPortName).
bool isSerialDevice(const QString& path, QString& error)
{
    switch (pageflash::checkPortName(path.toStdWString(), pageflash::systemComPorts())) {
    case pageflash::PortName::SerialPort:
        return true;
    case pageflash::PortName::NotSerial:
        error = QStringLiteral("not a serial device");
        return false;
    case pageflash::PortName::Missing:
        break;
    }
    error = QString::fromLocal8Bit(linkpanel::systemMessage(ERROR_FILE_NOT_FOUND)).trimmed();
    return false;
}
#else
// Asked of the kernel's device table, never by opening the device: an open raises DTR and RTS,
// which resets many a module, and disturbs a port another program uses.
bool isSerialDevice(const QString& path, QString& error)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Pseudo-terminals have no entry in /sys; their majors are fixed (136 to 143).
    const unsigned type = major(status.st_rdev);
    const bool pseudoTerminal = type >= 136 && type <= 143;
    const QString subsystem =
        QFileInfo(
            QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(type).arg(minor(status.st_rdev)))
            .symLinkTarget();
    // Without /sys (some containers) a character device is taken at its word.
    const bool noDeviceTable = !QFileInfo::exists(QStringLiteral("/sys/dev/char"));
    const bool terminal = S_ISCHR(status.st_mode) && (pseudoTerminal || noDeviceTable ||
                                                      subsystem.endsWith(QLatin1String("/tty")));
    if (!terminal)
        error = QStringLiteral("not a serial device");
    return terminal;
}
#endif

} // namespace ferrolink
