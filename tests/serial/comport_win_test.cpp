/*
 * Drives an open ComPort against a peer process that obeys one-letter commands: E echoes data, S
 * reports the line settings and X hangs up. init() opens a new port at 9600 for each case, so a
 * rate set by one case does not carry over to the next. Without a peer the cases are skipped.
 */
#include "comport.h"
#include "portnumbers.h"

#include <QSignalSpy>
#include <QtTest>
#include <cstdint>

using pageflash::ComPort;

// The serial port component on Windows against the far end that tests/serial/serial_peer.py
// serves on a pseudo-terminal, which wine takes for the COM port named in FERROLINK_PEER_PORT.
// The cases share the one peer and run in the order written: the last one hangs it up.
class ComPortWinTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eventsComeThroughTheQueueNeverInsideASend();
    void rateChangeOnTheOpenPortAppliesAtOnce();
    void otherSideGoneClosesThePortOnce();

private:
    std::unique_ptr<ComPort> m_port;
};

void ComPortWinTest::init()
{
    const QByteArray number = qgetenv("FERROLINK_PEER_PORT");
    if (number.isEmpty())
        QSKIP("no peer: run through tests/serial/with-serial-peer.sh");
    m_port = std::make_unique<ComPort>(
        [](int port) { return QString::fromStdString(pageflash::comDeviceName(port)); });
    m_port->setPort(number.toInt());
    m_port->setBaudrate(9600);
    QVERIFY(m_port->open());
}

void ComPortWinTest::cleanup()
{
    m_port.reset();
}

void ComPortWinTest::eventsComeThroughTheQueueNeverInsideASend()
{
    bool inSend = false;
    QByteArray received;
    int available = 0;
    int sent = 0;
    connect(m_port.get(), &ComPort::OnDataAvailable, this, [&] {
        // A failed check in here leaves just the handler, but it still marks the case as failed.
        QVERIFY(!inSend);
        ++available;
        received += m_port->readAll();
    });
    connect(m_port.get(), &ComPort::OnDataSent, this, [&] {
        QVERIFY(!inSend);
        ++sent;
    });

    QByteArray all;
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);
    const auto size = static_cast<std::uint32_t>(all.size());
    // The length goes out as four bytes, lowest first: 256 becomes 0, 1, 0, 0. Two computed bytes
    // reach up to 65535.
    const char length[] = {char(size & 0xFF), char(size >> 8), 0, 0};
    inSend = true;
    QVERIFY(m_port->send("E"));
    QVERIFY(m_port->send(std::string_view(length, 4)));
    QVERIFY(m_port->send(std::string_view(all.constData(), std::size_t(all.size()))));
    inSend = false;
    QTRY_COMPARE(received, all);
    QVERIFY(available >= 1);
    // Three sends may share one event or have several, so the exact number is left open.
    QTRY_VERIFY(sent >= 1);
    QCOMPARE(m_port->receiveCount(), 0);
}

void ComPortWinTest::rateChangeOnTheOpenPortAppliesAtOnce()
{
    m_port->setBaudrate(57600);
    QCOMPARE(m_port->baudrate(), 57600);
    QVERIFY(m_port->send("S"));
    QByteArray answer;
    // Each retry appends what has arrived since, so an answer in several pieces is joined until
    // its line feed.
    QTRY_VERIFY((answer += m_port->readAll()).endsWith('\n'));
    QCOMPARE(answer, QByteArray("57600 8N1 none\n"));
}

void ComPortWinTest::otherSideGoneClosesThePortOnce()
{
    QSignalSpy lost(m_port.get(), &ComPort::portLost);
    QVERIFY(m_port->send("X"));
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!m_port->isOpen());
    QVERIFY(!m_port->send("x"));
    QTest::qWait(300);
    QCOMPARE(lost.count(), 1);
}

QTEST_GUILESS_MAIN(ComPortWinTest)
#include "comport_win_test.moc"
