#include "imagefiles.h"

#include "imagefile.h"

#include <QFile>

namespace ferrolink {

bool loadImageFile(const QString& path, pageflash::ImageBuffer& buffer, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // One byte more than an image holds tells a longer file from an image; nothing longer is
    // read into memory.
    const QByteArray bytes = file.read(static_cast<qint64>(pageflash::kImageFileSize) + 1);
    const bool complete = file.error() == QFileDevice::NoError;
    const pageflash::LoadResult loaded = pageflash::LoadImage(
        buffer,
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                  static_cast<std::size_t>(bytes.size())),
        complete ? pageflash::FileRead::Complete : pageflash::FileRead::Failed, false);
    if (!complete) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    if (loaded.valid)
        return true;
    if (bytes.size() != static_cast<qsizetype>(pageflash::kImageFileSize))
        error = QStringLiteral("%1: not an image file: %2 bytes, an image has exactly %3")
                    .arg(path, bytes.size() > static_cast<qsizetype>(pageflash::kImageFileSize)
                                   ? QStringLiteral("more than %1").arg(pageflash::kImageFileSize)
                                   : QString::number(bytes.size()))
                    .arg(pageflash::kImageFileSize);
    else
        error = QStringLiteral("%1: not an image file: its checksum does not match").arg(path);
    return false;
}

} // namespace ferrolink
