// ferrolink run as a program against ferrolink-sim: the master module on the simulator's
// socket, serial modules on pseudo-terminals.
#include "mastermodule.h"
#include "pseudoterminal.h"
#include "simulatorprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Milliseconds a started program may take. run() kills a process that is still going after this
// long, and the tests that wait on a QProcess themselves mostly use the same limit.
constexpr int kRunMs = 30000;
// The data part of an image file: 30 pages of 512 bytes, the same as SerialModule::kImageSize.
// Four checksum bytes follow it, so a whole image file has 15364 bytes.
constexpr int kImageDataSize = 15360;

// What a finished ferrolink process leaves behind, as run() returns it.
struct Run
{
    // Stays -1 for a process that was killed or crashed. No test expects that value, so a hang or
    // crash fails the comparison with the expected exit code.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Qt Test calls each private slot as a test of its own and init() before each one, again for every
// row that a slot ending in _data supplies. The helpers further down are plain private methods so
// that they are not run as tests. Tests share nothing but the members, which init() renews.
class FerrolinkTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void listShowsTheSimulatedMasterAndThePseudoTerminal();
    void sendPrintsTheAnswerAndWithoutAModuleExits3();
    void anOutputThatCannotBeWrittenEndsWithExit1();
    void pollWritesOneRecordPerCycleForPresentAndAbsentSlaves_data();
    void pollWritesOneRecordPerCycleForPresentAndAbsentSlaves();
    void pulledModuleGivesAnUnpluggedRecordAndPollingResumes();
    void exitOnUnplugEndsWithTheUnpluggedRecord();
    void pollKeepsAskingASlaveThatFails();
    void pollGivesUpASlaveAnswerItCannotReadAndGoesOn();
    void pollSwitchesTheSlaveOutputsOnAsTheWindowStarts();
    void pollWithoutAModuleLeavesTheOutputFileAsItWas();
    void aStopWhileLookingForTheModuleLeavesTheOutputAsItWas();
    void pollWaitsForTheModuleWhenAsked();
    void aFifoThatNobodyReadsIsSaidAtOnce();
    void appendContinuesOnlyTheSameRecords();
    void logRotationKeepsEveryRecordWhole_data();
    void logRotationKeepsEveryRecordWhole();
    void pollWhoseReaderGoesAwayEndsWithExit1();
    void aMasterPolledElsewhereIsInUseAndOneThatCannotBeLockedIsSaid();
    void threeModulesAtDifferentRatesAreFlashedInParallel();
    void aFailingPageFailsItsPortOnlyAndAPlainFileIsAnErrorOfItsOwn();
    void anInvalidImageOrSettingsFileOpensNoPort();
    void flashExitCodeSaysWhetherAnyModuleWasFound_data();
    void flashExitCodeSaysWhetherAnyModuleWasFound();
    void flashWhoseReaderGoesAwayFinishesTheTransfer();
    void aPortIsOpenedOnlyToFlashIt();
    void flashAtAGivenRateTriesThatRateAlone();
    void wrongUsageExits2_data();
    void wrongUsageExits2();
    void anOutputFileThatCannotBeWrittenFailsBeforePolling();
    void aFullDiskEndsPollingWithExit1AndKeepsTheRecords();
    void imageMakeThenCheck();
    void imageMakeKeepsTheOldImageAndNeverReplacesADevice();

private:
    // Started in the test's folder; standard output into outputFile where one is named.
    QProcess* ferrolink(const QStringList& arguments, const QString& outputFile = QString());
    // Starts ferrolink and blocks until it ends; for a process that must be watched or signalled
    // while it runs, ferrolink() is used instead.
    Run run(const QStringList& arguments, int timeoutMs = kRunMs);
    QString writeImage(const QString& name, bool valid);
    // The records of a CSV file as Python's csv module reads them.
    QJsonArray readCsv(const QString& path);

