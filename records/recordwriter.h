#pragma once

#include "record.h"

#include <QFile>
#include <QString>

namespace ferrolink {

// Writes records to a file or to standard output, each record with one write call as soon as
// it is written, so that a pulled cable, Ctrl+C or a full disk loses at most the record in
// progress. A file holds only whole records: one that could not be written whole is cut off
// again. Shared by the command-line tool and the window's recording.
class RecordWriter
{
public:
    enum class Format { Csv, JsonLines };
    enum class Mode { Replace, Append };

    explicit RecordWriter(Format format);

    // Why records could not be written to path, found without opening or changing it; empty
    // when they can ("-", standard output, always can).
    static QString whyNotWritable(const QString& path);

    // Opens path ("-" for standard output); a CSV file gets its header line unless it is
    // appended to and already holds something. False with errorString() when that fails.
    bool open(const QString& path, Mode mode = Mode::Replace);
    bool isOpen() const { return m_file.isOpen(); }
    void close();

    // False with errorString(), the system's reason, when the record could not be written
    // whole; a file is then cut back to the records before it. Standard output cannot be cut
    // back: what reached it stays.
    bool write(const Record& record);

    QString fileName() const { return m_path; }
    qint64 recordCount() const { return m_records; }
    QString errorString() const { return m_error; }

private:
    bool writeWhole(const QByteArray& bytes);

    Format m_format;
    QFile m_file;
    QString m_path;
    QString m_error;
    qint64 m_records = 0;
    qint64 m_wholeSize = 0; // bytes of the file up to its last whole record
    bool m_toStandardOutput = false;
};

} // namespace ferrolink
