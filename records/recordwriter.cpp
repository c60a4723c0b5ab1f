#include "recordwriter.h"

#include <cstdio>

namespace ferrolink {

RecordWriter::RecordWriter(Format format) : m_format(format) {}

bool RecordWriter::open(const QString& path, Mode mode)
{
    close();
    m_path = path;
    m_records = 0;
    m_error.clear();
    // Unbuffered: every record leaves the program in the write call that writes it.
    bool opened = false;
    if (path == QLatin1String("-")) {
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
    const bool continuing = mode == Mode::Append && m_file.size() > 0;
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
    if (m_file.write(bytes) == bytes.size())
        return true;
    m_error = m_file.errorString();
    return false;
}

} // namespace ferrolink