    // Declared before m_processes and therefore destroyed after it: processes that still run are
    // ended before their folder is deleted.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The environment handed to each ferrolink process, taken in init() once the runtime directory
    // is set.
    QProcessEnvironment m_environment;
    // Owns the processes that ferrolink() started. They live until the next init(), so the plain
    // pointers the tests hold stay valid to the end of their test.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Gives each test and each data row an empty folder that serves as working directory, runtime
// directory and place for files. Nothing a former test wrote, no socket, lock file or settings
// file, can be found by the next one.
void FerrolinkTest::init()
{
    // Comes first: destroying a QProcess kills the program if it still runs, as after a test that
    // failed halfway, before its folder goes away in the next step.
    m_processes.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The simulator's socket in a runtime directory of the test's own.
    qputenv("XDG_RUNTIME_DIR", m_dir->path().toLocal8Bit());
    // Must follow qputenv(): the copy is what ferrolink gets, and one taken earlier would point it
    // at the runtime directory of the former test or of the user.
    m_environment = QProcessEnvironment::systemEnvironment();
}

// Returns as soon as the program runs, without waiting for its end. FERROLINK is a string literal
// from the build that names the program to start.
QProcess* FerrolinkTest::ferrolink(const QStringList& arguments, const QString& outputFile)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->setWorkingDirectory(m_dir->path());
    // Has to be set before start(). With a file named here, readAllStandardOutput() has nothing to
    // return; standard error still comes through its pipe.
    if (!outputFile.isEmpty())
        process->setStandardOutputFile(outputFile);
    process->start(QStringLiteral(FERROLINK), arguments);
    // After this the process id is known, which the tests need for sending signals with kill().
    process->waitForStarted();
    // Moves only the owning pointer; the QProcess stays where it is, so pointers returned earlier
    // survive when the vector grows.
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

// Built on ferrolink(): waits for the end, kills the process when timeoutMs has passed, and
// collects exit code and both outputs. A killed process reports as CrashExit and so yields -1.
Run FerrolinkTest::run(const QStringList& arguments, int timeoutMs)
{
    QProcess* process = ferrolink(arguments);
    if (!process->waitForFinished(timeoutMs))
        process->kill();
    // Needed after kill(), which does not wait: only once the end has been noticed are exit status
    // and remaining output complete. For a process that has already finished it returns at once.
    process->waitForFinished();
    return {process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
            process->readAllStandardOutput(), process->readAllStandardError()};
}

// Writes an image file into the test's folder: 15360 data bytes, then the sum of these bytes as 32
// bits, low byte first. With valid false only the sum is wrong, by one. Returns the file's path.
QString FerrolinkTest::writeImage(const QString& name, bool valid)
{
    QByteArray bytes(kImageDataSize + 4, '\0');
    quint32 sum = 0;
    // A fixed seed gives the same data at each call, so two images written by one test differ in
    // nothing but name and validity.
    QRandomGenerator random(7);
    for (int k = 0; k < kImageDataSize; ++k) {
        bytes[k] = static_cast<char>(random.bounded(256));
        // The cast matters where char is signed: 0xFF would otherwise count as -1 instead of 255.
        // The largest possible sum, 15360 × 255 = 3916800, fits 32 bits easily.
        sum += static_cast<quint8>(bytes[k]);
    }
    if (!valid)
        ++sum;
    // A sum of 0x3BC400, for example, is written as 00 C4 3B 00.
    for (int i = 0; i < 4; ++i)
        bytes[kImageDataSize + i] = static_cast<char>(sum >> (8 * i));
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Reading with a parser other than the project's own shows that the files are CSV to other
// programs too. Each record becomes an object keyed by the header's names, with every value a
// string, numbers included. If python3 fails, the array is empty and the callers' size checks
// fail.
QJsonArray FerrolinkTest::readCsv(const QString& path)
{
    QProcess python;
    // The empty newline argument hands the line ends to the csv module untouched, as that module
    // asks for; Python would otherwise turn CR LF into LF before the parser saw it.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.DictReader(f))))"),
                  path});
    python.waitForFinished();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Checks both forms of the listing against one simulator that offers a master module and a serial
// module registered as COM4.
void FerrolinkTest::listShowsTheSimulatedMasterAndThePseudoTerminal()
{
    // The path is given to the simulator but not to ferrolink, which runs with this folder as its
    // working directory.
    const QString settings = m_dir->filePath(QStringLiteral("config.ini"));
    SimulatorProcess sim(m_dir->path());
    QVERIFY(
        sim.start({"--serial", "38400", "--register", settings, "--com", "4"}, "serial module at"));
    // Words are counted from 0, so this takes the fifth word of the simulator's ready line, the
    // pseudo-terminal's path, and strips the comma behind it. Where the simulator has no master
    // module the path is followed by a semicolon, which the flash tests strip instead.
    const QString pty = sim.readyLine().section(QLatin1Char(' '), 4, 4).remove(QLatin1Char(','));

    const Run list = run({"list", "--json"});
    QCOMPARE(list.exitCode, 0);
    const QJsonObject found = QJsonDocument::fromJson(list.out).object();
    const QJsonArray masters = found[QStringLiteral("masters")].toArray();
    QCOMPARE(masters.size(), 1);
    const QJsonObject master = masters[0].toObject();
    QCOMPARE(master[QStringLiteral("source")].toString(), QStringLiteral("simulator"));
    QCOMPARE(master[QStringLiteral("vendor_id")].toString(), QStringLiteral("10c4"));
    QCOMPARE(master[QStringLiteral("product_id")].toString(), QStringLiteral("83b4"));
    QCOMPARE(master[QStringLiteral("serial_number")].toString(), QStringLiteral("SIM1-1"));
    QCOMPARE(master[QStringLiteral("id")].toString(), QStringLiteral("SIM1-1"));
    // The report id and 64 data bytes.
    QCOMPARE(master[QStringLiteral("output_report_length")].toInt(), 65);
    // A length of 1 would leave no byte after the report id; decodeHello() refuses such a hello.
    QVERIFY(master[QStringLiteral("input_report_length")].toInt() > 1);
    const QJsonArray ports = found[QStringLiteral("ports")].toArray();
    // Compares whole objects, so the entry must have exactly these two keys. Further ports are
    // allowed, since the computer that runs the test may have serial ports of its own.
    QVERIFY(ports.contains(QJsonObject{{QStringLiteral("port"), QStringLiteral("COM4")},
                                       {QStringLiteral("path"), pty}}));

    // The plain lines as the shell's completion reads them.
    const Run plain = run({"list"});
    QCOMPARE(plain.exitCode, 0);
    QVERIFY2(plain.out.contains("serial number SIM1-1, ID SIM1-1, input report "),
             plain.out.constData());
    // The line is matched from its indent to its end, so additional text behind the path would
    // fail the test.
    QVERIFY2(plain.out.contains(QStringLiteral("\n  COM4  %1\n").arg(pty).toUtf8()),
             plain.out.constData());
}

void FerrolinkTest::sendPrintsTheAnswerAndWithoutAModuleExits3()
{
    {
        // Lives only in this block: its end takes the module away, and the second send below finds
        // none.
        SimulatorProcess sim(m_dir->path());
        QVERIFY(sim.start({}));
        const Run send = run({"send", "#tem", "--timeout", "0.5"});
        QCOMPARE(send.exitCode, 0);
        // Strict about the encoding: a bare 0xB0 byte, the degree sign in an 8-bit code page, is
        // not valid UTF-8 and would be decoded to a replacement character, which the pattern does
        // not match.
        const QString out = QString::fromUtf8(send.out);
        // The module's 8-bit degree sign arrives as UTF-8.
        QVERIFY2(QRegularExpression(QStringLiteral("^Chip-Temperatur: \\d+ °C\\n$"))
                     .match(out)
                     .hasMatch(),
                 qPrintable(out));
    }
    const Run alone = run({"send", "#tem"});
    // Exit code 3 stands for no module found, in flash and poll as well as here. The reason goes
    // to standard error, so that a script reading standard output gets nothing it could take for
    // an answer.
    QCOMPARE(alone.exitCode, 3);
    QVERIFY(alone.out.isEmpty());
    QVERIFY(alone.err.contains("no master module"));
}

// Standard output on a full disk (the full device): every command that would print says why
// and ends with exit code 1 instead of 0.
void FerrolinkTest::anOutputThatCannotBeWrittenEndsWithExit1()
{
    // Needed for send, which without a module would end with 3 before it had anything to print.
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({}));
    const QString image = writeImage(QStringLiteral("fw.srd"), true);
    const QString dump = m_dir->filePath(QStringLiteral("dump.hex"));
    QFile file(dump);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One hex byte on a line is enough of a dump for image make to succeed and reach its message.
    file.write("01\n");
    file.close();
    const QStringList commands[] = {
        {"--version"},
        {"--help"},
        {"list", "--json"},
        {"send", "#tem", "--timeout", "0.5"},
        {"image", "check", image},
        {"image", "make", dump, m_dir->filePath(QStringLiteral("made.srd"))},
    };
    for (const QStringList& command : commands) {
        // Every write to /dev/full fails with ENOSPC, while opening it works, so each command does
        // its work and fails only at printing.
        QProcess* process = ferrolink(command, QStringLiteral("/dev/full"));
        QVERIFY(process->waitForFinished(kRunMs));
        const QByteArray err = process->readAllStandardError();
        // A plain condition with a message rather than QCOMPARE, so that a failure names the
        // command of this round.
        QVERIFY2(process->exitCode() == 1, qPrintable(command.join(' ') + ": " + err));
        QVERIFY2(err.contains("ferrolink: standard output: No space left on device"),
                 qPrintable(command.join(' ') + ": " + err));
    }
}

void FerrolinkTest::pollWritesOneRecordPerCycleForPresentAndAbsentSlaves_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "--csv";
    QTest::newRow("json lines") << "--jsonl";
}

