#include "recordwriter.h"

#include <QFileInfo>
#include <cstdio>

namespace ferrolink {

RecordWriter::RecordWriter(Format format) : m_format(format) {}

QString RecordWriter::whyNotWritable(const QString& path)
{
    if (path == QLatin1String("-"))
        return {};
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("Is a directory");
    // A device or FIFO is only asked: opening a FIFO would wait for its reader.
    if (info.exists() && !info.isFile())
        return info.isWritable() ? QString() : QStringLiteral("Permission denied");
    // Tried for real, as permissions do not tell all (root, read-only or special file
    // systems): a file that is there is opened to append nothing, a new one made and removed.
    const bool existed = info.exists();
    QFile file(path);
    if (!file.open(existed ? QIODevice::Append : QIODevice::NewOnly))
        return file.errorString();
    file.close();
    if (!existed)
        file.remove();
    return {};
}

bool RecordWriter::open(const QString& path, Mode mode)
{
    close();
    m_path = path;
    m_records = 0;
    m_error.clear();
    m_toStandardOutput = path == QLatin1String("-");
    // Unbuffered: every record leaves the program in the write call that writes it.
    bool opened = false;
    if (m_toStandardOutput) {
        // The descriptor, not stdout's FILE: through that, QFile writes into the C library's
        // buffer, which a pipe or file only gets when it is full or the program ends.
        opened = m_file.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered,
                             QFileDevice::DontCloseHandle);
    } else {
        m_file.setFileName(path);
        const QIODevice::OpenMode how =
            mode == Mode::Append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
        opened = m_file.open(how | QIODevice::Unbuffered);
    }
    if (!opened) {
        m_error = m_file.errorString();
        return false;
    }
    m_wholeSize = m_toStandardOutput ? 0 : m_file.size();
    const bool continuing = mode == Mode::Append && m_wholeSize > 0;
    if (m_format == Format::Csv && !continuing && !writeWhole(csvHeader())) {
        close();
        return false;
    }
    return true;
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
    if (!writeWhole(m_format == Format::Csv ? csvLine(record) : jsonLine(record)))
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
            if (!m_toStandardOutput)
                m_file.resize(m_wholeSize);
            return false;
        }
        done += written;
    }
    m_wholeSize += bytes.size();
    return true;
}

} // namespace ferrolink
