#pragma once

#include "imagebuffer.h"

#include <QString>
#include <optional>

namespace ferrolink {

// Loads an image file with the loader's rules into the buffer. Returns true for a valid image;
// otherwise false with a plain message in error.
bool loadImageFile(const QString& path, pageflash::ImageBuffer& buffer, QString& error);

} // namespace ferrolink
