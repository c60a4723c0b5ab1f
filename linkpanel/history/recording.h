#pragma once

#include "keepawake.h"
#include "modulecycle.h"
#include "recordwriter.h"

#include <QElapsedTimer>
#include <QObject>
#include <optional>

namespace linkpanel {

// The window's recording: one CSV record per finished module cycle, through the same writer
// and in the same form as the command-line tool's.
class Recording : public QObject
{
    Q_OBJECT

public:
    explicit Recording(QObject* parent = nullptr);

    // Starts writing to path; false with errorString() when it cannot be opened.
    bool start(const QString& path, ferrolink::RecordWriter::Mode mode);
    void stop();
    bool isActive() const { return m_writer.isOpen(); }

    QString fileName() const { return m_writer.fileName(); }
    qint64 recordCount() const { return m_writer.recordCount(); }
    QString errorString() const { return m_writer.errorString(); }

    // Writes the cycle's record while recording. A failed write (which leaves the file with
    // its whole records only) ends the recording and emits failed().
    void write(const polling::ModuleCycle& cycle);

signals:
    // Started, stopped, or one more record.
    void changed();
    void failed(const QString& fileName, const QString& error);

private:
    ferrolink::RecordWriter m_writer{ferrolink::RecordWriter::Format::Csv};
    QElapsedTimer m_elapsed;
    std::optional<KeepAwake> m_awake; // while recording: a night's records are the point
};

} // namespace linkpanel
