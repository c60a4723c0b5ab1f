/*
 * Opens the file through RegularFile, checks its mode on that same open file, then reads a bounded
 * prefix and cuts out the first line. The steps run in that order, so nothing is read from a file
 * that others may access. An empty file or an empty first line gives an empty password, not an
 * error.
 */
#include "passwordfile.h"

#include "regularfile.h"

namespace gateway {

std::variant<QByteArray, PasswordFileError> readPasswordFile(const QString& path)
{
    using Kind = PasswordFileError::Kind;
    auto opened = RegularFile::open(path);
    if (const auto* error = std::get_if<RegularFile::Error>(&opened)) {
        const bool usage = error->kind == RegularFile::Error::Kind::NotRegular;
        return PasswordFileError{
            usage ? Kind::Usage : Kind::CannotRead,
            QStringLiteral("cannot read the password file %1: %2").arg(path, error->reason)};
    }
    RegularFile& file = std::get<RegularFile>(opened);
    if ((file.status().st_mode & 077) != 0)
        return PasswordFileError{
            Kind::Usage,
            QStringLiteral("the password file %1 may be read or written by others than its "
                           "owner (mode %2); make it private with: chmod 600 %1")
                .arg(path,
                     QString::number(file.status().st_mode & 0777, 8).rightJustified(4, '0'))};

    // The limit leaves room for a full password and its line end: 4096 bytes plus \r\n are exactly
    // 4098. Of a longer line at least 4097 bytes remain even after a \r is dropped, so the size
    // check below still catches it.
    QString reason;
    // One byte more than a password may have, to see whether its line goes on.
    const auto bytes = file.read(kMaxPasswordBytes + 2, reason);
    if (!bytes)
        return PasswordFileError{
            Kind::CannotRead,
            QStringLiteral("cannot read the password file %1: %2").arg(path, reason)};
    const qsizetype end = bytes->indexOf('\n');
    QByteArray line = end < 0 ? *bytes : bytes->first(end);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kMaxPasswordBytes)
        return PasswordFileError{Kind::Usage,
                                 QStringLiteral("the first line of the password file %1 is longer "
                                                "than %2 bytes")
                                     .arg(path)
                                     .arg(kMaxPasswordBytes)};
    return line;
}

} // namespace gateway
