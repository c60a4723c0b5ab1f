#pragma once

namespace sim {

// The baud rate last set on the terminal behind fd (either side of a pseudo-terminal), in
// bits per second; -1 when fd is no terminal.
int terminalBaudrate(int fd);

} // namespace sim
