// The kernel's own terminal structure knows every rate, the ones without a Bnnn constant too;
// it cannot share a file with <termios.h>.
#include "terminalspeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

int terminalBaudrate(int fd)
{
    struct termios2 settings = {};
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return -1;
    return static_cast<int>(settings.c_ospeed);
}

} // namespace sim
