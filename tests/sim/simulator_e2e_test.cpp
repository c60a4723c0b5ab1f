/*
 * Starts the simulator as a separate process and talks to it over its local socket, either through
 * the real main window, controller and backend or through a bare socket client. Each test gets its
 * own runtime directory, which holds the sockets. Window tests wait for "Device gefunden" before
 * they act, then watch labels and memo until the expected state appears. Client tests build
 * 65-byte reports, frame them and decode what comes back, starting with the hello. Most steps
 * cross a process border, so results are waited for with a time limit.
 */
#include "circleshape.h"
#include "hidcontroller.h"
#include "simprotocol.h"
#include "simulatorbackend.h"
#include "simulatorprocess.h"
#include "tform1.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <optional>

using namespace linkpanel;

namespace {

constexpr int kStartMs = SimulatorProcess::kStartMs;
// Limits for the window to notice a module coming or going, and for the panels to fill after
// polling begins. A wait ends as soon as its condition holds, so generous values cost time in
// failing runs only.
constexpr int kPlugMs = 5000;
constexpr int kPollMs = 8000;

// The main window over the simulator backend, its clock at 9:05 on 1 March 2024.
struct SimulatorRig
{
    // The form works on the controller by reference, so it is declared second and destroyed first.
    std::unique_ptr<HidController> controller;
    std::unique_ptr<TForm1> form;

    explicit SimulatorRig(const QString& socketPath)
    {
        std::vector<std::unique_ptr<HidBackend>> backends;
        // The controller gets no other backend, so a real device plugged into the machine cannot
        // be taken for the simulated one.
        backends.push_back(std::make_unique<SimulatorBackend>(socketPath));
        controller = std::make_unique<HidController>(std::move(backends));
        // The fixed clock makes the answers to clock and date predictable text.
        form = std::make_unique<TForm1>(*controller,
                                        [] { return QDateTime(QDate(2024, 3, 1), QTime(9, 5)); });
        form->show();
    }

    // findChild() gives null unless both name and type fit, and the callers use the result at
    // once, so T must be the control's class or a base of it.
    template <typename T = QLabel> T* get(const QString& name) const
    {
        return form->findChild<T*>(name);
    }
    QString status() const { return get(QStringLiteral("StaticText1"))->text(); }
    QString text(const QString& label) const { return get(label)->text(); }
    QColor fill(const QString& shape) const { return get<CircleShape>(shape)->fillColor(); }
    QStringList memoLines() const
    {
        // Splitting an empty text would give one empty line; returning an empty list keeps the
        // line counts right.
        const QString text = get<QPlainTextEdit>(QStringLiteral("Memo1"))->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    void enter(const QString& text)
    {
        auto* edit = get<QLineEdit>(QStringLiteral("Edit1"));
        edit->setText(text);
        // The text alone sends nothing; the Return key submits it, as a user would.
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

// These two lines open the memo after each binding, so whatever a test adds begins at index 2.
const QStringList kClockAndDateAnswers{"Uhrzeit: 09:05", "Datum: 01.03.24"};

// What a filled panel shows: the module's values in the shapes of its answers (the decimal
// separator is the locale's).
const QRegularExpression kChannel(QStringLiteral("^\\d+[,.]\\d mV\\s\\(0x[0-9A-F]+\\)$"));
// Read as UTF-8 because the degree sign is not ASCII.
const QRegularExpression kTemperature(QString::fromUtf8("^\\d+ °C$"));
// A label without a value shows this text, so "differs from kBlank" serves as the sign that a
// value has arrived.
const QString kBlank = QStringLiteral(" - ");
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

// Checks that the panel whose control names begin with prefix ("Master", "Slave") shows values.
void expectFilledPanel(const SimulatorRig& rig, const QString& prefix)
{
    // A failing check leaves this helper and not the test that called it; the failure is recorded
    // all the same.
    for (const QString channel : {"AD1", "AD2", "AD3"}) {
        const QString text = rig.text("l_" + prefix + channel);
        QVERIFY2(kChannel.match(text).hasMatch(), qPrintable(prefix + channel + ": " + text));
    }
    const QString temperature = rig.text("l_" + prefix + "Temp");
    QVERIFY2(kTemperature.match(temperature).hasMatch(), qPrintable(temperature));
    // An input is either on or off, so any third colour means that no value was drawn.
    for (const QString input : {"Di1", "Di2"}) {
        const QColor colour = rig.fill("s_" + prefix + input);
        QVERIFY2(colour == kLime || colour == kRed, qPrintable(colour.name()));
    }
    QVERIFY(rig.get<QProgressBar>("g_" + prefix + "RSSI")->value() > 0);
}

} // namespace

// QTest runs init() before each test function and before each data row, so no socket or process
// carries over from one to the next.
class SimulatorE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Replacing the pointer deletes the previous directory with all that was left in it, such
        // as the socket file of a killed simulator.
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        // Must be the name the simulator chooses by default, since most tests start it without
        // --socket and then look here.
        m_socketPath = m_runtime->filePath(QStringLiteral("ferrolink-sim"));
    }

