#pragma once

#include <QByteArrayView>
#include <QString>
#include <system_error>

// The file writer for the Qt programs: Qt's paths and bytes in, the reason in words out.
namespace filewrite {

// Writes content to the file at path as writeFile does; returns why it was not written, or an
// empty text when it was.
QString writeFileReason(const QString& path, QByteArrayView content);

// Opens the file at path for appending as openForAppending does; returns the descriptor, or -1
// with reason set.
int openForAppending(const QString& path, QString& reason);

// The file that records written through path land in, links followed as linkTarget follows
// them; path itself when they cannot be followed (the open then says why).
QString linkTarget(const QString& path);

// An error of the writer or of the system in words, as the system says it.
QString reasonText(const std::error_code& error);

} // namespace filewrite
