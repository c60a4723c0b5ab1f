#pragma once

#include <string>

namespace common {

// "V" + major + "." + minor as two digits: the version both programs append to their caption.
std::string versionString(int major, int minor);

} // namespace common