    void commandLine_data()
    {
        // QFETCH finds these columns by name and type, so both must agree with commandLine(). The
        // output column holds a fragment to be found in the output, not the whole of it.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        // Help ends with 0 and wrong arguments with 2; the value 1 is kept for a simulator that
        // was called properly but cannot take its socket, as later tests check.
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--slave <address>";
        QTest::newRow("address not a number")
            << QStringList{"--slave", "x"} << 2 << "not a slave address: x";
        QTest::newRow("address zero")
            << QStringList{"--absent", "0"} << 2 << "not a slave address: 0";
        QTest::newRow("negative delay")
            << QStringList{"--slow", "2", "--slow-steps", "-1"} << 2 << "not a number of steps";
        QTest::newRow("no masters")
            << QStringList{"--masters", "0"} << 2 << "not a number of masters: 0";
        // One more than the limit of 16, and 60001 further down is one more than 60000, so a limit
        // moved by one would be noticed.
        QTest::newRow("more masters than offered")
            << QStringList{"--masters", "17"} << 2 << "at most 16 master modules";
        QTest::newRow("negative answer delay")
            << QStringList{"--answer-delay", "-1"} << 2 << "not a delay in milliseconds: -1";
        QTest::newRow("answer delay beyond a minute")
            << QStringList{"--answer-delay", "60001"} << 2 << "at most 60000 ms";
        QTest::newRow("timed log over uhid")
            << QStringList{"--timed-log", "--uhid"} << 2 << "--timed-log works on the socket";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        SimulatorProcess sim(m_runtime->path());
        QProcess& process = sim.process();
        process.setArguments(arguments);
        process.start();
        // The program has to end by itself; one that accepted the arguments would go on serving
        // and run into the time limit.
        QVERIFY(process.waitForFinished(kStartMs));
        QCOMPARE(process.exitCode(), exitCode);
        // Both channels are joined, so a row need not say whether its text goes to standard output
        // or to standard error.
        QVERIFY2(
            QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError())
                .contains(output),
            qPrintable(output));
        // Neither help nor a refusal may leave a socket behind.
        QVERIFY(!QFileInfo::exists(m_socketPath));
    }

    void windowBindsTalksAndFollowsTheSimulator()
    {
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({"--slave", "1", "--absent", "3"}));
        QVERIFY(QFileInfo::exists(m_socketPath)); // the default name in the runtime directory