// Runs poll once for a slave that answers and once for one that does not, in the format of the
// data row, and brings both formats into the same array of objects so that one set of checks
// serves for both.
void FerrolinkTest::pollWritesOneRecordPerCycleForPresentAndAbsentSlaves()
{
    QFETCH(QString, format);
    constexpr int kSeed = 11;
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({"--slave", "1", "--absent", "3", "--seed", QString::number(kSeed)}));
    // A module built in the test with the same slave and seed as the simulator's gives the same
    // readings, which tells the power to expect without a number written down here.
    const int slavePower =
        sim::MasterModule({{{1, sim::SlaveBehaviour::Present, 0}}, kSeed}).slaveReadings(1)->power;

    // A slave address and the status its record must show.
    struct Case
    {
        int slave;
        const char* slaveStatus;
    };
    for (const Case& c : {Case{1, "ok"}, Case{3, "absent"}}) {
        const QString path = m_dir->filePath(QStringLiteral("records-%1").arg(c.slave));
        // The count is of records, not of cycles: three records are master, slave and master
        // again. The power given here must come back in the master's record.
        const Run poll = run({"poll", "--slave", QString::number(c.slave), "--power", "7",
                              "--count", "3", format, path});
        QCOMPARE(poll.exitCode, 0);
        QJsonArray records;
        if (format == QLatin1String("--csv")) {
            records = readCsv(path);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The text ends with a line feed, so the last piece of the split is empty and is
            // skipped below.
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    records.append(QJsonDocument::fromJson(line).object());
        }
        QCOMPARE(records.size(), 3);
        const bool csv = format == QLatin1String("--csv");
        // Evens out the two formats: a CSV value is already a string, a JSON number is turned into
        // one, and JSON's null becomes the empty string that stands in CSV for a missing value.
        const auto text = [csv](const QJsonValue& value) {
            return csv ? value.toString()
                       : (value.isNull() ? QString() : value.toVariant().toString());
        };
        const QJsonObject master = records[0].toObject();
        QCOMPARE(text(master[QStringLiteral("module")]), QStringLiteral("master"));
        QCOMPARE(text(master[QStringLiteral("address")]), QString());
        QCOMPARE(text(master[QStringLiteral("status")]), QStringLiteral("ok"));
        QCOMPARE(text(master[QStringLiteral("power")]), QStringLiteral("7"));
        // Millivolts are raw × 2440 / 1024 with "." as the point.
        const int raw = text(master[QStringLiteral("ch1_raw")]).toInt();
        // Worked in tenths of a millivolt and rounded there, which leaves one decimal. A raw value
        // of 1 gives 24400 / 1024 = 23.8, rounded 24, so 2.4 mV; 512 gives 1220.0 mV.
        QCOMPARE(text(master[QStringLiteral("ch1_mv")]).toDouble(),
                 qRound(raw * 24400.0 / 1024) / 10.0);
        QVERIFY(QDateTime::fromString(text(master[QStringLiteral("time")]), Qt::ISODateWithMs)
                    .isValid());

        const QJsonObject slave = records[1].toObject();
        QCOMPARE(text(slave[QStringLiteral("module")]), QStringLiteral("slave"));
        QCOMPARE(text(slave[QStringLiteral("address")]), QString::number(c.slave));
        QCOMPARE(text(slave[QStringLiteral("status")]), QString::fromLatin1(c.slaveStatus));
        if (c.slave == 1) {
            QCOMPARE(text(slave[QStringLiteral("power")]), QString::number(slavePower));
            QVERIFY(!text(slave[QStringLiteral("temperature_c")]).isEmpty());
        } else {
            // Nothing the absent slave did not say is taken as 0.
            for (const char* field :
                 {"in1", "ch1_raw", "ch3_mv", "temperature_c", "rssi_percent", "power"})
                QCOMPARE(text(slave[QLatin1String(field)]), QString());
            // Only JSON can tell a missing value from an empty text. The check also fails if the
            // key is left out, because an absent key reads as undefined, not as null.
            if (!csv)
                QVERIFY(slave[QStringLiteral("power")].isNull());
        }
        // Strictly later: each record has a time of its own rather than one shared by the cycle.
        QVERIFY(text(records[1].toObject()[QStringLiteral("elapsed_ms")]).toLongLong() >
                text(master[QStringLiteral("elapsed_ms")]).toLongLong());
    }
}

// Takes the simulator away under a running poll and brings it back. The break must show as a
// single record, and polling must go on in the same process and file.
void FerrolinkTest::pulledModuleGivesAnUnpluggedRecordAndPollingResumes()
{
    const QString path = m_dir->filePath(QStringLiteral("records.jsonl"));
    // Held by pointer so that the simulator can be ended and started anew while poll keeps
    // running.
    auto sim = std::make_unique<SimulatorProcess>(m_dir->path());
    QVERIFY(sim->start({}));
    QProcess* poll = ferrolink({"poll", "--jsonl", path});
    // Reads the whole file afresh at each call while poll is writing to it. A last line that is
    // only half written does not parse and gives an empty status, which matches nothing the test
    // waits for.
    const auto statuses = [&path] {
        QFile file(path);
        QStringList list;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    list << QJsonDocument::fromJson(line)
                                .object()[QStringLiteral("status")]
                                .toString();
        return list;
    };
    QTRY_VERIFY_WITH_TIMEOUT(statuses().contains(QStringLiteral("ok")), 10000);
    sim.reset(); // pulled
    QTRY_VERIFY_WITH_TIMEOUT(statuses().contains(QStringLiteral("unplugged")), 10000);
    // Marks where the records so far end. Without it the wait below would be met at once by an
    // "ok" from before the module was pulled.
    const int before = static_cast<int>(statuses().size());
    sim = std::make_unique<SimulatorProcess>(m_dir->path());
    QVERIFY(sim->start({}));
    QTRY_VERIFY_WITH_TIMEOUT(statuses().mid(before).contains(QStringLiteral("ok")), 10000);
    // One record for the whole break, however many attempts failed while the module was away.
    QCOMPARE(statuses().count(QStringLiteral("unplugged")), 1);

    ::kill(static_cast<pid_t>(poll->processId()), SIGINT);
    QVERIFY(poll->waitForFinished(5000));
    // Shows that poll handles SIGINT and ends by itself; a process killed by the signal would
    // count as CrashExit.
    QCOMPARE(poll->exitStatus(), QProcess::NormalExit);
    QCOMPARE(poll->exitCode(), 0);
}

void FerrolinkTest::exitOnUnplugEndsWithTheUnpluggedRecord()
{
    auto sim = std::make_unique<SimulatorProcess>(m_dir->path());
    QVERIFY(sim->start({}));
    QProcess* poll = ferrolink({"poll", "--exit-on-unplug", "--jsonl", "-"});
    // Waits for the first record, so that the module has been found before it is pulled. Pulled
    // earlier, it would be a module never found rather than one unplugged.
    QTRY_VERIFY_WITH_TIMEOUT(poll->canReadLine(), 10000);
    sim.reset();
    QVERIFY(poll->waitForFinished(10000));
    QCOMPARE(poll->exitCode(), 1);
    // Trimming removes the final line feed; without it the last piece would be empty instead of
    // the last record.
    const QList<QByteArray> lines = poll->readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(QJsonDocument::fromJson(lines.back()).object()[QStringLiteral("status")].toString(),
             QStringLiteral("unplugged"));
}

// The records of a JSON Lines text.
QList<QJsonObject> jsonRecords(const QByteArray& text)
{
    QList<QJsonObject> records;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            records << QJsonDocument::fromJson(line).object();
    return records;
}

// One field of each record, in order, as strings, so that a whole run can be compared with a list
// at once. A null or missing field gives an empty string.
QStringList fieldOf(const QList<QJsonObject>& records, const char* field)
{
    QStringList values;
    for (const QJsonObject& record : records)
        values << record[QLatin1String(field)].toVariant().toString();
    return values;
}

void FerrolinkTest::pollKeepsAskingASlaveThatFails()
{
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({"--absent", "3"}));
    // The window drops a slave after one cycle of three failures; a recorder asks again after
    // every master cycle, so that it would see the slave come back.
    const Run poll = run({"poll", "--slave", "3", "--count", "6", "--jsonl", "-"});
    // An absent slave is an ordinary result to be recorded; it does not change the exit code.
    QCOMPARE(poll.exitCode, 0);
    const QList<QJsonObject> records = jsonRecords(poll.out);
    // Six records are three full cycles, and the slave is asked in each of them although it never
    // answered.
    QCOMPARE(fieldOf(records, "module"),
             (QStringList{"master", "slave", "master", "slave", "master", "slave"}));
    QCOMPARE(fieldOf(records, "status"),
             (QStringList{"ok", "absent", "ok", "absent", "ok", "absent"}));
}

