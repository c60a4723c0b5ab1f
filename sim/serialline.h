#pragma once

#include "serialmodule.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <string>

class QSocketNotifier;

namespace sim {

// The serial module behind a pseudo-terminal: the program opens the terminal's device as its
// serial port; bytes it sends reach the module with the baud rate it set on the terminal, the
// module's answers come back. Paced, both directions take the time the bytes need on a real
// line at that rate (ten bits a byte), which a pseudo-terminal by itself does not.
class SerialLine : public QObject
{
public:
    struct Options
    {
        bool paced = false;
        // Where the flashed pages are written after every page stored; empty for nowhere.
        QString imagePath;
    };

    SerialLine(SerialModule& module, Options options);
    ~SerialLine() override;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Creates the pseudo-terminal. Returns false with error set when the system gives none.
    bool open(QString& error);
    // The device the program opens, such as /dev/pts/3.
    const QString& devicePath() const { return m_devicePath; }

private:
    struct Block
    {
        std::string bytes;
        int baudrate = 0;
        qint64 dueNs = 0;
    };

    void receive();
    void serveDueBlocks();
    void scheduleNext();
    void answer(const std::string& bytes, int baudrate);
    void write(const std::string& bytes);
    // When a block that leaves a line free at freeAtNs has passed it at the given rate.
    qint64 passedAt(qint64& freeAtNs, std::size_t bytes, int baudrate) const;
    void saveImage();

    SerialModule& m_module;
    Options m_options;
    int m_master = -1;
    int m_slave = -1; // kept open, or the master would read a hang-up while the port is closed
    QString m_devicePath;
    std::unique_ptr<QSocketNotifier> m_notifier;

    QElapsedTimer m_clock;
    QTimer m_pacer;
    std::deque<Block> m_incoming; // sent by the program, still on the line
    std::deque<Block> m_outgoing; // the module's answers, still on the line
    qint64 m_incomingFreeAtNs = 0;
    qint64 m_outgoingFreeAtNs = 0;
    int m_pagesSaved = 0;
};

} // namespace sim