        SimulatorRig rig(m_socketPath);
        // The QTRY macros keep the event loop running while they wait. The window and its backend
        // live in this process and need it to find the module.
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);
        // The module answers the clock and date the binding set.
        QTRY_COMPARE(rig.memoLines(), kClockAndDateAnswers);

        rig.enter(QStringLiteral("#tem"));
        const QRegularExpression temperature(QString::fromUtf8("^Chip-Temperatur: \\d+ °C$"));
        // Two lines from the binding, the echoed command and its answer make four.
        QTRY_COMPARE(rig.memoLines().size(), 4);
        QCOMPARE(rig.memoLines()[2], QStringLiteral("#tem"));
        QVERIFY2(temperature.match(rig.memoLines()[3]).hasMatch(), qPrintable(rig.memoLines()[3]));

        // Ended the polite way: it quits cleanly and takes its socket with it.
        sim.process().terminate();
        QVERIFY(sim.process().waitForFinished(kStartMs));
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        QVERIFY(!QFileInfo::exists(m_socketPath));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device entfernt"), kPlugMs);
        // With no device bound, a command is refused at once by the return value.
        QVERIFY(!rig.form->SendCommand("#prt"));

        QVERIFY(sim.start({"--slave", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);
        // An exact match: the four lines of the first session must be gone, so a new binding
        // starts with a cleared memo.
        QTRY_COMPARE(rig.memoLines(), kClockAndDateAnswers);

        // Killed outright: the socket file stays behind and the next start replaces it.
        sim.process().kill();
        QVERIFY(sim.process().waitForFinished(kStartMs));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device entfernt"), kPlugMs);
        QVERIFY(QFileInfo::exists(m_socketPath));
        QTest::qWait(1200); // a few polls find the stale socket and list nothing
        // A socket file that nobody answers must not pass for a module.
        QCOMPARE(rig.status(), QStringLiteral("Device entfernt"));

        QVERIFY(sim.start({}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);
        QTRY_COMPARE(rig.memoLines(), kClockAndDateAnswers);
        rig.enter(QStringLiteral("#clk"));
        QTRY_COMPARE(rig.memoLines().mid(2), (QStringList{"#clk", "Uhrzeit: 09:05"}));
    }

    void startFillsBothPanelsAndDropsAnAbsentSlave()
    {
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({"--slave", "1", "--absent", "2"}));
        SimulatorRig rig(m_socketPath);
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);

        rig.get<QPushButton>("b_Start")->click();
        // The caption changes within the click, so no wait is needed here.
        QCOMPARE(rig.get<QPushButton>("b_Start")->text(), QStringLiteral("Stop"));
        // A master cycle, then the slave's: about two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(rig.text("l_SlavePower") != kBlank, kPollMs);
        // Nothing below waits again. The slave's power label, waited for above, counts as the sign
        // that the other fields of both panels have arrived.
        expectFilledPanel(rig, "Master");
        expectFilledPanel(rig, "Slave");
        QVERIFY(rig.text("l_MasterPower") != kBlank);

        // Address 2 has nobody: its panel stays blank, it is dropped after its failures, and
        // the master goes on being polled (its drifting values keep changing).
        QTest::mouseClick(rig.get<QWidget>("ud_SlaveAdress")->findChild<QToolButton*>("up"),
                          Qt::LeftButton);
        // One click steps from address 1 to 2. The next check does not wait either: the panel must
        // be blank at once, or the values of address 1 would appear under 2.
        QCOMPARE(rig.text("l_SlaveAdress"), QStringLiteral("2"));
        QCOMPARE(rig.text("l_SlaveTemp"), kBlank);
        QTest::qWait(2500); // one slave cycle of failures
        QStringList masterSeen;
        // Six looks, 400 ms apart. Two different pairs of readings are enough to show that the
        // master is still being polled; a stalled poll would repeat one pair.
        for (int look = 0; look < 6; ++look) {
            masterSeen << rig.text("l_MasterAD1") + rig.text("l_MasterAD2");
            QTest::qWait(400);
        }
        masterSeen.removeDuplicates();
        QVERIFY2(masterSeen.size() > 1, qPrintable(masterSeen.join(QLatin1Char('|'))));
        for (const char* field : {"l_SlaveAD1", "l_SlaveTemp", "l_SlavePower"})
            QCOMPARE(rig.text(field), kBlank);
        expectFilledPanel(rig, "Master");
        // A slave that does not answer must not be mistaken for a removed device.
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
    }

    void unplugWhilePollingBlanksAndRebinds()
    {
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({"--slave", "1"}));
        SimulatorRig rig(m_socketPath);
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);
        rig.get<QPushButton>("b_Start")->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.text("l_SlavePower") != kBlank, kPollMs);

        sim.process().kill();
        QVERIFY(sim.process().waitForFinished(kStartMs));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device entfernt"), kPlugMs);
        // The blanking may come a little after the status change, so the master's label is waited
        // for; once it is blank, the slave's must be blank too.
        QTRY_COMPARE_WITH_TIMEOUT(rig.text("l_MasterTemp"), kBlank, kPollMs);
        QCOMPARE(rig.text("l_SlaveTemp"), kBlank);

        QVERIFY(sim.start({"--slave", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);
        // The start button is not clicked a second time: polling has to resume by itself once the
        // module is bound again.
        QTRY_VERIFY_WITH_TIMEOUT(rig.text("l_SlavePower") != kBlank, kPollMs);
        expectFilledPanel(rig, "Master");
    }

    void consoleWriteWhileTheModuleIsPulled()
    {
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({}));
        SimulatorRig rig(m_socketPath);
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);
        QTRY_COMPARE(rig.memoLines(), kClockAndDateAnswers);

        // Gone before the window has heard of it: the write itself fails, and says so.
        sim.process().kill();
        // This blocks without running the event loop, so the window still takes the module for
        // bound when the command is entered. A QTRY wait in its place could let it notice the loss
        // first.
        QVERIFY(sim.process().waitForFinished(kStartMs));
        rig.enter(QStringLiteral("#tem"));
        // Two lines from the binding and the error: a command that could not be written is not
        // echoed.
        QCOMPARE(rig.memoLines().size(), 3);
        QVERIFY2(rig.memoLines()[2].startsWith(QStringLiteral("WRITE ERROR: ")),
                 qPrintable(rig.memoLines()[2]));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device entfernt"), kPlugMs);
        // Afterwards nothing is written at all.
        const QStringList shown = rig.memoLines();
        // The status has changed by now, so this input must leave no trace, not even another error
        // line.
        rig.enter(QStringLiteral("#tem"));
        QCOMPARE(rig.memoLines(), shown);
        QVERIFY(!rig.form->SendCommand("#prt"));
    }

    void floodOfAnswersKeepsTheWindowResponsive()
    {
        // 400 lines a second, four times what the 10 ms pump can show.
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({"--flood", "40"}));
        SimulatorRig rig(m_socketPath);
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);

        // The event loop keeps its pace: a 10 ms timer is never held up for long.
        QElapsedTimer clock;
        clock.start();
        // Starting from 0 lets the first gap include the wait for the timer's first tick.
        qint64 last = 0;
        qint64 longestGap = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            // Measures the time since the previous tick. A blocked event loop delays the tick, and
            // the whole delay appears in one gap.
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        probe.start(10);
        QTest::qWait(3000);
        probe.stop();
        // The limit is a hundred times the timer's interval, so a busy machine passes while a
        // frozen window does not.
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));

        // What is shown are whole lines of the module, in the order it sent them; lines that
        // overran the ring are lost, as the ring is made to do.
        const QStringList lines = rig.memoLines().filter(QStringLiteral("Flut"));
        // At one line for each 10 ms pump, three seconds can show about 300 lines; a third of that
        // is asked for.
        QVERIFY(lines.size() > 100);
        int previous = 0;
        for (const QString& line : lines) {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("^Flut (\\d+)$")).match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            // Strictly rising, so numbers may be missing but not repeated or out of order: 7, 8,
            // 12 passes, 8, 7 does not.
            QVERIFY(match.captured(1).toInt() > previous);
            previous = match.captured(1).toInt();
        }
        // The console still answers between the flood's lines.
        rig.enter(QStringLiteral("#tem"));
        // Searched for anywhere in the memo, since flood lines may stand before and after it and
        // its index cannot be foreseen.
        QTRY_VERIFY(rig.memoLines().contains(QStringLiteral("#tem")));
        QCOMPARE(rig.status(), QStringLiteral("Letzte Eingabe: #tem"));
    }

    void secondSimulatorOnTheSameSocketIsRefused()
    {
        SimulatorProcess first(m_runtime->path());
        QVERIFY(first.start({}));
        SimulatorProcess second(m_runtime->path());
        // Started through the bare process, since this one is expected to exit instead of coming
        // up.
        second.process().start();
        QVERIFY(second.process().waitForFinished(kStartMs));
        QCOMPARE(second.process().exitCode(), 1);
        // The message tells this refusal apart from other failures that might also end with 1.
        QVERIFY(second.process().readAllStandardError().contains("another simulator answers"));
        // The attempt must not disturb the simulator that already holds the socket.
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    void aSocketInAFolderOthersMayWriteIsRefused()
    {
        // Where others could plant files, no program could lock the master behind the socket.
        const QString open = m_runtime->filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkdir(open));
        // Set after creation, because mkdir() is subject to the process's file mode mask, which
        // commonly takes write access from others. WriteOther is the bit that matters here.
        QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::WriteOther | QFile::ExeOther));
        SimulatorProcess sim(m_runtime->path());
        sim.process().setArguments({"--socket", open + QStringLiteral("/ferrolink-sim")});
        sim.process().start();
        QVERIFY(sim.process().waitForFinished(kStartMs));
        QCOMPARE(sim.process().exitCode(), 1);
        QVERIFY(sim.process().readAllStandardError().contains("is not a private folder"));
        // The refusal has to come before anything is created: neither a socket nor a lock file may
        // be left in the folder.
        QVERIFY(QDir(open).isEmpty());
    }

    void timedLogStampsEachRequestAndItsAnswerWithTheWallClock()
    {
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({"--timed-log"}));
        QLocalSocket client;
        client.connectToServer(m_socketPath);
        QVERIFY(client.waitForConnected(kStartMs));
        // Taken before the request is written, so its stamp cannot be earlier, apart from
        // rounding.
        const double before = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
        // A report is one number byte and 64 data bytes. The zeros already in place pad the
        // command, which takes bytes 1 to 4.
        std::vector<std::uint8_t> request(65, 0);
        request[0] = 1;
        std::copy_n("#tem", 4, request.begin() + 1);
        const auto frame = sim::protocol::encodeFrame(request);
        client.write(reinterpret_cast<const char*>(frame.data()),
                     static_cast<qint64>(frame.size()));
        QVERIFY(client.waitForBytesWritten(kStartMs));
        // waitForReadyRead() watches the current read channel, and the log comes on standard
        // error; without this the waits below would not wake for it.
        sim.process().setReadChannel(QProcess::StandardError);

        // Both lines, each with a time between sending and reading them, the answer's not
        // before its request's.
        const QRegularExpression line(
            QStringLiteral("^ferrolink-sim: (\\d+\\.\\d{6}) (output|input) report 01 (.*)$"));
        QByteArray log;
        QList<QRegularExpressionMatch> lines;
        QElapsedTimer waited;
        waited.start();
        // Output may arrive in fragments, so the whole log is matched anew in each round. The list
        // is cleared first, or a line found earlier would count twice. Lines of another form are
        // passed over.
        while (lines.size() < 2 && waited.elapsed() < kStartMs) {
            sim.process().waitForReadyRead(100);
            log += sim.process().readAllStandardError();
            lines.clear();
            for (const QByteArray& text : log.split('\n'))
                if (const auto match = line.match(QString::fromLatin1(text)); match.hasMatch())
                    lines << match;
        }
        const double after = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
        QVERIFY2(lines.size() == 2, log.constData());
        QCOMPARE(lines[0].captured(2), QStringLiteral("output"));
        // "#tem" reads 23 74 65 6d in hex; the 00 behind it shows that the padding follows
        // directly.
        QVERIFY(
            lines[0].captured(3).startsWith(QLatin1String(QByteArray("#tem").toHex(' ') + " 00")));
        QCOMPARE(lines[1].captured(2), QStringLiteral("input"));
        QVERIFY(lines[1].captured(3).startsWith(QLatin1String(QByteArray("Chip-Te").toHex(' '))));
        const double requested = lines[0].captured(1).toDouble();
        const double answered = lines[1].captured(1).toDouble();
        // before and after are cut to whole milliseconds while the stamps carry microseconds: a
        // stamp of 12.3456 can meet an after of 12.345. One millisecond of tolerance covers this.
        QVERIFY2(requested >= before - 0.001 && answered <= after + 0.001,
                 qPrintable(QStringLiteral("%1 %2 not within %3..%4")
                                .arg(requested, 0, 'f', 6)
                                .arg(answered, 0, 'f', 6)
                                .arg(before, 0, 'f', 3)
                                .arg(after, 0, 'f', 3)));
        // Equal stamps are allowed, as both lines may fall into the same microsecond.
        QVERIFY(answered >= requested);
    }

    void simulatorSurvivesAnOversizedFrame()
    {
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({}));
        QLocalSocket rogue;
        rogue.connectToServer(m_socketPath);
        QVERIFY(rogue.waitForConnected(kStartMs));
        // The size is given because the two bytes are data and not a text to be measured.
        rogue.write(QByteArray("\xff\xff", 2) + QByteArray(100, 'x'));
        // This client does not hang up itself, so the disconnection has to come from the
        // simulator.
        QVERIFY(rogue.waitForDisconnected(kStartMs));

        // A fresh client is still greeted, so the bad frame cost one connection and not the
        // process.
        const auto hello = helloAt(m_socketPath);
        QVERIFY(hello);
        QCOMPARE(hello->vendorId, 0x10C4);
        QCOMPARE(hello->productId, 0x83B4);
        // The number byte and 64 data bytes, the size of the requests built in the other tests.
        QCOMPARE(hello->inputReportLength, 65);
        QCOMPARE(hello->outputReportLength, 65);
        // The seed and the master's number make up the serial number: SIM1-1 without arguments,
        // SIM7-2 for the second master with --seed 7.
        QCOMPARE(hello->serialNumber, std::string("SIM1-1"));
    }

    void eachMasterHasItsSocketSerialNumberAndSeed()
    {
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({"--masters", "3", "--seed", "7"}));
        const QString third = m_socketPath + QStringLiteral("-3");
        // The highest number is waited for before all three are asked for their hello.
        QTRY_VERIFY(QFileInfo::exists(third));
        // The first master keeps the plain socket name; numbering starts with -2 for the second.
        for (const auto& [path, serial] : {std::pair{m_socketPath, "SIM7-1"},
                                           std::pair{m_socketPath + QStringLiteral("-2"), "SIM7-2"},
                                           std::pair{third, "SIM7-3"}}) {
            const auto hello = helloAt(path);
            QVERIFY2(hello, qPrintable(path));
            QCOMPARE(hello->serialNumber, std::string(serial));
        }
        QVERIFY(!QFileInfo::exists(m_socketPath + QStringLiteral("-4")));
    }

    void answersGoOutTheAnswerDelayAfterTheirRequestsInOrder()
    {
        constexpr int kDelayMs = 300;
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({"--slave", "1", "--answer-delay", QString::number(kDelayMs)}));
        QLocalSocket client;
        client.connectToServer(m_socketPath);
        QVERIFY(client.waitForConnected(kStartMs));
        sim::protocol::FrameReader reader;
        const auto readFrames = [&] {
            const QByteArray bytes = client.readAll();
            reader.append({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())});
        };
        // The hello comes first on the same stream and must be taken out before answers are read.
        // With no complete frame yet, an empty vector is decoded, which gives no hello, and the
        // loop reads on.
        while (!sim::protocol::decodeHello(reader.next().value_or(std::vector<std::uint8_t>{}))) {
            QVERIFY(client.waitForReadyRead(kStartMs));
            readFrames();
        }

        QElapsedTimer sent;
        // Started before the first write, so the measured time can be longer than the real delay
        // but not shorter.
        sent.start();
        // Sent back to back without waiting for answers, so the delays overlap and a mix-up in the
        // order could show.
        for (const char* request : {"#prt", "#tem 1", "#snd 1", "#rmt_#pwr"}) {
            std::vector<std::uint8_t> report(65, 0);
            report[0] = 1;
            std::copy_n(request, std::strlen(request), report.begin() + 1);
            const auto frame = sim::protocol::encodeFrame(report);
            client.write(reinterpret_cast<const char*>(frame.data()),
                         static_cast<qint64>(frame.size()));
        }
        client.flush();
        QByteArray text;
        qint64 firstAnswerMs = -1;
        // Four requests bring three lines, so the loop counts line ends and not reports.
        while (text.count('\n') < 3) {
            QVERIFY2(client.waitForReadyRead(kStartMs), text.constData());
            // Only the first arrival is timed; later ones would measure the spacing of the answers
            // as well.
            if (firstAnswerMs < 0)
                firstAnswerMs = sent.elapsed();
            readFrames();
            // One read may hold several reports, and a line may be spread over several. From each,
            // the number byte is dropped and the text cut at the first zero, then joined. split()
            // returns at least one part, so front() is valid.
            while (const auto report = reader.next())
                text += QByteArray(reinterpret_cast<const char*>(report->data() + 1),
                                   static_cast<qsizetype>(report->size() - 1))
                            .split('\0')
                            .front();
        }
        // A lower limit alone: a busy machine may add time, but no answer may come early.
        QVERIFY2(firstAnswerMs >= kDelayMs, qPrintable(QString::number(firstAnswerMs)));
        const QList<QByteArray> lines = text.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        // The beginnings follow the order of the requests, and the changing values behind them are
        // left out.
        QVERIFY2(lines[0].startsWith("Modul 0: "), lines[0].constData());
        QVERIFY2(lines[1].startsWith("Chip-Temperatur: "), lines[1].constData());
        QVERIFY2(lines[2].startsWith("Sendeleistung: "), lines[2].constData());
    }

private:
    // The hello a client of the socket at path reads first; empty when none came.
    static std::optional<sim::protocol::Hello> helloAt(const QString& path)
    {
        QLocalSocket client;
        client.connectToServer(path);
        if (!client.waitForConnected(kStartMs))
            return std::nullopt;
        sim::protocol::FrameReader reader;
        for (;;) {
            // Tried before each wait, since one read may bring a whole frame or just a part. The
            // first frame decides: if it is no hello, the result is empty.
            if (const auto frame = reader.next())
                return sim::protocol::decodeHello(*frame);
            // False when the time is up or the connection has ended, so a simulator that hangs up
            // does not keep the loop going.
            if (!client.waitForReadyRead(kStartMs))
                return std::nullopt;
            const QByteArray bytes = client.readAll();
            reader.append({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())});
        }
    }

    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_socketPath;
};

// Provides main() with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SimulatorE2eTest)
#include "simulator_e2e_test.moc"
