#include "serialports.h"

#include "inifile.h"
#include "portnumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include "systemmessage.h"

#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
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
bool isSerialDevice(const QString& path, QString& error)
{
    const HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Another program has the port open.
        if (code == ERROR_ACCESS_DENIED)
            return true;
        error = QString::fromLocal8Bit(linkpanel::systemMessage(code)).trimmed();
        return false;
    }
    DCB state{};
    state.DCBlength = sizeof state;
    // Only a serial port has a line state to report.
    const bool serial = GetCommState(handle, &state) != 0;
    CloseHandle(handle);
    if (!serial)
        error = QStringLiteral("not a serial device");
    return serial;
}
#else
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
#endif

} // namespace ferrolink
