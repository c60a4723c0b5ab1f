#include "imagefiles.h"

#include "imagefile.h"
#include "stopsignals.h"

#include <QFile>

namespace ferrolink {

bool readInputFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& error)
{
    // Opening a FIFO waits for its writer, reading it for the data: nothing is half done yet.
    const SignalsEndTheProgram interruptible;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(maxBytes);
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool loadImageFile(const QString& path, pageflash::ImageBuffer& buffer, QString& error)
{
    // One byte more than an image holds tells a longer file from an image; nothing longer is
    // read into memory.
    QByteArray bytes;
    if (!readInputFile(path, static_cast<qint64>(pageflash::kImageFileSize) + 1, bytes, error))
        return false;
    const pageflash::LoadResult loaded =
        pageflash::LoadImage(buffer,
                             std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size())),
                             pageflash::FileRead::Complete, false);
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
