#pragma once

#include "commandparser.h"
#include "portdirectory.h"

#include <QString>
#include <optional>

namespace ferrolink {

// The serial ports under their numbers as Pageflash sees them: the port table of the settings
// file (config.ini in the current directory unless another is named), present devices without
// a number under the lowest free one. The settings file is only read.
class SerialPorts
{
public:
    explicit SerialPorts(const QString& settingsFile);

    // The numbers of the present ports, rising.
    const std::vector<int>& numbers() const { return m_numbers; }
    QString devicePath(int number) const { return m_directory.devicePath(number); }

    // The device path a --port value stands for: a path as it is, "COMn" through the table;
    // empty with error set when it stands for none.
    QString resolve(const QString& port, QString& error) const;

private:
    pageflash::PortDirectory m_directory;
    std::vector<int> m_numbers;
};

// The default settings file: config.ini in the current directory.
QString defaultSettingsFile();

// The settings file the option names, or the default. A file named but not there is a typing
// error, not a table without ports: nullopt after a usage error (exit code 2) was printed.
std::optional<QString> settingsFileOf(CommandParser& command, const QCommandLineOption& option);

// True when path is a terminal device (a serial port, a pseudo-terminal), found without opening
// it; false with error set otherwise.
bool isSerialDevice(const QString& path, QString& error);

} // namespace ferrolink
