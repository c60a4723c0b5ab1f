#pragma once

#include <QByteArray>
#include <QImage>

namespace common {

// Decodes JPEG data with libjpeg. Returns a null image when the data is not a readable JPEG.
QImage decodeJpeg(const QByteArray& data);

} // namespace common
