#include "hidcontroller.h"
#include "simprotocol.h"
#include "simulatorbackend.h"
#include "tform1.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace linkpanel;

namespace {

constexpr int kStartMs = 5000;
constexpr int kPlugMs = 5000;

// A ferrolink-sim process whose runtime directory is a temporary one.
class SimulatorProcess
{
public:
    explicit SimulatorProcess(const QString& runtimeDir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(FERROLINK_SIM));
    }
    ~SimulatorProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Starts it and waits until it says it listens; false when it did not.
    bool start(const QStringList& arguments)
    {
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(kStartMs))
            return false;
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(kStartMs);
        return m_process.readLine().contains("master module at");
    }

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// The main window over the simulator backend, its clock at 9:05 on 1 March 2024.
struct SimulatorRig
{
    std::unique_ptr<HidController> controller;
    std::unique_ptr<TForm1> form;

    explicit SimulatorRig(const QString& socketPath)
    {
        std::vector<std::unique_ptr<HidBackend>> backends;
        backends.push_back(std::make_unique<SimulatorBackend>(socketPath));
        controller = std::make_unique<HidController>(std::move(backends));
        form = std::make_unique<TForm1>(*controller,
                                        [] { return QDateTime(QDate(2024, 3, 1), QTime(9, 5)); });
        form->show();
    }

    QString status() const { return form->findChild<QLabel*>("StaticText1")->text(); }
    QStringList memoLines() const
    {
        const QString text = form->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    void enter(const QString& text)
    {
        auto* edit = form->findChild<QLineEdit*>("Edit1");
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

const QStringList kClockAndDateAnswers{"Uhrzeit: 09:05", "Datum: 01.03.24"};

} // namespace

class SimulatorE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        m_socketPath = m_runtime->filePath(QStringLiteral("ferrolink-sim"));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--slave <address>";
        QTest::newRow("address not a number")
            << QStringList{"--slave", "x"} << 2 << "not a slave address: x";
        QTest::newRow("address zero")
            << QStringList{"--absent", "0"} << 2 << "not a slave address: 0";
        QTest::newRow("negative delay")
            << QStringList{"--slow", "2", "--slow-steps", "-1"} << 2 << "not a number of steps";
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
        QVERIFY(process.waitForFinished(kStartMs));
        QCOMPARE(process.exitCode(), exitCode);
        QVERIFY2(
            QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError())
                .contains(output),
            qPrintable(output));
        QVERIFY(!QFileInfo::exists(m_socketPath));
    }

    void windowBindsTalksAndFollowsTheSimulator()
    {
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({"--slave", "1", "--absent", "3"}));
        QVERIFY(QFileInfo::exists(m_socketPath)); // the default name in the runtime directory

        SimulatorRig rig(m_socketPath);
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);
        // The module answers the clock and date the binding set.
        QTRY_COMPARE(rig.memoLines(), kClockAndDateAnswers);

        rig.enter(QStringLiteral("#tem"));
        const QRegularExpression temperature(QString::fromUtf8("^Chip-Temperatur: \\d+ °C$"));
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
        QVERIFY(!rig.form->SendCommand("#prt"));

        QVERIFY(sim.start({"--slave", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);
        QTRY_COMPARE(rig.memoLines(), kClockAndDateAnswers);

        // Killed outright: the socket file stays behind and the next start replaces it.
        sim.process().kill();
        QVERIFY(sim.process().waitForFinished(kStartMs));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device entfernt"), kPlugMs);
        QVERIFY(QFileInfo::exists(m_socketPath));
        QTest::qWait(1200); // a few polls find the stale socket and list nothing
        QCOMPARE(rig.status(), QStringLiteral("Device entfernt"));

        QVERIFY(sim.start({}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Device gefunden"), kPlugMs);
        QTRY_COMPARE(rig.memoLines(), kClockAndDateAnswers);
        rig.enter(QStringLiteral("#clk"));
        QTRY_COMPARE(rig.memoLines().mid(2), (QStringList{"#clk", "Uhrzeit: 09:05"}));
    }

    void secondSimulatorOnTheSameSocketIsRefused()
    {
        SimulatorProcess first(m_runtime->path());
        QVERIFY(first.start({}));
        SimulatorProcess second(m_runtime->path());
        second.process().start();
        QVERIFY(second.process().waitForFinished(kStartMs));
        QCOMPARE(second.process().exitCode(), 1);
        QVERIFY(second.process().readAllStandardError().contains("another simulator answers"));
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    void simulatorSurvivesAnOversizedFrame()
    {
        SimulatorProcess sim(m_runtime->path());
        QVERIFY(sim.start({}));
        QLocalSocket rogue;
        rogue.connectToServer(m_socketPath);
        QVERIFY(rogue.waitForConnected(kStartMs));
        rogue.write(QByteArray("\xff\xff", 2) + QByteArray(100, 'x'));
        QVERIFY(rogue.waitForDisconnected(kStartMs));

        QLocalSocket client;
        client.connectToServer(m_socketPath);
        QVERIFY(client.waitForConnected(kStartMs));
        while (client.bytesAvailable() < 2 + static_cast<qint64>(sim::protocol::kHelloSize))
            QVERIFY(client.waitForReadyRead(kStartMs));
        const QByteArray bytes = client.readAll();
        sim::protocol::FrameReader reader;
        reader.append({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size())});
        const auto hello =
            sim::protocol::decodeHello(reader.next().value_or(std::vector<std::uint8_t>{}));
        QVERIFY(hello);
        QCOMPARE(hello->vendorId, 0x10C4);
        QCOMPARE(hello->productId, 0x83B4);
        QCOMPARE(hello->inputReportLength, 65);
        QCOMPARE(hello->outputReportLength, 65);
    }

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_socketPath;
};

QTEST_MAIN(SimulatorE2eTest)
#include "simulator_e2e_test.moc"
