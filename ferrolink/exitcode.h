#pragma once

namespace ferrolink {

// The program's exit codes, the same for every command.
enum ExitCode : int {
    kDone = 0,     // the command did what it was asked
    kFailed = 1,   // the operation failed
    kUsage = 2,    // wrong usage: unknown command or option, bad value
    kNotFound = 3, // no module or port found
    kRefused = 4,  // the broker refused the credentials: trying again cannot help
    kInUse = 5,    // the module or port is in use by another program: trying later may help
};

} // namespace ferrolink
