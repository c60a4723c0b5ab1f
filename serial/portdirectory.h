#pragma once

#include "portnumbers.h"

#include <QString>
#include <vector>

namespace pageflash {

// The serial ports under their numbers. On Windows port n is the device \\.\COMn. Elsewhere the
// numbers stand for device paths through a table that the settings file keeps, so that a
// device keeps its number from run to run; a path in the table need not be a device the
// system lists (a pseudo-terminal, say), it only has to be a terminal device. No device is
// opened to find out: only connecting opens a port.
class PortDirectory
{
public:
    explicit PortDirectory(PortTable saved = {});

    // Looks which ports are present, gives new devices numbers, and returns the numbers of the
    // present ports, rising. A port is present when its path is a terminal device.
    std::vector<int> enumerate();

    // The device path of a port number; empty when the number stands for no device.
    QString devicePath(int port) const;

    // The table to keep in the settings file; Windows does not use it.
    const PortTable& table() const { return m_table; }

private:
    PortTable m_table;
};

} // namespace pageflash
