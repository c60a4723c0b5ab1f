#pragma once

#include "record.h"

#include <QFile>
#include <QString>

namespace ferrolink {

// Writes records to a file or to standard output, each record with one write call as soon as
// it is written, so that a pulled cable, Ctrl+C or a full disk loses at most the record in
// progress. Shared by the command-line tool and the window's recording.
class RecordWriter
{
public:
    enum class Format { Csv, JsonLines };
    enum class Mode { Replace, Append };

    explicit RecordWriter(Format format);

    // Opens path ("-" for standard output); a CSV file gets its header line unless it is
    // appended to and already holds something. False with errorString() when that fails.
    bool open(const QString& path, Mode mode = Mode::Replace);
    bool isOpen() const { return m_file.isOpen(); }
    void close();

    // False with errorString() when the record could not be written whole.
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
};

} // namespace ferrolink
