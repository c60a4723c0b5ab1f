#include "recording.h"

#include <QFile>
#include <QFileInfo>

namespace linkpanel {

Recording::Recording(QObject* parent) : QObject(parent) {}

bool Recording::start(const QString& path, ferrolink::RecordWriter::Mode mode)
{
    stop();
    if (!m_writer.open(path, mode))
        return false;
    m_wholeSize = QFileInfo(path).size();
    m_elapsed.start();
    emit changed();
    return true;
}

void Recording::stop()
{
    if (!m_writer.isOpen())
        return;
    m_writer.close();
    emit changed();
}

void Recording::write(const ModuleCycle& cycle)
{
    if (!m_writer.isOpen())
        return;
    ferrolink::Record record;
    record.time = QDateTime::currentDateTime();
    record.elapsedMs = m_elapsed.elapsed();
    record.cycle = cycle;
    if (m_writer.write(record)) {
        m_wholeSize = QFileInfo(m_writer.fileName()).size();
        emit changed();
        return;
    }
    const QString error = m_writer.errorString();
    m_writer.close();
    // A record cut short by a full disk would be a broken last line: the file keeps only
    // whole records.
    QFile::resize(m_writer.fileName(), m_wholeSize);
    emit changed();
    emit failed(m_writer.fileName(), error);
}

} // namespace linkpanel
