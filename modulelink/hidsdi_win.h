#pragma once

// The HID class driver's calls (hid.dll). mingw-w64's headers declare them without C linkage
// for C++, and they need windows.h before them.
#include <windows.h>
extern "C" {
#include <hidsdi.h>
}
