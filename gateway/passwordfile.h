#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

namespace gateway {

// Longest password line read; a longer first line is refused rather than cut.
constexpr qsizetype kMaxPasswordBytes = 4096;

// Why a password file was not taken, as one line for standard error.
struct PasswordFileError
{
    enum class Kind {
        Usage,      // the file given is not fit to hold a password: fix the file or the option
        CannotRead, // the system could not open or read it
    };
    Kind kind;
    QString message;
};

// The password on the first line of the file at `path`, without its line end. Like ssh with
// its keys, refuses a file that its group or others may read or write (the message names
// chmod 600), and anything but a regular file; a FIFO or a device never makes it wait.
std::variant<QByteArray, PasswordFileError> readPasswordFile(const QString& path);

} // namespace gateway
