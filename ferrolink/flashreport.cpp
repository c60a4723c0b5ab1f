/*
 * Keeps one record per port and turns the calls of a flash run into output in the style chosen at
 * construction. A call updates the port's record first; on a terminal all lines are then drawn
 * again from the records, while the other styles write the single event. Ports are named by their
 * index in the constructor's list, which is not range-checked. transferStarted has to precede page
 * for the live line to show pages, rate and time left, since these need its clock.
 */
#include "flashreport.h"

#include "standardoutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QVariant>
#include <cmath>

namespace ferrolink {

namespace {

// One JSON value as compact text.
QByteArray jsonValue(const QVariant& value)
{
    // A JSON document is built from an array or an object, so the single value is wrapped in an
    // array and the brackets are cut off again: 7 becomes [7] and then 7.
    return QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)})
        .toJson(QJsonDocument::Compact)
        .mid(1)
        .chopped(1);
}

// A page on the wire: frame marker, page number, 512 bytes as hex text, checksum, page number.
constexpr int kPageWireBytes = 4 + 1 + 2 * 512 + 6 + 1;
} // namespace

FlashReport::FlashReport(Style style, const QStringList& ports) : m_style(style)
{
    for (const QString& port : ports) {
        Line line;
        line.port = port;
        m_lines.push_back(line);
    }
    // Shows every port as searching before the first event arrives.
    if (m_style == Style::Terminal)
        redraw();
}

void FlashReport::found(int port, int baudrate)
{
    m_lines[port].baudrate = baudrate;
    m_lines[port].state = QStringLiteral("found");
    event(port, QStringLiteral("found"), QStringLiteral("found at %1 baud").arg(baudrate),
          {{QStringLiteral("baud"), baudrate}});
}

void FlashReport::transferStarted(int port)
{
    // The start shows in the live line only; the plain and JSON styles write no event for it.
    m_lines[port].transferClock.start();
    m_lines[port].state = QStringLiteral("flashing");
    if (m_style == Style::Terminal)
        redraw();
}

void FlashReport::page(int port, int pagesDone, int pageCount)
{
    m_lines[port].pagesDone = pagesDone;
    m_lines[port].pageCount = pageCount;
    event(port, QStringLiteral("page"), QStringLiteral("page %1/%2").arg(pagesDone).arg(pageCount),
          {{QStringLiteral("page"), pagesDone}, {QStringLiteral("of"), pageCount}});
}

void FlashReport::done(int port, double seconds)
{
    // The caller's time replaces the running clock, so the rate in the live line stops changing:
    // 2.345 s is kept as 2345 ms.
    m_lines[port].finishedAfterMs = qRound64(seconds * 1000);
    m_lines[port].state = QStringLiteral("done in %1 s").arg(seconds, 0, 'f', 1);
    // The JSON value stays a number, rounded to hundredths: 12.3456 becomes 1234.56, then 1235,
    // then 12.35.
    event(port, QStringLiteral("done"), QStringLiteral("done in %1 s").arg(seconds, 0, 'f', 2),
          {{QStringLiteral("seconds"), std::round(seconds * 100) / 100}});
}

void FlashReport::error(int port, const QString& text, int page)
{
    // A port that fails before its transfer has no valid clock, and its time stays at -1.
    if (m_lines[port].transferClock.isValid())
        m_lines[port].finishedAfterMs = m_lines[port].transferClock.elapsed();
    // The reason itself is in the command's summary on standard error: the live line and the
    // plain lines only say that the port failed, so that no failure is told twice.
    m_lines[port].state = QStringLiteral("failed");
    if (m_style == Style::Plain)
        return;
    QList<QPair<QString, QVariant>> fields{{QStringLiteral("text"), text}};
    // A negative page means that the failure belongs to no page; page 0 is reported like any
    // other.
    if (page >= 0)
        fields.append({QStringLiteral("page"), page});
    event(port, QStringLiteral("error"),
          QStringLiteral("error: ") + text +
              (page >= 0 ? QStringLiteral(" (page %1)").arg(page) : QString()),
          fields);
}

void FlashReport::event(int port, const QString& name, const QString& plain,
                        const QList<QPair<QString, QVariant>>& fields)
{
    QTextStream out(&StandardOutput::instance());
    switch (m_style) {
    case Style::Terminal:
        redraw();
        break;
    case Style::Plain:
        out << m_lines[port].port << ": " << plain << Qt::endl;
        break;
    case Style::JsonLines: {
        // Keys in a fixed order, port and event first; QJsonObject would sort them.
        QList<QPair<QString, QVariant>> all{{QStringLiteral("port"), m_lines[port].port},
                                            {QStringLiteral("event"), name}};
        all += fields;
        QByteArrayList members;
        // Keys go through the same conversion as values, which quotes and escapes them. A page
        // event gives {"port":"COM3","event":"page","page":3,"of":10}.
        for (const auto& [key, value] : all)
            members << jsonValue(key) + ':' + jsonValue(value);
        out << '{' << members.join(',') << '}' << Qt::endl;
        break;
    }
    }
}

void FlashReport::redraw()
{
    QTextStream out(&StandardOutput::instance());
    // Back to the first of the lines drawn before, each redrawn and cleared to its end.
    if (m_drawn)
        out << "\x1b[" << m_lines.size() << 'A';
    // Each line ends with a line feed, so the cursor rests just below the block; the next redraw
    // relies on this when it moves up by the number of lines.
    for (const Line& line : m_lines)
        out << '\r' << progressText(line) << "\x1b[K\n";
    out.flush();
    m_drawn = true;
}

QString FlashReport::progressText(const Line& line) const
{
    QString text = line.port + QStringLiteral(": ");
    if (line.baudrate > 0)
        text += QStringLiteral("%1 baud, ").arg(line.baudrate);
    if (line.pageCount > 0 && line.transferClock.isValid()) {
        const qint64 ms =
            line.finishedAfterMs >= 0 ? line.finishedAfterMs : line.transferClock.elapsed();
        const double seconds = static_cast<double>(ms) / 1000.0;
        // With 10 of 40 pages done in 5 s and 1036 bytes per page, the rate is 2072 bytes/s and
        // the 30 pages left take 15.0 s. At zero elapsed time the rate is 0, which also suppresses
        // the division for the time left.
        const double rate = seconds > 0 ? line.pagesDone * kPageWireBytes / seconds : 0;
        const int left = line.pageCount - line.pagesDone;
        text += QStringLiteral("page %1/%2, %3 bytes/s")
                    .arg(line.pagesDone)
                    .arg(line.pageCount)
                    .arg(qRound(rate));
        if (rate > 0 && left > 0)
            text += QStringLiteral(", %1 s left").arg(left * kPageWireBytes / rate, 0, 'f', 1);
        text += QStringLiteral(", ");
    }
    return text + line.state;
}

} // namespace ferrolink
