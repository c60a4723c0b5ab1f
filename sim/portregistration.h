#pragma once

#include <filesystem>
#include <string>

namespace sim {

// Enters devicePath in the port table of a settings file, so that the updater lists it under a
// port number: the number the path already has there, else requestedNumber when it is not 0,
// else the lowest number without a device. Everything else in the file stays. Returns the
// number, or 0 with error set when the file cannot be read or written or the number is no
// port number.
int registerPort(const std::filesystem::path& settingsFile, const std::string& devicePath,
                 int requestedNumber, std::string& error);

// Empties the number's entry again when it still names devicePath, so that a pseudo-terminal
// the system hands out later under that name is not taken for the module.
void unregisterPort(const std::filesystem::path& settingsFile, int number,
                    const std::string& devicePath);

} // namespace sim
