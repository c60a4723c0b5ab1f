#include "recordwriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace ferrolink {
namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

Record record(qint64 elapsedMs)
{
    Record r;
    r.time = QDateTime::currentDateTime();
    r.elapsedMs = elapsedMs;
    r.cycle.rssiPercent = 50;
    return r;
}

TEST(RecordWriter, eachRecordIsInTheFileAsSoonAsItIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    RecordWriter writer(RecordWriter::Format::Csv);
    ASSERT_TRUE(writer.open(path)) << writer.errorString().toStdString();
    EXPECT_EQ(contents(path), csvHeader());
    const Record first = record(1);
    ASSERT_TRUE(writer.write(first));
    EXPECT_EQ(contents(path), csvHeader() + csvLine(first)) << "there without a close or flush";
    const Record second = record(2);
    ASSERT_TRUE(writer.write(second));
    EXPECT_EQ(writer.recordCount(), 2);
    EXPECT_EQ(contents(path), csvHeader() + csvLine(first) + csvLine(second));
}

TEST(RecordWriter, appendingKeepsWhatIsThereAndWritesNoSecondHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    {
        RecordWriter writer(RecordWriter::Format::Csv);
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.write(record(1)));
    }
    const QByteArray before = contents(path);
    RecordWriter writer(RecordWriter::Format::Csv);
    ASSERT_TRUE(writer.open(path, RecordWriter::Mode::Append));
    ASSERT_TRUE(writer.write(record(2)));
    const QByteArray after = contents(path);
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_EQ(after.count("elapsed_ms"), 1);

    RecordWriter replacing(RecordWriter::Format::JsonLines);
    ASSERT_TRUE(replacing.open(path, RecordWriter::Mode::Replace));
    EXPECT_EQ(contents(path), "") << "JSON Lines have no header";
}

TEST(RecordWriter, failuresAreReportedNotSwallowed)
{
    RecordWriter missingFolder(RecordWriter::Format::Csv);
    EXPECT_FALSE(missingFolder.open(QDir::tempPath() + "/no-such-folder-for-records/x.csv"));
    EXPECT_FALSE(missingFolder.errorString().isEmpty());
    EXPECT_FALSE(missingFolder.write(record(1)));

    // A full disk: the header already cannot be written.
    if (QFile::exists("/dev/full")) {
        RecordWriter full(RecordWriter::Format::JsonLines);
        ASSERT_TRUE(full.open("/dev/full", RecordWriter::Mode::Append));
        EXPECT_FALSE(full.write(record(1)));
        EXPECT_FALSE(full.errorString().isEmpty());
        EXPECT_EQ(full.recordCount(), 0);
    }
}

#ifndef _WIN32
// A file at its size limit takes part of a record, then refuses the rest: the file keeps its
// whole records only, and the reason is the system's.
TEST(RecordWriter, aRecordThatDoesNotFitIsCutOffAgainWithTheSystemsReason)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    const Record first = record(1);
    const QByteArray whole = csvHeader() + csvLine(first);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(whole.size() + 10); // a part of the second record
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    RecordWriter writer(RecordWriter::Format::Csv);
    const bool opened = writer.open(path);
    const bool firstWritten = writer.write(first);
    const bool secondWritten = writer.write(record(2));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(opened && firstWritten);
    EXPECT_FALSE(secondWritten);
    EXPECT_EQ(writer.errorString().toStdString(), "File too large");
    EXPECT_EQ(writer.recordCount(), 1);
    EXPECT_EQ(contents(path), whole);
}

TEST(RecordWriter, aPathIsCheckedWithoutBeingTouched)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("night.csv");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("last night\n");
    }
    const struct
    {
        QString path;
        bool writable;
    } rows[] = {
        {"-", true},
        {existing, true},
        {dir.filePath("new.csv"), true},
        {dir.path(), false},                      // a folder
        {dir.filePath("missing/new.csv"), false}, // no such folder
    };
    for (const auto& row : rows)
        EXPECT_EQ(RecordWriter::whyNotWritable(row.path).isEmpty(), row.writable)
            << row.path.toStdString();
    EXPECT_EQ(contents(existing), "last night\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("new.csv")));
}
#endif

} // namespace
} // namespace ferrolink
