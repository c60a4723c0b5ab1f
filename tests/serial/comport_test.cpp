/*
 * Runs ComPort and PortDirectory against a live pseudo-terminal, so that bytes, line settings and
 * a vanished far end show as the kernel presents them. The test holds one side through
 * PseudoTerminal; ComPort opens the other through a resolver that turns a port number into a
 * device path. init() builds a fresh pair for each case and leaves the port closed, so a case can
 * set a rate before it calls open(). Events come through the Qt event loop, hence the waiting with
 * QTRY macros.
 */
#include "comport.h"
#include "portdirectory.h"
#include "pseudoterminal.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>
#include <algorithm>
#include <sys/inotify.h>
#include <unistd.h>

using pageflash::ComPort;
using pageflash::PortDirectory;

namespace {

// A port whose number 1 is the pseudo-terminal's slave side.
ComPort::Resolver onlyPort1(const PseudoTerminal& pty)
{
    // The path is captured by value, so the resolver does not hold on to the reference to pty.
    // Numbers other than 1 give a null string, which open() has to refuse.
    const QString path = pty.slavePath();
    return [path](int port) { return port == 1 ? path : QString(); };
}

} // namespace

// The serial port component against a real pseudo-terminal.
class ComPortTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in declaration order, with init() before and cleanup() after
    // each; a slot ending in _data supplies the rows for the slot it is named after.
    void init();
    void cleanup();

    void bytesLeaveInCallOrderUntouched();
    void receivedBytesComeThroughTheEventUntouched();
    void dataAvailableRepeatsWhileBytesWait();
    void opensAt8N1WithTheRateSetBefore();
    void rateChangeOnTheOpenPortAppliesAtOnce_data();
    void rateChangeOnTheOpenPortAppliesAtOnce();
    void dataSentComesAfterTheSendOnceAllHasLeft();
    void otherSideGoneClosesThePortOnce();
    void openFailsForMissingBusyOrUnnumberedPorts();
    void receiveCountAndTransmitQueueSize();

    void directoryListsTableEntriesThatAreTerminals();
    void listingOpensNoDeviceOnlyConnectingDoes();

private:
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<ComPort> m_port;
};

void ComPortTest::init()
{
    m_pty = std::make_unique<PseudoTerminal>();
    QVERIFY(m_pty->isValid());
    m_port = std::make_unique<ComPort>(onlyPort1(*m_pty));
    m_port->setPort(1);
}

void ComPortTest::cleanup()
{
    // The port goes first, while its other side still exists. In the reverse order it could see
    // the far end vanish, which is what otherSideGoneClosesThePortOnce() sets up on purpose.
    m_port.reset();
    m_pty.reset();
}

void ComPortTest::bytesLeaveInCallOrderUntouched()
{
    QVERIFY(m_port->open());
    // Split in two because a hex escape swallows all hex digits that follow it, and a, b and c are
    // hex digits. The length 5 is spelled out since the leading null would otherwise end the
    // string.
    const QByteArray first("\x00\x81"
                           "abc",
                           5);
    const QByteArray second("\xFF\x00\x0D\x0A", 4);
    const QByteArray probe("\x81\x7E\x55\xAA\xFF", 5);
    QVERIFY(m_port->send(std::string_view(first.constData(), first.size())));
    QVERIFY(m_port->send(std::string_view(second.constData(), second.size())));
    QVERIFY(m_port->send(std::string_view(probe.constData(), probe.size())));
    QCOMPARE(m_pty->readExactly(14), first + second + probe);
}

void ComPortTest::receivedBytesComeThroughTheEventUntouched()
{
    QVERIFY(m_port->open());
    QByteArray received;
    connect(m_port.get(), &ComPort::OnDataAvailable, this, [&] { received += m_port->readAll(); });
    QByteArray all;
    // The 256 values include those a terminal acts on outside raw mode, such as 0x03, 0x04, 0x11
    // and 0x13; here they must pass as plain data.
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);
    m_pty->write(all);
    m_pty->write(all);
    QTRY_COMPARE(received, all + all);
}