void FerrolinkTest::pollGivesUpASlaveAnswerItCannotReadAndGoesOn()
{
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({"--garbled", "2"}));
    // The short answer timeout bounds the wait for the unreadable answer in both cycles.
    const Run poll =
        run({"poll", "--slave", "2", "--answer-timeout", "0.5", "--count", "4", "--jsonl", "-"});
    QCOMPARE(poll.exitCode, 0);
    const QList<QJsonObject> records = jsonRecords(poll.out);
    QCOMPARE(fieldOf(records, "module"), (QStringList{"master", "slave", "master", "slave"}));
    // A slave that answers unreadably is recorded as "timeout", apart from one that is "absent",
    // and the master's records in between are not affected.
    QCOMPARE(fieldOf(records, "status"), (QStringList{"ok", "timeout", "ok", "timeout"}));
    QVERIFY(records[1][QStringLiteral("in1")].isNull());

    // Zero is refused as wrong usage, exit code 2, although a module is there to be polled.
    const Run wrong = run({"poll", "--answer-timeout", "0"});
    QCOMPARE(wrong.exitCode, 2);
}

void FerrolinkTest::pollSwitchesTheSlaveOutputsOnAsTheWindowStarts()
{
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({"--slave", "1", "--log"}));
    QCOMPARE(run({"poll", "--slave", "1", "--count", "2", "--csv", "-"}).exitCode, 0);
    // The simulator must have ended before its log is read; only then is everything it wrote to
    // standard error at hand.
    sim.process().terminate();
    sim.process().waitForFinished();
    const QByteArray log = sim.process().readAllStandardError();
    // The output report as the log prints it: report id 1, then the command's text, in lower-case
    // hex with blanks between, here 01 23 70 72 74 20 31 2c 31 2c 31.
    const QByteArray bothOn = QByteArray("\x01#prt 1,1,1").toHex(' ');
    QVERIFY2(log.contains(bothOn), log.constData());
}

// Without a module there is nothing to record, so an older file of that name must keep its
// contents: it may be emptied only once a module has been found.
void FerrolinkTest::pollWithoutAModuleLeavesTheOutputFileAsItWas()
{
    const QString path = m_dir->filePath(QStringLiteral("night.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("last night's records\r\n");
    file.close();
    const Run poll = run({"poll", "--csv", path});
    QCOMPARE(poll.exitCode, 3);
    QVERIFY(poll.err.contains("no master module"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("last night's records\r\n"));
}

void FerrolinkTest::aStopWhileLookingForTheModuleLeavesTheOutputAsItWas()
{
    const QString path = m_dir->filePath(QStringLiteral("night.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("last night's records\r\n");
    file.close();
    // Ctrl+C and a service manager's stop must behave alike, with the same exit code and the file
    // untouched.
    for (const int signal : {SIGINT, SIGTERM}) {
        QProcess* poll = ferrolink({"poll", "--csv", path});
        // Long enough for the program to have started and to be searching, and well inside the two
        // seconds the search takes.
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(poll->processId()), signal);
        // Well before the search for the module would give up.
        QVERIFY(poll->waitForFinished(1500));
        QCOMPARE(poll->exitStatus(), QProcess::NormalExit);
        // A stop asked for by the user counts as success, not as the 3 of a search that ended
        // without a module.
        QCOMPARE(poll->exitCode(), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("last night's records\r\n"));
        // The same QFile is opened again in the next round, which fails on one that is still open.
        file.close();
    }
}

void FerrolinkTest::pollWaitsForTheModuleWhenAsked()
{
    // Past the two seconds that poll looks for a module by default.
    QProcess* waiting = ferrolink({"poll", "--wait", "--count", "1", "--jsonl", "-"});
    // Still running after 2.5 seconds: the option without a number waits without the default
    // limit.
    QVERIFY(!waiting->waitForFinished(2500));
    {
        SimulatorProcess sim(m_dir->path());
        QVERIFY(sim.start({}));
        QVERIFY(waiting->waitForFinished(kRunMs));
        QCOMPARE(waiting->exitCode(), 0);
        QCOMPARE(waiting->readAllStandardOutput().count("\"status\":\"ok\""), 1);
    }
    // With a number the wait has an end: after one second without a module the exit code is the
    // usual 3.
    const Run givenUp = run({"poll", "--wait", "1"});
    QCOMPARE(givenUp.exitCode, 3);
    QVERIFY(givenUp.err.contains("no master module found"));
    // A wrong time is said as one, not taken for an option of its own.
    for (const char* seconds : {"-5", "0"}) {
        // Passed as a separate argument, "-5" looks like an option; the message must still speak
        // of the time.
        const Run wrong = run({"poll", "--wait", seconds});
        QCOMPARE(wrong.exitCode, 2);
        QVERIFY2(wrong.err.contains("--wait needs seconds above 0"), wrong.err.constData());
    }
}

void FerrolinkTest::aFifoThatNobodyReadsIsSaidAtOnce()
{
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({}));
    const QString fifo = m_dir->filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Opening a FIFO for writing normally blocks until someone reads. Should poll do that, run()
    // would kill it after five seconds and the exit code would be -1.
    const Run poll = run({"poll", "--csv", fifo}, 5000);
    QCOMPARE(poll.exitCode, 1);
    QVERIFY2(poll.err.contains("nothing reads from this FIFO"), poll.err.constData());

    // Reading one that nobody writes waits, as other programs do, until Ctrl+C ends it.
    QProcess* check = ferrolink({"image", "check", fifo});
    QVERIFY(!check->waitForFinished(300));
    ::kill(static_cast<pid_t>(check->processId()), SIGINT);
    QVERIFY(check->waitForFinished(2000));
    // Unlike poll, image check leaves SIGINT to its default action, so the signal itself ends the
    // process.
    QCOMPARE(check->exitStatus(), QProcess::CrashExit);
}

// Appending to ferrolink's own records must give one table with one header; appending to a foreign
// file must be refused without changing it.
void FerrolinkTest::appendContinuesOnlyTheSameRecords()
{
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({}));
    const QString path = m_dir->filePath(QStringLiteral("records.csv"));
    QCOMPARE(run({"poll", "--count", "2", "--csv", path}).exitCode, 0);
    QCOMPARE(run({"poll", "--count", "2", "--csv", path, "--append"}).exitCode, 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The header names this column and no record repeats it, so a single occurrence means that the
    // second run wrote no header of its own.
    QCOMPARE(file.readAll().count("elapsed_ms"), 1);
    QCOMPARE(readCsv(path).size(), 4);

    const QString other = m_dir->filePath(QStringLiteral("other.csv"));
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::WriteOnly));
    // A valid CSV file, but with other columns: being CSV is not enough for appending.
    otherFile.write("date,rain_mm\r\n2026-12-17,4\r\n");
    otherFile.close();
    const Run refused = run({"poll", "--count", "1", "--csv", other, "--append"});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("holds something other than these records"),
             refused.err.constData());
    QVERIFY(otherFile.open(QIODevice::ReadOnly));
    QCOMPARE(otherFile.readAll(), QByteArray("date,rain_mm\r\n2026-12-17,4\r\n"));
}

