/*
 * Converts Qt paths and bytes for the std::filesystem writer and turns its error codes into text,
 * where an empty text means success.
 */
#include "qfilewrite.h"

#include "filewrite.h"

#include <QFile>
#include <QFileInfo>

namespace filewrite {

QString writeFileReason(const QString& path, QByteArrayView content)
{
    const std::error_code error =
        writeFile(QFile(path).filesystemFileName(),
                  std::string_view(content.data(), static_cast<std::size_t>(content.size())));
    return error ? reasonText(error) : QString();
}

int openForAppending(const QString& path, QString& reason)
{
    std::error_code error;
    // The path's type picks the std::filesystem overload, so this is no recursion.
    const int fd = openForAppending(QFile(path).filesystemFileName(), error);
    // Set on success too, which clears an older reason the caller passed in.
    reason = fd < 0 ? reasonText(error) : QString();
    return fd;
}

QString linkTarget(const QString& path)
{
    std::error_code error;
    const std::filesystem::path target = linkTarget(QFile(path).filesystemFileName(), error);
    return error ? path : QFileInfo(target).filePath();
}

QString reasonText(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

} // namespace filewrite
