// The polling of ferrolink poll against scripted HID devices.
#include "exitcode.h"
#include "fakehidbackend.h"
#include "masterlock.h"
#include "moduleconnection.h"
#include "pollrun.h"
#include "recordwriter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>

namespace {

using linkpanel::FakeHidBackend;

// The same path names the device when it is plugged in, made to fail, read for its writes and fed
// with answers, so all of these reach one fake module.
const std::string kPath = "fake-module";

class PollRunTest : public QObject
{
    Q_OBJECT

private slots:
    void writesThatKeepFailingEndThePollingWithExit1();
    void everySlaveAnswerHasTheGivenTimeLimit();
    void whyNotBoundTellsAModuleInUseFromOneThatCannotBeLocked();
};

void PollRunTest::writesThatKeepFailingEndThePollingWithExit1()
{
    auto backend = std::make_unique<FakeHidBackend>();
    // The reference is taken before the backend is moved away. Moving the unique_ptr hands over
    // the pointer and leaves the object where it is, so the test can go on scripting the device
    // through it.
    FakeHidBackend& fake = *backend;
    fake.plug({kPath, 0x10C4, 0x83B4, 65, 65, {}, {}, {}});
    // A node the user may not write to: bound, but no request ever goes out.
    fake.setWriteError(kPath, EACCES);
    std::vector<std::unique_ptr<linkpanel::HidBackend>> backends;
    backends.push_back(std::move(backend));
    ferrolink::ModuleConnection connection(
        false, std::make_unique<linkpanel::HidController>(std::move(backends)));
    QVERIFY(connection.waitForModule(2000));

    QTemporaryDir dir;
    ferrolink::RecordWriter writer(ferrolink::RecordWriter::Format::Csv);
    QVERIFY(writer.open(dir.filePath(QStringLiteral("records.csv"))));
    ferrolink::PollRun run(connection, writer, {});
    // The spy is connected before start(), so that an end reported at once would be counted too.
    QSignalSpy finished(&run, &ferrolink::PollRun::finished);
    run.start();
    // Not at the first failure: a module being pulled fails its writes for a moment too.
    QVERIFY(!finished.wait(ferrolink::PollRun::kFailingWritesMs / 2));
    // Half of kFailingWritesMs has already passed in the wait before, so the polling has to end
    // between 0.5 and 1.5 times that span after its start, plus 2 seconds for a slow machine.
    QVERIFY(finished.wait(ferrolink::PollRun::kFailingWritesMs + 2000));
    QCOMPARE(finished.at(0).at(0).toInt(), int(ferrolink::kFailed));
    QCOMPARE(writer.recordCount(), 0);
}

// Packs one line of text into a 65-byte report: the first byte is 1, the text follows and zeros
// fill the rest. "RSSI -80 dBm (61%)" with its line end is 20 characters, so it takes bytes 1 to
// 20. Text beyond 64 characters is cut off silently.
std::vector<std::uint8_t> inputReport(const std::string& line)
{
    std::vector<std::uint8_t> bytes(65, 0);
    bytes[0] = 1;
    std::copy_n(line.begin(), std::min<std::size_t>(line.size(), 64), bytes.begin() + 1);
    return bytes;
}

// A slave whose answers come slower than the window would wait (its power answer after 15
// ticks): with a time limit above that, its records are whole; below it, timed out.
void PollRunTest::everySlaveAnswerHasTheGivenTimeLimit()
{
    // It has to lie between the two limits of the loop: 2000 ms is within 3000 but beyond 1000, so
    // one script gives a whole record in the first round and a timeout in the second.
    constexpr int kSlowAnswerMs = 2000;
    for (const int limitMs : {3000, 1000}) {
        auto backend = std::make_unique<FakeHidBackend>();
        FakeHidBackend& fake = *backend;
        fake.plug({kPath, 0x10C4, 0x83B4, 65, 65, {}, {}, {}});
        std::vector<std::unique_ptr<linkpanel::HidBackend>> backends;
        backends.push_back(std::move(backend));
        ferrolink::ModuleConnection connection(
            false, std::make_unique<linkpanel::HidController>(std::move(backends)));
        QVERIFY(connection.waitForModule(2000));

        // The whole script of master and slave. The temperature and signal requests are matched by
        // their beginning, the others in full; an empty result means that the request gets no
        // answer.
        const auto answerOf = [](const std::string& request) -> std::string {
            if (request == "#prt")
                return "Modul 0: 0,1,100,200,300";
            if (request == "#prt 1,1,1")
                return "Modul 1: 1,1,4,5,6";
            if (request.rfind("#tem", 0) == 0)
                return "Chip-Temperatur: 27 C";
            if (request.rfind("#ssi", 0) == 0)
                return "RSSI -80 dBm (61%)";
            if (request == "#rmt_#pwr")
                return "Sendeleistung: 12";
            return {};
        };
        // Index of the first write not yet looked at. It lives outside the timer's lambda, so that
        // each tick goes on where the last one stopped and no request is answered twice.
        std::size_t served = 0;
        QTimer slave;
        QObject::connect(&slave, &QTimer::timeout, [&] {
            const auto writes = fake.writes(kPath);
            for (; served < writes.size(); ++served) {
                // Skips the report's first byte and takes the text up to the first zero byte, so
                // the padding does not spoil the comparisons in answerOf.
                const std::string request(reinterpret_cast<const char*>(writes[served].data()) + 1);
                const std::string answer = answerOf(request);
                if (answer.empty())
                    continue;
                // The condition as a whole picks the delay: the slave's "#prt 1,1,1" and its power
                // request wait 2000 ms, every other answer is queued with no delay.
                const int delayMs =
                    request.rfind("#prt 1", 0) == 0 || request == "#rmt_#pwr" ? kSlowAnswerMs : 0;
                // With slave as the context, an answer still pending at the end of the round is
                // dropped with the timer and does not reach for a fake that is gone. The answer is
                // captured by value because the loop's string ends before the delay does.
                QTimer::singleShot(delayMs, &slave, [&fake, answer] {
                    fake.queueInput(kPath, inputReport(answer + "\r\n"));
                });
            }
        });
        slave.start(5);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("records.csv"));
        ferrolink::RecordWriter writer(ferrolink::RecordWriter::Format::Csv);
        QVERIFY(writer.open(path));
        ferrolink::PollRun::Settings settings;
        settings.slaveAddress = 1;
        settings.answerTimeoutMs = limitMs;
        settings.count = 2; // the master's cycle, then the slave's
        ferrolink::PollRun run(connection, writer, settings);
        QSignalSpy finished(&run, &ferrolink::PollRun::finished);
        run.start();
        // Leaves room for both slow answers and both time limits: 14 seconds in the first round,
        // 10 in the second.
        QVERIFY(finished.wait(4 * kSlowAnswerMs + 2 * limitMs));
        writer.close();

        QFile records(path);
        QVERIFY(records.open(QIODevice::ReadOnly));
        // One line stands ahead of the two records, so the master's is lines[1] and the slave's
        // lines[2]; the size check below guards that index.
        const QList<QByteArray> lines = records.readAll().split('\n');
        QVERIFY(lines.size() >= 3);
        const QByteArray slaveRecord = lines[2].trimmed();
        QVERIFY2(slaveRecord.contains(",slave,1,"), slaveRecord.constData());
        // The last two columns are the power and the state. At 3000 ms the power answer arrives
        // and the record ends in ",12,ok"; at 1000 ms the power stays empty before "timeout".
        QVERIFY2(slaveRecord.endsWith(limitMs > kSlowAnswerMs ? ",12,ok" : ",,timeout"),
                 slaveRecord.constData());
    }
}