void FerrolinkTest::logRotationKeepsEveryRecordWhole_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("create") << QStringLiteral("create");
    QTest::newRow("copytruncate") << QStringLiteral("copytruncate");
}

// Debian's logrotate as a user's configuration would run it: moving the file away and telling
// ferrolink with SIGHUP, or copying it and cutting it short under the running poll.
void FerrolinkTest::logRotationKeepsEveryRecordWhole()
{
    QFETCH(QString, how);
    QString logrotate = QStandardPaths::findExecutable(QStringLiteral("logrotate"));
    // /usr/sbin is often missing from an ordinary user's search path, so it is tried separately.
    if (logrotate.isEmpty())
        logrotate = QStandardPaths::findExecutable(QStringLiteral("logrotate"),
                                                   {QStringLiteral("/usr/sbin")});
    QVERIFY2(!logrotate.isEmpty(), "logrotate is missing: scripts/install-deps.sh installs it");
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({}));
    const QString path = m_dir->filePath(QStringLiteral("records.csv"));
    QProcess* poll = ferrolink({"poll", "--csv", path});
    const auto contents = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The header and two records: rotation must meet a file that already holds data and a poll in
    // the middle of its work.
    QTRY_VERIFY_WITH_TIMEOUT(contents(path).count("\r\n") >= 3, 10000);

    const QString config = m_dir->filePath(QStringLiteral("logrotate.conf"));
    QFile configFile(config);
    QVERIFY(configFile.open(QIODevice::WriteOnly));
    // Only "create" needs the signal: the file was renamed, and poll would go on writing into the
    // renamed one until told to open its path again. With "copytruncate" the file stays the same.
    const QString tellPoll =
        how == QLatin1String("create")
            ? QStringLiteral("    postrotate\n        kill -HUP %1\n    endscript\n")
                  .arg(poll->processId())
            : QString();
    // The three texts are filled in by one call, so a percent sign inside one of them is not taken
    // for a placeholder. One old file is kept, under the path with ".1" added.
    configFile.write(
        QStringLiteral("%1 {\n    %2\n    rotate 1\n%3}\n").arg(path, how, tellPoll).toUtf8());
    configFile.close();
    QProcess rotation;
    // -f rotates although nothing is due yet, and -s keeps logrotate's state in the test's folder
    // instead of the system's.
    rotation.start(logrotate, {"-f", "-s", m_dir->filePath(QStringLiteral("state")), config});
    QVERIFY(rotation.waitForFinished(10000));
    QVERIFY2(rotation.exitCode() == 0, rotation.readAllStandardError().constData());
    // Waits until poll has written again after the rotation, so that both files have records to
    // check.
    QTRY_VERIFY_WITH_TIMEOUT(contents(path).count("\r\n") >= 3, 10000);
    ::kill(static_cast<pid_t>(poll->processId()), SIGINT);
    QVERIFY(poll->waitForFinished(5000));
    QCOMPARE(poll->exitCode(), 0);

    const QByteArray rotated = contents(path + QStringLiteral(".1"));
    const QByteArray current = contents(path);
    QVERIFY(rotated.startsWith("time,elapsed_ms,"));
    // A newly created file needs its own header to be read alone. A truncated one goes on with
    // bare records, as poll is not told that it was cut.
    QCOMPARE(current.startsWith("time,elapsed_ms,"), how == QLatin1String("create"));
    for (const QByteArray& records : {rotated, current}) {
        // A program that kept its old write position after the cut would leave such a gap: the
        // file system fills the space before the first new byte with zeros.
        QVERIFY2(!records.contains('\0'), "no gap of NUL bytes where the old end was");
        QList<QByteArray> lines = records.split('\n');
        QVERIFY2(lines.takeLast().isEmpty(), "the file ends with a whole record");
        // Sixteen fields have fifteen commas between them. The split took away the line feed, so
        // the carriage return must be the line's last byte.
        for (const QByteArray& line : lines)
            QVERIFY2(line.count(',') == 15 && line.endsWith('\r'), line.constData());
    }
}

void FerrolinkTest::pollWhoseReaderGoesAwayEndsWithExit1()
{
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({}));
    QProcess shell;
    // head ends after one line and closes the pipe's reading end. The shell would report head's
    // exit code; PIPESTATUS[0] is that of ferrolink.
    shell.start(QStringLiteral("bash"),
                {"-c", QStringLiteral("%1 poll --jsonl - | head -1 >/dev/null; "
                                      "exit ${PIPESTATUS[0]}")
                           .arg(QStringLiteral(FERROLINK))});
    QVERIFY(shell.waitForFinished(kRunMs));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), 1); // not 141, killed by SIGPIPE
    QVERIFY(shell.readAllStandardError().contains("Broken pipe"));
}

void FerrolinkTest::aMasterPolledElsewhereIsInUseAndOneThatCannotBeLockedIsSaid()
{
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({}));
    // The lock file stands next to the simulator's socket and has its name with ".lock" added.
    const QString lockFile = m_dir->filePath(QStringLiteral("ferrolink-sim.lock"));
    QProcess* poll = ferrolink({"poll", "--jsonl", m_dir->filePath(QStringLiteral("a.jsonl"))});
    // Once the file exists, poll holds the module; a send started sooner might get it first.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lockFile), kRunMs);
    const Run second = run({"send", "#tem"});
    // Exit code 5 tells a module in use from one that is not there, which is 3.
    QCOMPARE(second.exitCode, 5);
    QVERIFY2(second.err.contains("the master module is in use by another program"),
             second.err.constData());
    poll->terminate();
    QVERIFY(poll->waitForFinished(kRunMs));
    QCOMPARE(poll->exitCode(), 0);
    // The lock file goes away with the poll that made it, and the path is free for the FIFO below.
    QVERIFY(!QFileInfo::exists(lockFile));

    // A FIFO where the lock file goes: neither a wait nor a module driven unlocked.
    QCOMPARE(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);
    // A wait on the FIFO would run into run()'s time limit and give -1, so the exit code also
    // shows that send did not block.
    const Run blocked = run({"send", "#tem"});
    QCOMPARE(blocked.exitCode, 3);
    QVERIFY2(blocked.err.contains(
                 QStringLiteral("cannot lock the master module: %1").arg(strerror(EPERM)).toUtf8()),
             blocked.err.constData());
}

// Each module runs in a simulator process of its own at a different rate, and a single flash
// command names all three ports without any rate, so it has to find the rates itself.
void FerrolinkTest::threeModulesAtDifferentRatesAreFlashedInParallel()
{
    const QString image = writeImage(QStringLiteral("fw.srd"), true);
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    QStringList arguments{"flash", image, "--json"};
    QStringList outputs;
    for (const char* rate : {"9600", "38400", "115200"}) {
        const QString out =
            m_dir->filePath(QStringLiteral("flashed-%1.bin").arg(QLatin1String(rate)));
        sims.push_back(std::make_unique<SimulatorProcess>(m_dir->path()));
        QVERIFY(sims.back()->start({"--no-master", "--serial", rate, "--image-out", out},
                                   "serial module at"));
        arguments
            << "--port"
            << sims.back()->readyLine().section(QLatin1Char(' '), 4, 4).remove(QLatin1Char(';'));
        outputs << out;
    }
    const Run flash = run(arguments);
    QCOMPARE(flash.exitCode, 0);
    QStringList found;
    int done = 0;
    // Events of the three ports come mixed, one JSON object to a line. The empty piece after the
    // last line feed parses to an empty object and counts for nothing.
    for (const QByteArray& line : flash.out.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event[QStringLiteral("event")] == QLatin1String("found"))
            found << QString::number(event[QStringLiteral("baud")].toInt());
        done += event[QStringLiteral("event")] == QLatin1String("done");
    }
    // The ports are found in no fixed order, so the list is sorted. It holds strings, hence
    // "115200" before "38400" before "9600".
    found.sort();
    QCOMPARE(found, (QStringList{"115200", "38400", "9600"}));
    QCOMPARE(done, 3);
    QFile written(image);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Only the data pages reach the module's flash; the four checksum bytes at the file's end are
    // left out of the comparison.
    const QByteArray pages = written.read(kImageDataSize);
    for (const QString& out : outputs) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == pages, qPrintable(out));
    }
}

