/*
 * Writes records to real files, mostly in temporary folders, and compares the bytes on disk with
 * what csvHeader(), csvLine() and jsonLine() give. A writer is made for one format, opened to
 * replace or to append, and handed records one at a time; after a failure its error text and
 * record count are checked. Several tests read the file while the writer still has it open, so a
 * record must have left the process's buffers when write() returns. The tests after the first
 * three use POSIX calls and are left out on Windows.
 */
#include "recordwriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ferrolink {
namespace {

// Opens the file anew on each call, so it sees what has reached the file and not what a writer
// still holds. A failed open gives a text that no test expects, so a missing file cannot pass for
// an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Reads the clock, so two calls with the same argument can differ in their time. A test that
// compares whole contents must keep the record it wrote and format that one again.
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
    // Declared before the writer and so destroyed after it: the file is closed by the time the
    // folder is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    RecordWriter writer(RecordWriter::Format::Csv);
    ASSERT_TRUE(writer.open(path)) << writer.errorString().toStdString();
    // open() itself writes the header, before there is a record.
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
        // The inner scope ends this writer before the next one continues its file.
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
    // The name occurs in the header line only, so one match means one header.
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
    // Writing after a failed open must report failure too.
    EXPECT_FALSE(missingFolder.write(record(1)));

    // A full disk: the header already cannot be written.
    if (QFile::exists("/dev/full")) {
        // This device opens normally and refuses every write. JSON Lines have no header, so open()
        // has nothing to write and succeeds, and the first record is what fails. A record that
        // failed is not counted.
        RecordWriter full(RecordWriter::Format::JsonLines);
        ASSERT_TRUE(full.open("/dev/full", RecordWriter::Mode::Append));
        EXPECT_FALSE(full.write(record(1)));
        EXPECT_FALSE(full.errorString().isEmpty());
        EXPECT_EQ(full.recordCount(), 0);
    }
}

#ifndef _WIN32
// A file at its size limit takes part of a record, then refuses the rest: the file keeps its
// whole records only, and the reason is the system's; standard output that is a file too.
TEST(RecordWriter, aRecordThatDoesNotFitIsCutOffAgainWithTheSystemsReason)
{
    for (const bool toStandardOutput : {false, true}) {
        SCOPED_TRACE(toStandardOutput ? "standard output" : "named file");
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        const Record first = record(1);
        const QByteArray whole = csvHeader() + csvLine(first);
        rlimit saved{};
        // The limit holds for the whole process, so the old value is kept to be put back for the
        // tests that follow.
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error the writer can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // The header and the first record fit with ten bytes to spare, so the system takes ten
        // bytes of the second record and refuses the rest.
        limited.rlim_cur = static_cast<rlim_t>(whole.size() + 10); // a part of the second record
        // As the shell's '>>' gives it; nothing may be printed while it is standard output.
        const int savedOutput = dup(STDOUT_FILENO);
        const int file =
            ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        if (toStandardOutput)
            dup2(file, STDOUT_FILENO);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

        // Results are only stored until everything is put back. An assertion that failed here
        // would print into the file, and one that returned early would leave the limit, the signal
        // and the output changed.
        RecordWriter writer(RecordWriter::Format::Csv);
        const bool opened = writer.open(toStandardOutput ? QStringLiteral("-") : path);
        const bool firstWritten = writer.write(first);
        const bool secondWritten = writer.write(record(2));
        writer.close();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        // In the named file run standard output was never redirected, and this puts the same
        // output back over itself.
        dup2(savedOutput, STDOUT_FILENO);
        ::close(savedOutput);
        ::close(file);

        ASSERT_TRUE(opened && firstWritten);
        EXPECT_FALSE(secondWritten);
        // The system's text for EFBIG, the error of a write beyond the size limit.
        EXPECT_EQ(writer.errorString().toStdString(), "File too large");
        EXPECT_EQ(writer.recordCount(), 1);
        // The ten bytes that did get written are gone again.
        EXPECT_EQ(contents(path), whole);
    }
}

