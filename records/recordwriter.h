#pragma once

#include "record.h"

#include <QFile>
#include <QString>

namespace ferrolink {

// Writes records to a file or to standard output, each record with one write call as soon as
// it is written, so that a pulled cable, Ctrl+C or a full disk loses at most the record in
// progress. A file (standard output too, when it is one) holds only whole records: one that
// could not be written whole is cut off again. Writes always go to the file's end, so that log
// rotation may move the file away (then reopen()) or cut it short meanwhile. Shared by the
// command-line tool and the window's recording.
class RecordWriter
{
public:
    enum class Format { Csv, JsonLines };
    enum class Mode {
        Replace, // a new file in place of the old one; a device or FIFO is written into
        Append,  // after the records there, refused when the file holds something else
    };

    explicit RecordWriter(Format format, RecordStyle style = {});

    // Why records could not be written to path, found without opening or changing it; empty
    // when they can ("-", standard output, always can).
    static QString whyNotWritable(const QString& path);

    // Opens path ("-" for standard output); a CSV file gets its header line unless it is
    // appended to and already holds records. False with errorString() when that fails, the
    // old file then as it was.
    bool open(const QString& path, Mode mode = Mode::Replace);
    // Opens the same path again for appending, as after log rotation moved the file away: a
    // new or empty file gets the header. Standard output stays as it is. False with
    // errorString() when the path cannot be opened.
    bool reopen();
    bool isOpen() const { return m_file.isOpen(); }
    void close();

    // False with errorString(), the system's reason, when the record could not be written
    // whole; a file is then cut back to the records before it. A pipe or terminal keeps what
    // reached it.
    bool write(const Record& record);

    QString fileName() const { return m_path; }
    qint64 recordCount() const { return m_records; }
    QString errorString() const { return m_error; }

private:
    enum class Header { Always, WhenEmpty, Never };

    bool openAppending(Header header);
    QString whyNotTheseRecords() const;
    bool writeWhole(const QByteArray& bytes);

    Format m_format;
    RecordStyle m_style;
    QFile m_file;
    QString m_path;
    QString m_error;
    qint64 m_records = 0;
};

} // namespace ferrolink
