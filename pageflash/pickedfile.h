#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace pageflash {

// The beginning of a file the user picked in a dialog.
struct PickedFile
{
    QByteArray bytes;  // the file's first bytes, at most as many as asked for
    quint64 size = 0;  // the whole file's size
    bool read = false; // false: the file could not be opened or read to the bytes asked for
    QString error;     // why not, as the error box shows it
};

// The error box's text for a path that exists but is no regular file (a device, a FIFO).
QString notARegularFile(const QString& path);

// Reads at most `limit` bytes from the start of the file at path, fewer when `enough`, shown
// each piece as it comes, says the bytes read so far suffice, and takes its size from the file
// system, so that a file of any size costs the same. Only regular files are read: a FIFO would
// block until someone writes, a device may never end. After a read error `bytes` holds what was
// read before it.
PickedFile readPickedFile(const QString& path, qint64 limit,
                          std::function<bool(const QByteArray& piece)> enough = {});

} // namespace pageflash