// Four ports in one run: a module in its application, one already in the bootloader, one whose
// bootloader refuses a page, and a plain file that is no port at all. The first two must finish in
// spite of the others.
void FerrolinkTest::aFailingPageFailsItsPortOnlyAndAPlainFileIsAnErrorOfItsOwn()
{
    const QString image = writeImage(QStringLiteral("fw.srd"), true);
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    QStringList ports;
    for (const QStringList& options :
         {QStringList{"--serial", "38400"}, QStringList{"--serial", "115200", "--bootloader"},
          QStringList{"--serial", "57600", "--fail-page", "3"}}) {
        sims.push_back(std::make_unique<SimulatorProcess>(m_dir->path()));
        QVERIFY(sims.back()->start(QStringList{"--no-master"} + options, "serial module at"));
        ports << sims.back()->readyLine().section(QLatin1Char(' '), 4, 4).remove(QLatin1Char(';'));
    }
    const QString notSerial = writeImage(QStringLiteral("plain-file"), true);
    QStringList arguments{"flash", image, "--json"};
    for (const QString& port : ports + QStringList{notSerial})
        arguments << "--port" << port;
    const Run flash = run(arguments);
    // Some modules were flashed and something else failed, which is 1.
    QCOMPARE(flash.exitCode, 1);
    // Keeps the latest event of each port: later lines overwrite earlier ones, so what remains
    // tells how that port ended, whatever the order between ports.
    QMap<QString, QJsonObject> last;
    for (const QByteArray& line : flash.out.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (!event.isEmpty())
            last[event[QStringLiteral("port")].toString()] = event;
    }
    QCOMPARE(last[ports[0]][QStringLiteral("event")].toString(), QStringLiteral("done"));
    QCOMPARE(last[ports[1]][QStringLiteral("event")].toString(), QStringLiteral("done"));
    // The whole object is compared, so the event must carry these four keys and no other.
    QCOMPARE(last[ports[2]], (QJsonObject{{"port", ports[2]},
                                          {"event", "error"},
                                          {"text", "the bootloader found a checksum error"},
                                          {"page", 4}})); // wire page 3: the fourth

    QCOMPARE(last[notSerial][QStringLiteral("event")].toString(), QStringLiteral("error"));
    // A summary line per failed port, each said once.
    const QByteArray pageFailure = ports[2].toUtf8() + ": the bootloader found a checksum error";
    QVERIFY(flash.err.contains(pageFailure + " (page 4)"));
    const QByteArray events = flash.out;
    // The number in a "page" event counts finished pages: wire pages 0, 1 and 2 are done when it
    // says 3 of 30.
    QVERIFY2(
        events.contains(QStringLiteral("{\"port\":\"%1\",\"event\":\"page\",\"page\":3,\"of\":30}")
                            .arg(ports[2])
                            .toUtf8()),
        "three pages done before the fourth failed");
    QCOMPARE(flash.err.count(pageFailure), 1);
    QVERIFY(flash.err.contains(notSerial.toUtf8() + ": not a serial device"));
}

void FerrolinkTest::anInvalidImageOrSettingsFileOpensNoPort()
{
    // Bare pseudo-terminals whose other end the test holds, so that any byte sent to them would be
    // seen.
    PseudoTerminal first;
    PseudoTerminal second;
    QVERIFY(first.isValid() && second.isValid());
    const QString image = writeImage(QStringLiteral("bad.srd"), false);
    const Run flash =
        run({"flash", image, "--port", first.slavePath(), "--port", second.slavePath()});
    QCOMPARE(flash.exitCode, 1);
    QVERIFY(flash.err.contains("checksum"));
    // Not even the probe that looks for a module has been sent.
    QVERIFY(first.readAvailable().isEmpty());
    QVERIFY(second.readAvailable().isEmpty());
    // Never opened: the terminals are still as the test left them, not set up as a port.
    QCOMPARE(first.baudrate(), second.baudrate());

    // A settings file that is not there is a typing error, said before any port is opened.
    const QString good = writeImage(QStringLiteral("good.srd"), true);
    const Run typo = run({"flash", good, "--port", first.slavePath(), "--config", "confg.ini"});
    // Wrong usage, unlike the damaged image above, which gives 1.
    QCOMPARE(typo.exitCode, 2);
    QVERIFY2(typo.err.contains("--config confg.ini: no such settings file"), typo.err.constData());
    QVERIFY(first.readAvailable().isEmpty());
    // This run names only the first terminal; the second is the reference for an untouched one.
    QCOMPARE(first.baudrate(), second.baudrate());
}

void FerrolinkTest::flashExitCodeSaysWhetherAnyModuleWasFound_data()
{
    // "sim": a module that answers; "silent": none does; "held": another program has the port
    // of a module open, as a serial terminal would.
    QTest::addColumn<QStringList>("ports");
    // The codes in short: 0 when every port was flashed, 1 when some were and another failed. When
    // none was, 5 if a port was in use and 3 otherwise, so "in use" outweighs "missing".
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a missing port") << QStringList{"/dev/no-such-port"} << 3;
    QTest::newRow("an unknown COM number") << QStringList{"COM77"} << 3;
    QTest::newRow("a port where no module answers") << QStringList{"silent"} << 3;
    QTest::newRow("a port in use") << QStringList{"held"} << 5;
    QTest::newRow("one in use, one missing") << QStringList{"held", "/dev/no-such-port"} << 5;
    QTest::newRow("one flashed, one in use") << QStringList{"sim", "held"} << 1;
    QTest::newRow("one flashed, one missing") << QStringList{"sim", "/dev/no-such-port"} << 1;
    QTest::newRow("one flashed") << QStringList{"sim"} << 0;
}

