#include "pickedfile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace pageflash {

namespace {
constexpr qint64 kPieceSize = 16384;
} // namespace

QString notARegularFile(const QString& path)
{
    return QStringLiteral("'%1' ist keine gewöhnliche Datei").arg(path);
}

PickedFile readPickedFile(const QString& path, qint64 limit,
                          std::function<bool(const QByteArray& piece)> enough)
{
    PickedFile picked;
    // Follows links; a link loop or a dangling link is no file either.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        picked.error = notARegularFile(path);
        return picked;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        picked.error = file.errorString();
        return picked;
    }
    // In pieces, so that the bytes before a read error are kept.
    while (picked.bytes.size() < limit) {
        const qint64 wanted = std::min(kPieceSize, limit - picked.bytes.size());
        const QByteArray piece = file.read(wanted);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError) {
            picked.error = file.errorString();
            picked.size = static_cast<quint64>(picked.bytes.size());
            return picked;
        }
        if (piece.isEmpty())
            break;
        picked.bytes.append(piece);
        if (enough && enough(piece))
            break;
    }
    // A file that grew or shrank since it was looked at counts with what was read.
    const auto read = static_cast<quint64>(picked.bytes.size());
    picked.size = file.atEnd() ? read : std::max(read, static_cast<quint64>(file.size()));
    picked.read = true;
    return picked;
}

} // namespace pageflash
