#pragma once

namespace common {

// Makes the fonts in the "fonts" folder beside the program known to Qt. The windows are laid
// out for Liberation Sans; a Windows machine does not have it, so the Windows zip carries it.
// Elsewhere the system provides it and there is no such folder.
void loadBundledFonts();

} // namespace common
