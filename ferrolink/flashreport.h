#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace ferrolink {

// What the flash command tells about its ports on standard output: a live progress line per
// port on a terminal, one plain line per event otherwise, or JSON Lines.
class FlashReport
{
public:
    enum class Style { Terminal, Plain, JsonLines };

    FlashReport(Style style, const QStringList& ports);

    void found(int port, int baudrate);
    void transferStarted(int port);
    void page(int port, int pagesDone, int pageCount);
    void done(int port, double seconds);
    void error(int port, const QString& text, int page);

private:
    struct Line
    {
        QString port;
        QString state = QStringLiteral("searching");
        int baudrate = 0;
        int pagesDone = 0;
        int pageCount = 0;
        QElapsedTimer transferClock;
        qint64 finishedAfterMs = -1; // the transfer's time once the port is done or failed
    };

    void event(int port, const QString& name, const QString& plain,
               const QList<QPair<QString, QVariant>>& fields);
    void redraw();
    QString progressText(const Line& line) const;

    Style m_style;
    std::vector<Line> m_lines;
    bool m_drawn = false;
};

} // namespace ferrolink
