/*
 * Turns each cycle handed in between start() and stop() into one timed record, holding m_awake for
 * just that span.
 */
#include "recording.h"

namespace linkpanel {

Recording::Recording(QObject* parent) : QObject(parent) {}

bool Recording::start(const QString& path, ferrolink::RecordWriter::Mode mode)
{
    // A running recording ends here even if the new file then fails to open.
    stop();
    if (!m_writer.open(path, mode))
        return false;
    // Elapsed times restart at zero with each start, also when appending.
    m_elapsed.start();
    m_awake.emplace();
    emit changed();
    return true;
}

void Recording::stop()
{
    if (!m_writer.isOpen())
        return;
    m_writer.close();
    m_awake.reset();
    emit changed();
}

void Recording::write(const polling::ModuleCycle& cycle)
{
    if (!m_writer.isOpen())
        return;
    ferrolink::Record record;
    record.time = QDateTime::currentDateTime();
    record.elapsedMs = m_elapsed.elapsed();
    record.cycle = cycle;
    if (m_writer.write(record)) {
        emit changed();
        return;
    }
    const QString error = m_writer.errorString();
    // Emits changed() first, so failed() reaches its receivers after the writer is closed.
    stop();
    emit failed(m_writer.fileName(), error);
}

} // namespace linkpanel