void FerrolinkTest::flashExitCodeSaysWhetherAnyModuleWasFound()
{
    QFETCH(QStringList, ports);
    QFETCH(int, exitCode);
    const QString image = writeImage(QStringLiteral("fw.srd"), true);
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    // Declared after the simulators and so destroyed first: the ports are closed while their other
    // ends still exist.
    std::vector<std::unique_ptr<QSerialPort>> held;
    QStringList arguments{"flash", image};
    // Turns the words of the data row into real ports by starting a simulator for each; any other
    // text is passed to ferrolink as it stands.
    for (const QString& port : ports) {
        if (port == QLatin1String("sim") || port == QLatin1String("silent") ||
            port == QLatin1String("held")) {
            sims.push_back(std::make_unique<SimulatorProcess>(m_dir->path()));
            QStringList options{"--no-master", "--serial", "115200"};
            if (port == QLatin1String("silent"))
                options << "--silent";
            QVERIFY(sims.back()->start(options, "serial module at"));
            const QString path =
                sims.back()->readyLine().section(QLatin1Char(' '), 4, 4).remove(QLatin1Char(';'));
            if (port == QLatin1String("held")) {
                // Opened by the test process itself, which is the other program from ferrolink's
                // point of view, and kept open until the test ends.
                held.push_back(std::make_unique<QSerialPort>(path));
                QVERIFY(held.back()->open(QIODevice::ReadWrite));
            }
            arguments << "--port" << path;
        } else {
            arguments << "--port" << port;
        }
    }
    const Run flash = run(arguments);
    QCOMPARE(flash.exitCode, exitCode);
    // Said once for each held port and not at all for a port that is missing or silent.
    QCOMPARE(flash.err.count("the port is in use by another program"),
             static_cast<qsizetype>(held.size()));
    // Failures in English: nothing of the window's German reaches the command line.
    QVERIFY2(!flash.err.contains("Modul") && !flash.err.contains("Kann"), flash.err.constData());
}

// Every open raises DTR and RTS, which resets many a module: checking a port must not open it.
void FerrolinkTest::aPortIsOpenedOnlyToFlashIt()
{
    const QString image = writeImage(QStringLiteral("fw.srd"), true);
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({"--no-master", "--serial", "115200"}, "serial module at"));
    const QString port = sim.readyLine().section(QLatin1Char(' '), 4, 4).remove(QLatin1Char(';'));
    const QString trace = m_dir->filePath(QStringLiteral("trace"));
    QProcess strace;
    // A leak check cannot run under ptrace: a build with one would end with its own error.
    QProcessEnvironment environment = m_environment;
    // Added at the end of whatever is set already, since the later of two equal sanitizer options
    // counts.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":detect_leaks=0"));
    strace.setProcessEnvironment(environment);
    // -f follows threads and child processes too, so no open escapes the trace. Only open and
    // openat are recorded, so the port's path in the command line does not show up in it.
    strace.start(QStringLiteral("strace"),
                 {"-f", "-e", "trace=open,openat", "-o", trace, QStringLiteral(FERROLINK), "flash",
                  image, "--port", port, "--port", QStringLiteral("/dev/null")});
    QVERIFY(strace.waitForFinished(kRunMs));
    // The module was flashed and /dev/null was refused, hence 1. A 0 or 3 would mean that the run
    // took another course than the trace is meant to show.
    QVERIFY2(strace.exitCode() == 1, strace.readAllStandardError().constData());
    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray calls = file.readAll();
    // Exactly one open: the check whether the path is a serial device and the flashing do not each
    // open it.
    QCOMPARE(calls.count(QStringLiteral("\"%1\"").arg(port).toUtf8()), 1);
    QVERIFY2(!calls.contains("\"/dev/null\", O_RDWR"), "not a serial device, said unopened");
}

void FerrolinkTest::flashAtAGivenRateTriesThatRateAlone()
{
    const QString image = writeImage(QStringLiteral("fw.srd"), true);
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({"--no-master", "--serial", "57600"}, "serial module at"));
    const QString port = sim.readyLine().section(QLatin1Char(' '), 4, 4).remove(QLatin1Char(';'));
    // The simulated module loses bytes that come at another rate than its own, so at 9600 it stays
    // mute. Had other rates been tried as well, it would have been found.
    const Run wrongRate = run({"flash", image, "--port", port, "--baud", "9600", "--json"});
    QCOMPARE(wrongRate.exitCode, 3);
    QVERIFY2(!wrongRate.out.contains("\"event\":\"found\""), wrongRate.out.constData());
    // The same simulator serves again: the failed attempt has left the module in its application,
    // at 57600.
    const Run rightRate = run({"flash", image, "--port", port, "--baud", "57600", "--json"});
    QCOMPARE(rightRate.exitCode, 0);
    QVERIFY(rightRate.out.contains("\"event\":\"found\",\"baud\":57600"));
}

void FerrolinkTest::flashWhoseReaderGoesAwayFinishesTheTransfer()
{
    const QString image = writeImage(QStringLiteral("fw.srd"), true);
    const QString out = m_dir->filePath(QStringLiteral("flashed.bin"));
    SimulatorProcess sim(m_dir->path());
    QVERIFY(
        sim.start({"--no-master", "--serial", "115200", "--image-out", out}, "serial module at"));
    const QString port = sim.readyLine().section(QLatin1Char(' '), 4, 4).remove(QLatin1Char(';'));
    // head leaves after two events; every later event line meets a closed pipe. The transfer
    // goes on to its end; the events that went nowhere make the exit code 1.
    QProcess shell;
    shell.start(QStringLiteral("bash"),
                {"-c", QStringLiteral("%1 flash %2 --port %3 --json | head -2 >/dev/null; "
                                      "exit ${PIPESTATUS[0]}")
                           .arg(QStringLiteral(FERROLINK), image, port)});
    QVERIFY(shell.waitForFinished(kRunMs));
    // The transfer itself succeeded, as the comparison below shows; the 1 stands only for the
    // output that was lost.
    QCOMPARE(shell.exitCode(), 1);
    QVERIFY(shell.readAllStandardError().contains("ferrolink: standard output: Broken pipe"));
    QFile flashed(out);
    QVERIFY(flashed.open(QIODevice::ReadOnly));
    QFile written(image);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(flashed.readAll() == written.read(kImageDataSize));
}

void FerrolinkTest::wrongUsageExits2_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"blink"};
    QTest::newRow("unknown option") << QStringList{"list", "--colour"};
    QTest::newRow("send nothing") << QStringList{"send"};
    QTest::newRow("send too long") << QStringList{"send", QString(56, QLatin1Char('x'))};
    QTest::newRow("send outside the code page") << QStringList{"send", QStringLiteral("#tem ✓")};
    QTest::newRow("poll bad slave") << QStringList{"poll", "--slave", "256"};
    QTest::newRow("poll bad outputs") << QStringList{"poll", "--outputs", "1"};
    QTest::newRow("poll count and duration")
        << QStringList{"poll", "--count", "1", "--duration", "1"};
    QTest::newRow("poll two outputs") << QStringList{"poll", "--csv", "-", "--jsonl", "-"};
    QTest::newRow("poll appending to standard output") << QStringList{"poll", "--append"};
    QTest::newRow("poll bad time") << QStringList{"poll", "--time", "gmt"};
    // Written with an equals sign, so that the word can only be the option's value and not a
    // separate argument.
    QTest::newRow("poll bad wait") << QStringList{"poll", "--wait=soon"};
    QTest::newRow("poll bad line ending") << QStringList{"poll", "--line-ending", "cr"};
    QTest::newRow("poll line ending of JSON")
        << QStringList{"poll", "--jsonl", "-", "--line-ending", "lf"};
    // No such image exists in the test's folder, so the missing port must be noticed before the
    // file is looked for.
    QTest::newRow("flash without port") << QStringList{"flash", "fw.srd"};
    QTest::newRow("flash at a rate the modules lack")
        << QStringList{"flash", "fw.srd", "--port", "/dev/null", "--baud", "4800"};
    QTest::newRow("image without command") << QStringList{"image"};
}

void FerrolinkTest::wrongUsageExits2()
{
    QFETCH(QStringList, arguments);
    const Run wrong = run(arguments);
    QCOMPARE(wrong.exitCode, 2);
    QVERIFY(wrong.err.contains("Usage:") || wrong.err.contains("--help"));
    // Standard output stays empty, so that a usage text is never taken for data by whatever reads
    // it.
    QVERIFY(wrong.out.isEmpty());
}

