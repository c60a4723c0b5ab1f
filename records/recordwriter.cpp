#include "recordwriter.h"

#include "qfilewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ferrolink {

namespace {

constexpr qint64 kLongestFirstLine = 4096; // far beyond a header or a record

bool isStandardOutput(const QString& path)
{
    return path == QLatin1String("-");
}

} // namespace

RecordWriter::RecordWriter(Format format, RecordStyle style) : m_format(format), m_style(style) {}

QString RecordWriter::whyNotWritable(const QString& path)
{
    if (isStandardOutput(path))
        return {};
    const QFileInfo info(filewrite::linkTarget(path));
    if (info.isDir())
        return QStringLiteral("Is a directory");
    // A device or FIFO is only asked: opening a FIFO would wait for its reader.
    if (info.exists() && !info.isFile())
        return info.isWritable() ? QString() : QStringLiteral("Permission denied");
    // A file marked read-only is one to keep, even for root, as the writer holds it.
    constexpr auto kAnyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.exists() && (!info.isWritable() || !(info.permissions() & kAnyWrite)))
        return QStringLiteral("Permission denied");
    // The file is written anew beside the old one: a file of our own made and removed there
    // says what permissions do not (root, read-only or full file systems), and the path
    // itself is never touched.
    QTemporaryFile probe(
        info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    if (!probe.open())
        return probe.errorString();
    return {};
}

bool RecordWriter::open(const QString& path, Mode mode)
{
    close();
    m_path = path;
    m_records = 0;
    m_error.clear();
    if (isStandardOutput(path)) {
        // The descriptor, not stdout's FILE: through that, QFile writes into the C library's
        // buffer, which a pipe or file only gets when it is full or the program ends.
        if (!m_file.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered,
                         QFileDevice::DontCloseHandle)) {
            m_error = m_file.errorString();
            return false;
        }
        return m_format != Format::Csv || writeWhole(csvHeader(m_style));
    }
    if (mode == Mode::Append) {
        m_error = whyNotTheseRecords();
        return m_error.isEmpty() && openAppending(Header::WhenEmpty);
    }
    const QFileInfo target(filewrite::linkTarget(path));
    if (target.exists() && !target.isFile())
        return openAppending(Header::Always);
    // A new file with the header in place of the old one, so that a copy hard-linked to the
    // old one keeps it, and an open that fails leaves it as it was.
    m_error = filewrite::writeFileReason(path, m_format == Format::Csv ? csvHeader(m_style)
                                                                       : QByteArray());
    return m_error.isEmpty() && openAppending(Header::Never);
}

bool RecordWriter::reopen()
{
    if (isStandardOutput(m_path) || !m_file.isOpen())
        return true;
    close();
    return openAppending(Header::WhenEmpty);
}

bool RecordWriter::openAppending(Header header)
{
    const int fd = filewrite::openForAppending(m_path, m_error);
    if (fd < 0)
        return false;
    // Unbuffered: every record leaves the program in the write call that writes it.
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        m_error = m_file.errorString();
        ::close(fd); // a failed open takes no ownership of it
        return false;
    }
    const bool empty = !m_file.isSequential() && m_file.size() == 0;
    const bool withHeader = header == Header::Always || (header == Header::WhenEmpty && empty);
    if (m_format == Format::Csv && withHeader && !writeWhole(csvHeader(m_style))) {
        close();
        return false;
    }
    return true;
}

// Empty when the file at the path may be continued: missing, empty, not a regular file, or
// beginning as these records do (the CSV header; a JSON Lines record with their fields).
QString RecordWriter::whyNotTheseRecords() const
{
    QFile file(filewrite::linkTarget(m_path));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    const QByteArray firstLine = file.readLine(kLongestFirstLine);
    bool same = false;
    if (m_format == Format::Csv) {
        same = firstLine == csvHeader(m_style); // its line ending too
    } else {
        QStringList keys = QJsonDocument::fromJson(firstLine.trimmed()).object().keys();
        QStringList fields = recordFields();
        keys.sort();
        fields.sort();
        same = keys == fields;
    }
    return same ? QString()
                : QStringLiteral("it holds something other than these records (its first line "
                                 "differs)");
}

void RecordWriter::close()
{
    if (m_file.isOpen())
        m_file.close();
}

bool RecordWriter::write(const Record& record)
{
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("not open");
        return false;
    }
    if (!writeWhole(m_format == Format::Csv ? csvLine(record, m_style) : jsonLine(record, m_style)))
        return false;
    ++m_records;
    return true;
}

bool RecordWriter::writeWhole(const QByteArray& bytes)
{
    // A short write (a disk filling up, a file at its size limit) sets no error: the write of
    // the rest that follows fails with the system's reason.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            m_error = m_file.errorString();
            // The part written is the file's end: appends put it there, wherever a rotation
            // left the file.
            if (done > 0 && !m_file.isSequential() && m_file.size() >= done)
                m_file.resize(m_file.size() - done);
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace ferrolink
