/*
 * Pads the minor number with a zero, then keeps two digits: 1 and 5 give "V1.05", 1 and 12
 * "V1.12".
 */
#include "versionstring.h"

namespace common {

std::string versionString(int major, int minor)
{
    const std::string minorDigits = "0" + std::to_string(minor);
    return "V" + std::to_string(major) + "." + minorDigits.substr(minorDigits.size() - 2);
}

} // namespace common