void PollRunTest::whyNotBoundTellsAModuleInUseFromOneThatCannotBeLocked()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Builds a connection of its own around one fake module at the given path, so that both cases
    // differ only in the path and in what stands in the way of the lock.
    const auto connectionTo = [](const std::string& path) {
        auto backend = std::make_unique<FakeHidBackend>();
        backend->setShared(true);
        backend->plug({path, 0x10C4, 0x83B4, 65, 65, {}, {}, {}});
        std::vector<std::unique_ptr<linkpanel::HidBackend>> backends;
        backends.push_back(std::move(backend));
        return std::make_unique<ferrolink::ModuleConnection>(
            false, std::make_unique<linkpanel::HidController>(std::move(backends)));
    };

    // The temporary directory makes the name unique to this run, so the only holder of its lock is
    // the test itself.
    const std::string simulated = std::string(linkpanel::kSimulatorPathPrefix) +
                                  dir.filePath(QStringLiteral("ferrolink-sim")).toStdString();
    int error = 0;
    // The lock is kept in a variable until the test ends; a discarded result would no longer stand
    // in the way when the connection tries to bind.
    const auto held = linkpanel::MasterLock::take(simulated, error);
    QVERIFY(held);
    const auto inUse = connectionTo(simulated);
    QVERIFY(!inUse->waitForModule(500));
    QCOMPARE(inUse->whyNotBound(),
             QStringLiteral("the master module is in use by another program"));

    // A file where the device node should be: its lock cannot be taken at all.
    QFile notANode(dir.filePath(QStringLiteral("hidraw0")));
    QVERIFY(notANode.open(QIODevice::WriteOnly));
    const auto unlockable = connectionTo(notANode.fileName().toStdString());
    QVERIFY(!unlockable->waitForModule(500));
    // The reason comes from strerror, so the expected text follows the platform's wording for
    // ENODEV.
    QCOMPARE(unlockable->whyNotBound(),
             QStringLiteral("cannot lock the master module: %1").arg(strerror(ENODEV)));
}

} // namespace

// The spies and timers need an event loop but no display, which the guiless main provides.
QTEST_GUILESS_MAIN(PollRunTest)
#include "pollrun_test.moc"
