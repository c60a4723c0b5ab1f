#pragma once

// Pageflash's own version: its caption's VersionString and the program file's version
// resource (which is why these are macros).
#define PAGEFLASH_VERSION_MAJOR 1
#define PAGEFLASH_VERSION_MINOR 10
