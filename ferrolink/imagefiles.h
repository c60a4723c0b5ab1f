#pragma once

#include "imagebuffer.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace ferrolink {

// Reads at most maxBytes of the file at path. Ctrl+C ends a wait for a FIFO's writer as it
// ends other programs. False with "PATH: reason" in error.
bool readInputFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& error);

// Loads an image file with the loader's rules into the buffer. Returns true for a valid image;
// otherwise false with a plain message in error.
bool loadImageFile(const QString& path, pageflash::ImageBuffer& buffer, QString& error);

} // namespace ferrolink
