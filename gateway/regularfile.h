#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/stat.h>
#include <variant>

namespace gateway {

// A regular file opened for reading only: a FIFO, a device or a directory is refused before a
// byte is read, and opening never waits (for the writer of a FIFO, for a device).
class RegularFile
{
public:
    struct Error
    {
        enum class Kind {
            Missing,    // no such file
            NotRegular, // it exists but is no regular file
            CannotRead, // any other reason, in the system's words
        };
        Kind kind;
        QString reason;
    };

    static std::variant<RegularFile, Error> open(const QString& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // As fstat gave it when opened.
    const struct stat& status() const { return m_status; }
    // At most maxBytes from the start, fewer at its end; none on a read error (the system's
    // reason in `error`).
    std::optional<QByteArray> read(qsizetype maxBytes, QString& error);

private:
    RegularFile(int fd, const struct stat& status) : m_fd(fd), m_status(status) {}

    int m_fd;
    struct stat m_status;
};

} // namespace gateway
