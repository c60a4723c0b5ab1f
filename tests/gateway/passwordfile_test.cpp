/*
 * Tests readPasswordFile against real files in a temporary folder that is removed after each test.
 * The function gives a variant: either the password bytes or a PasswordFileError, whose kind and
 * message are checked here. Tests that expect a refusal of the file at path go through error(),
 * which turns an unexpected password into a test failure.
 */
#include "passwordfile.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace gateway {
namespace {

class PasswordFile : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    // Built from folder, so it has to be declared after it. No file stands there until a test
    // makes one.
    const QString path = folder.filePath(QStringLiteral("password"));

    // The error's kind and message; fails the test when a password was read.
    PasswordFileError error() const
    {
        const auto read = readPasswordFile(path);
        if (const auto* password = std::get_if<QByteArray>(&read)) {
            // ADD_FAILURE and not an ASSERT, since the ASSERT macros return void and cannot be
            // used in a function that returns a value.
            ADD_FAILURE() << "read " << password->toStdString();
            return {};
        }
        return std::get<PasswordFileError>(read);
    }
};

TEST_F(PasswordFile, theFirstLineWithoutItsEndIsThePassword)
{
    struct Case
    {
        QByteArray bytes;
        QByteArray password;
    };
    // CR LF ends the line just as LF does, while blanks belong to the password. The last case
    // shows that the bound counts the password without its line end.
    const Case cases[] = {
        {"secret\n", "secret"},
        {"secret\r\nsecond line\n", "secret"},
        {"secret", "secret"},
        {" with blanks \n", " with blanks "},
        {"", ""},
        {"\n", ""},
        {QByteArray(kMaxPasswordBytes, 'x') + "\r\n", QByteArray(kMaxPasswordBytes, 'x')},
    };
    for (const Case& c : cases) {
        writeFile(path, c.bytes);
        const auto read = readPasswordFile(path);
        ASSERT_TRUE(std::holds_alternative<QByteArray>(read))
            << c.bytes.left(20).toStdString() << ": "
            << std::get<PasswordFileError>(read).message.toStdString();
        EXPECT_EQ(std::get<QByteArray>(read), c.password) << c.bytes.left(20).toStdString();
    }
}

TEST_F(PasswordFile, aFileOthersMayReadOrWriteIsRefusedWithTheFix)
{
    // Each of the first six modes adds a single bit for group or others to 0600. Even execute
    // alone, as in 0610, is refused.
    for (const mode_t mode : {0640, 0604, 0620, 0602, 0610, 0601, 0644, 0666}) {
        writeFile(path, "secret\n", mode);
        const PasswordFileError e = error();
        EXPECT_EQ(e.kind, PasswordFileError::Kind::Usage) << std::oct << mode;
        EXPECT_TRUE(e.message.contains(QStringLiteral("chmod 600 ") + path))
            << e.message.toStdString();
        EXPECT_TRUE(e.message.contains(QString::number(mode, 8))) << e.message.toStdString();
    }
    for (const mode_t mode : {0400, 0600, 0700}) {
        writeFile(path, "secret\n", mode);
        EXPECT_TRUE(std::holds_alternative<QByteArray>(readPasswordFile(path))) << std::oct << mode;
    }
}

TEST_F(PasswordFile, aFirstLineBeyondTheBoundIsRefusedRatherThanCut)
{
    writeFile(path, QByteArray(kMaxPasswordBytes + 1, 'x') + "\n");
    const PasswordFileError e = error();
    EXPECT_EQ(e.kind, PasswordFileError::Kind::Usage);
    EXPECT_TRUE(e.message.contains(QStringLiteral("longer than 4096"))) << e.message.toStdString();
}

TEST_F(PasswordFile, aMissingFileCannotBeReadAndAFifoOrFolderIsNoPasswordFile)
{
    // This case has to come first: path must still be free here, and mkfifo below fails on a path
    // that exists.
    PasswordFileError e = error();
    EXPECT_EQ(e.kind, PasswordFileError::Kind::CannotRead);
    EXPECT_TRUE(e.message.contains(path)) << e.message.toStdString();

    // A FIFO without a writer: opening it must not wait for one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    e = error();
    EXPECT_EQ(e.kind, PasswordFileError::Kind::Usage);
    EXPECT_TRUE(e.message.contains(QStringLiteral("not a regular file")))
        << e.message.toStdString();

    const auto read = readPasswordFile(folder.path());
    ASSERT_TRUE(std::holds_alternative<PasswordFileError>(read));
    EXPECT_EQ(std::get<PasswordFileError>(read).kind, PasswordFileError::Kind::Usage);
}

} // namespace
} // namespace gateway