// Log rotation either moves the file away and has the writer reopen its path (create), or
// copies it and cuts it to nothing under the writer (copytruncate): no record is lost or cut,
// and no gap of NUL bytes opens where the old end was.
TEST(RecordWriter, logRotationLeavesWholeRecordsInBothFiles)
{
    // Kept in variables so that the expected lines carry the very times that were written.
    const Record r1 = record(1), r2 = record(2), r3 = record(3);
    {
        SCOPED_TRACE("create");
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        RecordWriter writer(RecordWriter::Format::Csv);
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.write(r1));
        // An open file stays the same file when it is renamed, so r2 still lands in log.csv.1;
        // only reopen() goes back to the path and makes a new file there.
        ASSERT_TRUE(QFile::rename(path, path + ".1"));
        ASSERT_TRUE(writer.write(r2)); // before the signal comes
        ASSERT_TRUE(writer.reopen()) << writer.errorString().toStdString();
        ASSERT_TRUE(writer.write(r3));
        EXPECT_EQ(contents(path + ".1"), csvHeader() + csvLine(r1) + csvLine(r2));
        EXPECT_EQ(contents(path), csvHeader() + csvLine(r3)) << "a new file gets the header";
        // The count runs on across reopen(), although the records are now in two files.
        EXPECT_EQ(writer.recordCount(), 3);
    }
    {
        SCOPED_TRACE("copytruncate");
        QTemporaryDir dir;
        const QString path = dir.filePath("log.jsonl");
        RecordWriter writer(RecordWriter::Format::JsonLines);
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.write(r1));
        ASSERT_TRUE(QFile::copy(path, path + ".1"));
        // The writer still has the file open. If it went on from its old position, r2 would start
        // one record's length into an empty file.
        ASSERT_TRUE(QFile::resize(path, 0));
        ASSERT_TRUE(writer.write(r2));
        EXPECT_EQ(contents(path + ".1"), jsonLine(r1));
        EXPECT_EQ(contents(path), jsonLine(r2));
    }
}

// Records started anew put a new file in place of the old one: a snapshot hard-linked to the
// old one keeps it, and a link is followed to its target, made when missing, as '>' does.
TEST(RecordWriter, startingAnewReplacesTheFileAndFollowsLinks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("night.csv");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("yesterday\n");
    }
    // A hard link is a second name for the same file. Had open() emptied the old file and written
    // into it, the snapshot would have changed as well.
    ASSERT_EQ(::link(path.toLocal8Bit().constData(),
                     dir.filePath("snapshot.csv").toLocal8Bit().constData()),
              0);
    RecordWriter writer(RecordWriter::Format::Csv);
    ASSERT_TRUE(writer.open(path));
    const Record first = record(1);
    ASSERT_TRUE(writer.write(first));
    EXPECT_EQ(contents(dir.filePath("snapshot.csv")), "yesterday\n");
    EXPECT_EQ(contents(path), csvHeader() + csvLine(first));

    ASSERT_TRUE(QFile::link(dir.filePath("made-later.csv"), dir.filePath("dangling.csv")));
    EXPECT_EQ(RecordWriter::whyNotWritable(dir.filePath("dangling.csv")), QString());
    RecordWriter throughLink(RecordWriter::Format::Csv);
    ASSERT_TRUE(throughLink.open(dir.filePath("dangling.csv")));
    // The link must still be a link: a new file moved onto its own name would have taken its place
    // and left the target unmade.
    EXPECT_TRUE(QFileInfo(dir.filePath("dangling.csv")).isSymLink());
    EXPECT_EQ(contents(dir.filePath("made-later.csv")), csvHeader());
}