void ComPortTest::dataAvailableRepeatsWhileBytesWait()
{
    QVERIFY(m_port->open());
    QSignalSpy available(m_port.get(), &ComPort::OnDataAvailable);
    m_pty->write("a");
    // Nobody reads: the event comes again and again.
    QTRY_VERIFY(available.count() >= 3);
    QCOMPARE(m_port->readAll(), QByteArray("a"));
    // An event may still be under way when the byte is read, so the count is taken 50 ms later and
    // must then stand still.
    QTest::qWait(50);
    const int settled = available.count();
    QTest::qWait(100);
    QCOMPARE(available.count(), settled);
}

void ComPortTest::opensAt8N1WithTheRateSetBefore()
{
    m_port->setBaudrate(9600);
    QVERIFY(m_port->open());
    // Read on the pseudo-terminal's side, so this shows what open() put on the line and not what
    // ComPort remembers.
    const termios settings = m_pty->settings();
    QCOMPARE(m_pty->baudrate(), 9600);
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(settings.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
    QCOMPARE(m_port->baudrate(), 9600);
}

void ComPortTest::rateChangeOnTheOpenPortAppliesAtOnce_data()
{
    QTest::addColumn<int>("rate");
    // 28800 is the odd one: termios has no B constant for it, as it has for the others. 9600 is
    // left out because each row starts from it and has to be a real change.
    for (const int rate : {115200, 57600, 38400, 28800, 19200, 1200})
        QTest::newRow(qPrintable(QString::number(rate))) << rate;
}

void ComPortTest::rateChangeOnTheOpenPortAppliesAtOnce()
{
    QFETCH(int, rate);
    m_port->setBaudrate(9600);
    QVERIFY(m_port->open());
    QCOMPARE(m_pty->baudrate(), 9600);
    m_port->setBaudrate(rate);
    QCOMPARE(m_pty->baudrate(), rate);
    QCOMPARE(m_port->baudrate(), rate);
    // Still usable at the new rate.
    QVERIFY(m_port->send("#pwr\r"));
    QCOMPARE(m_pty->readExactly(5), QByteArray("#pwr\r"));
}

void ComPortTest::dataSentComesAfterTheSendOnceAllHasLeft()
{
    QVERIFY(m_port->open());
    bool inSend = false;
    // (inside a send, bytes at the other side): read without letting the port write on.
    std::vector<std::pair<bool, int>> events;
    connect(m_port.get(), &ComPort::OnDataSent, this, [&] {
        // Each entry shows how much had reached the other side when the event came. Two sends of
        // 129 bytes make 258, so (false, 258) means both sends had returned and nothing was left
        // to go out.
        events.emplace_back(inSend, static_cast<int>(m_pty->readWithoutEvents(258).size()));
    });

    const std::string chunk(129, 'C');
    inSend = true;
    QVERIFY(m_port->send(chunk));
    QVERIFY(m_port->send(chunk));
    inSend = false;
    QVERIFY(events.empty());
    QTRY_COMPARE(events.size(), std::size_t{1});
    QCOMPARE(events.front(), std::make_pair(false, 258));
    QTest::qWait(100);
    QCOMPARE(events.size(), std::size_t{1});
}

void ComPortTest::otherSideGoneClosesThePortOnce()
{
    QVERIFY(m_port->open());
    QSignalSpy lost(m_port.get(), &ComPort::portLost);
    QSignalSpy available(m_port.get(), &ComPort::OnDataAvailable);
    m_pty->closeMaster();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!m_port->isOpen());
    QVERIFY(!m_port->send("x"));
    QCOMPARE(m_port->readAll(), QByteArray());
    QCOMPARE(m_port->receiveCount(), 0);
    QTest::qWait(300);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(available.count(), 0);
}

