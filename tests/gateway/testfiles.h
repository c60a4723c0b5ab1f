/*
 * Writes and reads whole files for the tests, reporting failures through gtest.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace gateway {

// Writes a file with exactly these bytes and permissions.
inline void writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0600)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    // Set after writing, since open() leaves an existing file's permissions as they are and the
    // umask can reduce those of a new one.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

inline QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

} // namespace gateway