// Continuing a file that holds other data would mix two kinds of lines; it is refused and the
// file stays as it was. Records of the same kind, or an empty file, are continued.
TEST(RecordWriter, appendingOnlyContinuesTheSameRecords)
{
    QTemporaryDir dir;
    // The right syntax is not enough: the third row is CSV with other columns and the sixth is
    // JSON with other keys, and both are refused.
    const struct
    {
        RecordWriter::Format format;
        QByteArray before;
        bool continued;
    } rows[] = {
        {RecordWriter::Format::Csv, "", true},
        {RecordWriter::Format::Csv, csvHeader() + csvLine(record(1)), true},
        {RecordWriter::Format::Csv, "time,value\r\n1,2\r\n", false},
        {RecordWriter::Format::Csv, jsonLine(record(1)), false},
        {RecordWriter::Format::JsonLines, jsonLine(record(1)), true},
        {RecordWriter::Format::JsonLines, "{\"time\":\"now\"}\n", false},
        {RecordWriter::Format::JsonLines, csvHeader(), false},
    };
    int i = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.before.toStdString());
        // Each row gets a file of its own, named 0 to 6, so no row sees what another one wrote.
        const QString path = dir.filePath(QString::number(i++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.before);
        file.close();
        RecordWriter writer(row.format);
        EXPECT_EQ(writer.open(path, RecordWriter::Mode::Append), row.continued)
            << writer.errorString().toStdString();
        if (!row.continued) {
            EXPECT_EQ(contents(path), row.before);
            continue;
        }
        ASSERT_TRUE(writer.write(record(2)));
        // Only an empty CSV file still needs a header; one with records has it already, and JSON
        // Lines never get one.
        const QByteArray header =
            row.before.isEmpty() && row.format == RecordWriter::Format::Csv ? csvHeader() : "";
        const QByteArray line =
            row.format == RecordWriter::Format::Csv ? csvLine(record(2)) : jsonLine(record(2));
        // Sizes are compared because record(2) is made afresh here with a later time. The text may
        // differ from the line written, but its length does not.
        EXPECT_EQ(contents(path).size(), row.before.size() + header.size() + line.size());
    }
}

// Opening a FIFO for writing normally waits until something reads from it, which would hang the
// program. open() must come back with an error instead, while whyNotWritable() has no objection to
// the path.
TEST(RecordWriter, aFifoThatNobodyReadsIsRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(RecordWriter::whyNotWritable(path), QString()) << "checked without opening it";
    RecordWriter writer(RecordWriter::Format::Csv);
    EXPECT_FALSE(writer.open(path));
    EXPECT_EQ(writer.errorString(), QStringLiteral("nothing reads from this FIFO"));
    // The path must still hold the FIFO, not a regular file put in its place as happens when old
    // records are replaced.
    EXPECT_TRUE(QFileInfo(path).exists() && !QFileInfo(path).isFile()) << "never replaced";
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
    const QString readOnly = dir.filePath("kept.csv");
    QFile::copy(existing, readOnly);
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    // The link's target does not exist, which lets the end of the test show whether the check
    // created it.
    ASSERT_TRUE(QFile::link(dir.filePath("target.csv"), dir.filePath("dangling")));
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
        {readOnly, false},
        {dir.filePath("dangling"), true}, // made through the link, as '>' does
    };
    for (const auto& row : rows)
        EXPECT_EQ(RecordWriter::whyNotWritable(row.path).isEmpty(), row.writable)
            << row.path.toStdString();
    // Saying that a path is writable must not change it: the old text stays, and neither the new
    // file nor the link's target comes into being.
    EXPECT_EQ(contents(existing), "last night\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("new.csv")));
    EXPECT_FALSE(QFile::exists(dir.filePath("target.csv")));
    // The three are night.csv, kept.csv and the link. QDir lists a link without a target only with
    // the System filter, and Hidden would show leftover files whose names start with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3)
        << "nothing of the check left behind";
}
#endif

} // namespace
} // namespace ferrolink