void FerrolinkTest::anOutputFileThatCannotBeWrittenFailsBeforePolling()
{
    const QString readOnly = m_dir->filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkdir(readOnly));
    // Reading and entering the folder stay allowed; only creating files in it is not.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString folder = readOnly;
    // Root writes there all the same; no one creates files in /proc.
    if (QFile file(readOnly + QStringLiteral("/probe")); file.open(QIODevice::WriteOnly))
        folder = QStringLiteral("/proc");
    // No module is there: exit 1 rather than 3 shows the file was tried first.
    const Run poll = run({"poll", "--csv", folder + QStringLiteral("/records.csv")});
    QCOMPARE(poll.exitCode, 1);
    QVERIFY(poll.err.contains("cannot write"));
}

void FerrolinkTest::aFullDiskEndsPollingWithExit1AndKeepsTheRecords()
{
    SimulatorProcess sim(m_dir->path());
    QVERIFY(sim.start({}));
    const QString path = m_dir->filePath(QStringLiteral("records.csv"));
    // A file size limit stands in for the full disk: writes past it fail as they would there.
    QProcess shell;
    shell.setWorkingDirectory(m_dir->path());
    // An ignored signal stays ignored across exec, so a write past the limit fails with EFBIG
    // instead of killing the program. bash counts the limit in units of 1024 bytes. exec puts
    // ferrolink in the shell's place, which makes exit code and error output its own.
    shell.start(QStringLiteral("bash"),
                {"-c", QStringLiteral("trap '' XFSZ; ulimit -f 1; exec %1 poll --csv %2")
                           .arg(QStringLiteral(FERROLINK), path)});
    QVERIFY(shell.waitForFinished(kRunMs));
    QCOMPARE(shell.exitCode(), 1);
    QVERIFY(shell.readAllStandardError().contains("File too large"));
    // The record that did not fit is cut off again: the file ends with a whole record.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith("\r\n"));
    const QJsonArray records = readCsv(path);
    // Several records fit into 1024 bytes, so the run broke off in the middle of recording and not
    // at the header.
    QVERIFY(records.size() >= 3);
    for (const QJsonValue& record : records)
        QCOMPARE(record.toObject()[QStringLiteral("status")].toString(), QStringLiteral("ok"));
}

void FerrolinkTest::imageMakeThenCheck()
{
    const QString dump = m_dir->filePath(QStringLiteral("dump.hex"));
    QFile file(dump);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Upper and lower case, CR LF line ends and an empty line are all accepted in a dump.
    file.write("12\r\nAB\r\n\r\nff\r\n");
    file.close();
    const QString image = m_dir->filePath(QStringLiteral("made.srd"));
    QCOMPARE(run({"image", "make", dump, image}).exitCode, 0);
    // Three bytes of dump still give a full-sized image: the size does not depend on the dump's
    // length.
    QCOMPARE(QFileInfo(image).size(), kImageDataSize + 4);
    const Run check = run({"image", "check", image});
    QCOMPARE(check.exitCode, 0);
    QCOMPARE(check.out, image.toUtf8() + ": image loaded and correct\n");

    // Opening for writing empties the file, so the dump now holds one good line and one that is no
    // hex number.
    file.open(QIODevice::WriteOnly);
    file.write("12\r\nxyz\r\n");
    file.close();
    const Run bad = run({"image", "make", dump, m_dir->filePath(QStringLiteral("no.srd"))});
    QCOMPARE(bad.exitCode, 1);
    QVERIFY2(bad.err.contains("'$xyz' is not a valid integer value"), bad.err.constData());
    // A dump that fails halfway must leave no partial image behind.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("no.srd"))));
    // Cut far below its full size, the image made above must no longer pass the check.
    QFile::resize(image, 100);
    QCOMPARE(run({"image", "check", image}).exitCode, 1);
}

// A full disk (a small tmpfs of its own, in a mount namespace) leaves the old image byte for
// byte and nothing beside it; a device named as the output is written into, as the shell's '>'
// does, and stays a device. Both need root; the nodes are the test's own, not /dev's.
void FerrolinkTest::imageMakeKeepsTheOldImageAndNeverReplacesADevice()
{
    if (::geteuid() != 0)
        QSKIP("a tmpfs and device nodes of the test's own need root");
    const QString dump = m_dir->filePath(QStringLiteral("dump.hex"));
    QFile file(dump);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("01\n02\n03\n");
    file.close();
    const QString old = writeImage(QStringLiteral("old.srd"), true);

    // Room for the old image (four pages) and one page of the new one.
    const QString disk = m_dir->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkdir(disk));
    QProcess shell;
    // The mount exists only in the namespace of this shell and vanishes with it. In the script $1
    // is the disk's folder, $2 the old image, $3 ferrolink and $4 the dump; the "-" fills $0. Exit
    // code 99 is reserved for a set-up that failed.
    shell.start(QStringLiteral("unshare"),
                {"--mount", "--propagation", "private", "bash", "-c",
                 "mount -t tmpfs -o size=20k tmpfs \"$1\" && cp \"$2\" \"$1/made.srd\" || exit 99\n"
                 "\"$3\" image make \"$4\" \"$1/made.srd\"; status=$?\n"
                 "cmp \"$2\" \"$1/made.srd\" >&2 && ls -A \"$1\" && exit $status",
                 "-", disk, old, QStringLiteral(FERROLINK), dump});
    QVERIFY(shell.waitForFinished(kRunMs));
    const QByteArray err = shell.readAllStandardError();
    if (shell.exitCode() == 99)
        QSKIP(("no tmpfs could be mounted here: " + err).constData());
    QCOMPARE(shell.exitCode(), 1);
    QVERIFY2(err.contains("made.srd: No space left on device"), err.constData());
    // ls runs only if cmp found the old image unchanged, so this line proves that as well as the
    // absence of a leftover temporary file. The exit code alone would not, since cmp also returns
    // 1 for a difference.
    QCOMPARE(shell.readAllStandardOutput(), QByteArray("made.srd\n"));

    // Devices with major number 1: minor 3 swallows what is written and minor 7 refuses each write
    // as a full disk would. Only the second may make the command fail.
    const struct
    {
        const char* name;
        unsigned minor;
        int exitCode;
        const char* message;
    } devices[] = {{"null", 3, 0, "image made"}, {"full", 7, 1, "No space left on device"}};
    for (const auto& device : devices) {
        const QByteArray node = QFile::encodeName(m_dir->filePath(device.name));
        QCOMPARE(::mknod(node.constData(), S_IFCHR | 0666, makedev(1, device.minor)), 0);
        const Run made = run({"image", "make", dump, QString::fromLocal8Bit(node)});
        QCOMPARE(made.exitCode, device.exitCode);
        QVERIFY2((made.out + made.err).contains(device.message), made.err.constData());
        // Looked at after the run: had the image been written to a temporary file and renamed over
        // the path, a regular file would now stand where the node was.
        struct stat status = {};
        QCOMPARE(::stat(node.constData(), &status), 0);
        QVERIFY2(S_ISCHR(status.st_mode), device.name);
    }
}

} // namespace

// Supplies main() with a QCoreApplication, so the tests need no display. The moc file has to be
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(FerrolinkTest)
#include "ferrolink_e2e_test.moc"