void ComPortTest::openFailsForMissingBusyOrUnnumberedPorts()
{
    ComPort missing([](int) { return QStringLiteral("/dev/no-such-tty"); });
    missing.setPort(1);
    QVERIFY(!missing.open());
    QVERIFY(!missing.isOpen());

    ComPort unnumbered(onlyPort1(*m_pty));
    unnumbered.setPort(0);
    QVERIFY(!unnumbered.open());

    QVERIFY(m_port->open());
    // Both objects resolve to the same device. The second open must fail without disturbing the
    // first and succeed once the first is closed, which shows that the refusal came from the port
    // being in use.
    ComPort second(onlyPort1(*m_pty));
    second.setPort(1);
    QVERIFY(!second.open());
    QVERIFY(m_port->isOpen());

    m_port->close();
    QVERIFY(!m_port->isOpen());
    QVERIFY(second.open());
}

void ComPortTest::receiveCountAndTransmitQueueSize()
{
    QCOMPARE(m_port->txBuffer(), 8192);
    QCOMPARE(m_port->property("TxBuffer").toInt(), 8192);
    QCOMPARE(m_port->receiveCount(), 0);
    QVERIFY(m_port->open());
    QCOMPARE(m_port->receiveCount(), 0);
    m_pty->write("12345");
    QTRY_COMPARE(m_port->receiveCount(), 5);
}

void ComPortTest::directoryListsTableEntriesThatAreTerminals()
{
    QTemporaryFile plainFile;
    QVERIFY(plainFile.open());
    // Just 3 is a terminal: 4 does not exist, 5 is a regular file, 6 is a character device but no
    // terminal. The machine's own ports may be listed too, so numbers are looked up one by one.
    PortDirectory directory({{3, m_pty->slavePath().toStdString()},
                             {4, "/dev/no-such-tty"},
                             {5, plainFile.fileName().toStdString()},
                             {6, "/dev/null"}});
    const std::vector<int> listed = directory.enumerate();
    QVERIFY(std::find(listed.begin(), listed.end(), 3) != listed.end());
    for (const int absent : {4, 5, 6})
        QVERIFY(std::find(listed.begin(), listed.end(), absent) == listed.end());
    QVERIFY(std::is_sorted(listed.begin(), listed.end()));
    QCOMPARE(directory.devicePath(3), m_pty->slavePath());
    QCOMPARE(directory.devicePath(4), QStringLiteral("/dev/no-such-tty"));
    QCOMPARE(directory.devicePath(200), QString());
    // The table keeps what it was given, and present devices got other numbers.
    QCOMPARE(directory.table().at(4), std::string("/dev/no-such-tty"));

    // A port in use by this program is still listed.
    ComPort user([&](int) { return m_pty->slavePath(); });
    user.setPort(3);
    QVERIFY(user.open());
    const std::vector<int> again = directory.enumerate();
    QVERIFY(std::find(again.begin(), again.end(), 3) != again.end());
}

void ComPortTest::listingOpensNoDeviceOnlyConnectingDoes()
{
    // The kernel reports every open of the device node to a watch on it.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(m_pty->slavePath()).constData(),
                                IN_OPEN) >= 0);
    // Each call drains the queue, so it counts the opens since the call before. Records vary in
    // length: the step is the header plus len bytes of name.
    const auto opens = [watch] {
        int count = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
            for (char* at = events; at < events + got;
                 at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                count += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
        return count;
    };

    // The machine's own serial ports come after it, untouched as well.
    PortDirectory directory({{1, m_pty->slavePath().toStdString()}});
    for (int refresh = 0; refresh < 3; ++refresh)
        QCOMPARE(directory.enumerate().front(), 1);
    QCOMPARE(opens(), 0);

    ComPort port([&](int number) { return directory.devicePath(number); });
    port.setPort(1);
    QVERIFY(port.open());
    QVERIFY(opens() > 0);
    ::close(watch);
}

QTEST_MAIN(ComPortTest)
#include "comport_test.moc"
