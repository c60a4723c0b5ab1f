/*
 * Tests the polling history from the samples taken to the charts and the CSV recording. Some tests
 * run the whole form: a ScriptedModule answers the requests the form writes to the fake backend,
 * and the test waits in real time, with time-outs, for samples, records or widgets to change. The
 * others feed a PollingHistory by hand through answerTaken(), on clocks that are plain variables
 * of the test, and call redraw() before they look at what a HistoryWindow's charts hold. The
 * helpers in between supply module scripts, sample data, a CSV reader and access to the axes.
 */
#include "circleshape.h"
#include "formrig.h"
#include "historywindow.h"
#include "pollinghistory.h"
#include "record.h"

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QComboBox>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <cmath>
#include <csignal>
#include <functional>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace {

using Module = SampleHistory::Module;
using polling::ModuleCycle;

// A module that answers every request the window sends as a script says, as soon as it sees
// it; the requests are kept in order.
class ScriptedModule : public QObject
{
public:
    using Script = std::function<std::vector<std::string>(const std::string& request)>;

    // Looks for new requests every 2 ms, so it serves only while the event loop runs, as it does
    // inside the QTRY macros. It keeps a reference to the rig and must be declared after it, to be
    // destroyed first.
    ScriptedModule(Rig& rig, Script script) : m_rig(rig), m_script(std::move(script))
    {
        connect(&m_watch, &QTimer::timeout, this, [this] { serve(); });
        m_watch.start(2);
    }
    // Requests since binding (clock and date left out).
    std::vector<std::string> requests() const
    {
        // The backend keeps every write, so the list is built anew on each call. The first two
        // writes are the clock and the date; byte 0 of a report is not text, and the zero padding
        // ends the string.
        const auto all = m_rig.backend->writes("module");
        std::vector<std::string> texts;
        for (std::size_t i = 2; i < all.size(); ++i)
            texts.emplace_back(reinterpret_cast<const char*>(all[i].data()) + 1);
        return texts;
    }
    // Compares whole requests: "#ssi" does not count "#ssi 1", which keeps the master's requests
    // apart from the slave's.
    int count(const std::string& request) const
    {
        const auto all = requests();
        return static_cast<int>(std::count(all.begin(), all.end(), request));
    }

private:
    void serve()
    {
        // m_served is the index of the next request to answer, so each request reaches the script
        // once, in order. A script that returns no lines leaves the request unanswered, which the
        // window has to time out.
        const std::vector<std::string> all = requests();
        for (; m_served < all.size(); ++m_served) {
            for (const std::string& line : m_script(all[m_served]))
                m_rig.backend->queueInput("module", input(line + "\r\n"));
        }
    }

    Rig& m_rig;
    Script m_script;
    QTimer m_watch;
    std::size_t m_served = 0;
};

// Bad input of every kind: a negative temperature, a signal strength above 100, a slave
// that is not there and never answers its power.
std::vector<std::string> badModule(const std::string& request)
{
    // Input 1 is on and input 2 off, followed by the raw channels 512, 0 and 1023; the tests
    // derive their expected values from these.
    if (request == "#prt")
        return {"Modul 0: 1,0,512,0,1023"};
    // The literal is split because C is a hex digit: written in one piece, the escape would take
    // it in as "\xb0C".
    if (request == "#tem")
        return {"Chip-Temperatur: -4 \xb0"
                "C"};
    if (request == "#ssi")
        return {"RSSI -70 dBm (157%)"};
    // Matches by prefix, whatever follows the space in the slave's request.
    if (request.rfind("#prt ", 0) == 0)
        return {"kein Modul an Adresse 1"};
    if (request == "#tem 1" || request == "#ssi 1")
        return {"Modul antwortet nicht"};
    // "#rmt_#pwr" ends here too, so the wait for the slave's power has to run out.
    return {};
}

// A healthy module and slave.
std::vector<std::string> goodModule(const std::string& request)
{
    // The opposite of badModule's inputs: input 1 is off and input 2 on, with raw channels 100,
    // 200 and 300.
    if (request == "#prt")
        return {"Modul 0: 0,1,100,200,300"};
    if (request == "#prt 1,1,1")
        return {"Modul 1: 1,1,4,5,6"};
    // The prefix match covers "#tem" and "#tem 1", so master and slave report the same
    // temperature; the signal strength below works alike.
    if (request.rfind("#tem", 0) == 0)
        return {"Chip-Temperatur: 27 \xb0"
                "C"};
    if (request.rfind("#ssi", 0) == 0)
        return {"RSSI -80 dBm (61%)"};
    if (request == "#rmt_#pwr")
        return {"Sendeleistung: 12"};
    return {};
}

// A Rig with one device at the path "module", the same path that ScriptedModule reads from and
// writes to. Page 0 of the tabs is selected before a test clicks anything.
struct PollingWindow : Rig
{
    PollingWindow() : Rig({device("module")})
    {
        form->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(0);
    }
    // The button toggles: a first call starts the polling, the next one stops it, and a third
    // starts it again. The tests use all three.
    void start() { form->findChild<QPushButton*>("b_Start")->click(); }
    const SampleHistory& samples() { return form->pollingHistory().samples(); }
    HistoryWindow* openWindow()
    {
        // Goes through the menu action, as a user would, so the form makes the window itself;
        // historyWindow() is asked only after that.
        form->findChild<QAction*>("Verlauf1")->trigger();
        return form->historyWindow();
    }
};

// Turns gaps into NaN, which equals no number: a gap among the points then fails a comparison with
// an expected value instead of passing as 0.
std::vector<float> values(const std::deque<SamplePoint>& points)
{
    std::vector<float> result;
    for (const SamplePoint& p : points)
        result.push_back(p.gap ? NAN : p.value);
    return result;
}

// RFC 4180 fields of one line (quoted fields may hold commas and doubled quotes).
QStringList csvFields(const QString& line)
{
    // Starts with one empty field, so an empty line gives one field and not none. As an example,
    // the line "a,""b",c gives the two fields a,"b and c.
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Must come before the plain quote case: inside quotes a doubled quote stands for one
        // character and does not end the field. The second quote is skipped.
        if (quoted && c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
            fields.back() += c;
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            fields << QString();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The file's records as field maps; fails the test on a line that is not a whole record.
std::vector<std::map<QString, QString>> readCsv(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives no rows and no failure here; the callers' checks on the
    // number of rows catch it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The QtTest macros leave by a plain return, which a function with a result cannot have, hence
    // the lambdas. A failed check is recorded, but the reading goes on.
    [&] { QVERIFY2(bytes.endsWith("\r\n"), "the last record is whole"); }();
    // Splits before any quotes are looked at, so a field holding a line break would be torn in
    // two.
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    // The text after the last line end is an empty piece, not a record.
    lines.removeLast();
    std::vector<std::map<QString, QString>> rows;
    const QStringList header = csvFields(lines.value(0));
    [&] { QCOMPARE(header, ferrolink::recordFields()); }();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = csvFields(lines[i]);
        [&] { QCOMPARE(fields.size(), header.size()); }();
        std::map<QString, QString> row;
        // Bounded by both sizes, because the failed size check above does not stop the loop.
        for (qsizetype f = 0; f < header.size() && f < fields.size(); ++f)
            row[header[f]] = fields[f];
        rows.push_back(row);
    }
    return rows;
}

// The temperature, the raw channels and the inputs stay unset, as before their answers have come.
// A test that needs them, or a slave, fills them in itself.
ModuleCycle masterCycle(int rssi)
{
    ModuleCycle cycle;
    cycle.rssiPercent = rssi;
    cycle.analogReference = 2440;
    return cycle;
}

// Ten minutes of a master and a fading slave, as ferrolink-sim --fading shows them.
void fillTenMinutes(PollingHistory& history, qint64& wall)
{
    // One cycle a second, 600 in all. wall is the caller's variable and often the one its clock
    // reads, so the history's time moves along with the loop and ends ten minutes on.
    for (int i = 0; i < 600; ++i, wall += 1000) {
        ModuleCycle master = masterCycle(70 + (i / 40) % 3);
        master.temperature = "31";
        master.raw[0] = 300 + (i * 7) % 50;
        master.raw[1] = 600;
        master.raw[2] = 900 - i;
        master.input[0] = (i / 50) % 2 == 0;
        master.input[1] = (i / 120) % 2 == 0;
        // Hands the same cycle over once for each kind of answer, in place of the three replies a
        // polled module would send one by one.
        for (auto answer :
             {ModuleCycle::Answer::Io, ModuleCycle::Answer::Temperature, ModuleCycle::Answer::Rssi})
            history.answerTaken(answer, master);
        // Copied from the master, so whatever is not set below, such as raw[1] and input[0],
        // equals the master's.
        ModuleCycle slave = master;
        slave.module = Module::Slave;
        slave.address = 1;
        // Swings between 95 and 5. It is below 10 from i = 160 to 217 and again from 537 to 594,
        // which makes two outages.
        const int rssi = static_cast<int>(50 + 45 * std::cos(i / 60.0));
        slave.rssiPercent = rssi;
        slave.temperature = "24";
        slave.raw[0] = 1400 - i;
        slave.raw[2] = 100 + (i / 30) * 10;
        slave.input[1] = (i / 70) % 2 == 0;
        if (rssi < 10) {
            // A fresh cycle drops all values copied from the master; only who failed to answer is
            // put back. Without the reset the outage would still carry readings.
            slave = ModuleCycle{};
            slave.module = Module::Slave;
            slave.address = 1;
        }
        for (auto answer :
             {ModuleCycle::Answer::Io, ModuleCycle::Answer::Temperature, ModuleCycle::Answer::Rssi})
            history.answerTaken(answer, slave);
    }
}

// The axis labels the chart shows now (overlapping ones are hidden by Qt Charts).
QSet<QString> shownLabels(HistoryChart* chart)
{
    // Collects every visible text item of the scene, not the axis labels alone, and equal texts
    // fall together. It can tell that a label is shown, but not on which axis.
    QSet<QString> labels;
    for (QGraphicsItem* item : chart->scene()->items()) {
        auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (text && text->isVisible())
            labels.insert(text->toPlainText());
    }
    return labels;
}

// Null if the chart has no horizontal axis or its first one is of another type.
QCategoryAxis* timeAxis(HistoryChart* chart)
{
    return qobject_cast<QCategoryAxis*>(chart->chart()->axes(Qt::Horizontal).value(0));
}

// Accepts 1, 2 or 5 times a power of ten, from 1 up. For 200 the power grows to 100 and 200 == 2 *
// 100 holds; 250 matches none of the three. Steps below 1 fail, apart from none that this loop
// could scale down to.
bool isRoundStep(double step)
{
    double power = 1;
    while (step >= 10 * power)
        power *= 10;
    return step == power || step == 2 * power || step == 5 * power;
}

} // namespace

// Every slot builds its own history or rig, so the tests share no samples. What they do share is
// the process: the default locale and, for a while, the file size limit.
class HistoryWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots. German writes a decimal comma, so the records' "238.3"
    // further down also shows that the CSV does not follow the locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void samplesAreThePanelsValuesWithGapsForFailures()
    {
        PollingWindow rig;
        ScriptedModule module(rig, badModule);
        rig.start();
        // Two master cycles with a failed slave cycle between them.
        QTRY_VERIFY_WITH_TIMEOUT(module.count("#pwr 15") >= 2, 10000);

        const auto& rssi = rig.samples().points(Module::Master, Trace::Rssi);
        // One point for each of the master's requests: the slave's failures between them must add
        // nothing to the master's trace.
        QCOMPARE(static_cast<int>(rssi.size()), module.count("#ssi") + 0);
        for (const float v : values(rssi))
            QCOMPARE(v, 100.0F); // the gauge's 100, not the module's 157
        for (const float v : values(rig.samples().points(Module::Master, Trace::Temperature)))
            QCOMPARE(v, -4.0F);
        // The millivolts are raw * 2440 / 1024: 512 gives 1220, and 1023 gives 2437.617, kept as
        // 2437.6.
        QCOMPARE(values(rig.samples().points(Module::Master, Trace::Channel1)).front(), 1220.0F);
        QCOMPARE(values(rig.samples().points(Module::Master, Trace::Channel3)).front(), 2437.6F);
        QCOMPARE(values(rig.samples().points(Module::Master, Trace::Input1)).front(), 1.0F);
        QCOMPARE(values(rig.samples().points(Module::Master, Trace::Input2)).front(), 0.0F);
        // The slave answered only failures: nothing to draw, and never a 0.
        for (int t = 0; t < kTraceCount; ++t)
            QVERIFY(rig.samples().points(Module::Slave, static_cast<Trace>(t)).empty());

        // Stopping ends every line.
        rig.start();
        // The second click on the button has stopped the polling. A gap as the last point keeps a
        // later start from being joined to this line.
        QVERIFY(rig.samples().points(Module::Master, Trace::Rssi).back().gap);
        QVERIFY(rig.samples().points(Module::Master, Trace::Channel2).back().gap);
    }

    void pulledModuleIsAGap()
    {
        PollingWindow rig;
        ScriptedModule module(rig, goodModule);
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(module.count("#ssi") >= 1, 5000);
        // A request that was sent may not have been answered yet, and back() below needs at least
        // one point.
        QTRY_VERIFY(!rig.samples().points(Module::Master, Trace::Rssi).empty());
        rig.backend->unplug("module");
        QTRY_VERIFY_WITH_TIMEOUT(rig.samples().points(Module::Master, Trace::Rssi).back().gap,
                                 5000);
        QVERIFY(rig.samples().points(Module::Master, Trace::Temperature).back().gap);
    }

    // Checks one recording from three sides: the texts of the button and the menu entry, the rows
    // in the file, and the samples behind the plots.
    void recordingHoldsOneRecordPerCycleAsThePanelsGotThem()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("verlauf.csv"));
        PollingWindow rig;
        ScriptedModule module(rig, goodModule);
        HistoryWindow* window = rig.openWindow();
        // Started before the polling, so that the first row is the first master cycle and the
        // second row the slave's.
        QVERIFY(rig.form->startRecording(path));
        QCOMPARE(window->findChild<QPushButton*>("b_Aufzeichnung")->text(),
                 QStringLiteral("Aufzeichnung beenden"));
        QCOMPARE(rig.form->findChild<QAction*>("Aufzeichnung1")->text(),
                 QStringLiteral("Aufzeichnung beenden"));
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.form->pollingHistory().recording().recordCount() >= 3, 10000);
        rig.form->findChild<QAction*>("Aufzeichnung1")->trigger(); // ends it
        // Read only after the recording has ended, when the count can no longer grow; the file
        // must then hold exactly as many rows.
        const qint64 written = rig.form->pollingHistory().recording().recordCount();
        QCOMPARE(window->findChild<QLabel*>("l_Aufzeichnung")->text(),
                 QStringLiteral("Keine Aufzeichnung"));

        const auto rows = readCsv(path);
        QCOMPARE(static_cast<qint64>(rows.size()), written);
        QCOMPARE(rows[0].at("module"), QStringLiteral("master"));
        QCOMPARE(rows[0].at("in2"), QStringLiteral("1"));
        // Raw 100 from goodModule: 100 * 2440 / 1024 = 238.28, written with one decimal.
        QCOMPARE(rows[0].at("ch1_mv"), QStringLiteral("238.3"));
        QCOMPARE(rows[0].at("temperature_c"), QStringLiteral("27"));
        QCOMPARE(rows[0].at("rssi_percent"), QStringLiteral("61"));
        QCOMPARE(rows[0].at("status"), QStringLiteral("ok"));
        QCOMPARE(rows[1].at("module"), QStringLiteral("slave"));
        QCOMPARE(rows[1].at("address"), QStringLiteral("1"));
        QCOMPARE(rows[1].at("ch3_raw"), QStringLiteral("6"));
        QCOMPARE(rows[1].at("power"), QStringLiteral("12"));
        // What the plots got is what the records got.
        const auto& slaveRssi = rig.samples().points(Module::Slave, Trace::Rssi);
        QCOMPARE(slaveRssi.front().value, 61.0F);
    }

    void recordFlagStartsRecordingAppendingToAFileThatExists()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nacht.csv"));
        {
            // Nothing is polled in this block, so the file holds the header alone when the first
            // window is gone.
            PollingWindow first;
            QVERIFY(first.form->startRecording(path));
        }
        const QByteArray header = ferrolink::csvHeader();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), header);
        file.close();
        PollingWindow second;
        QVERIFY(second.form->startRecording(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), header); // appended: no second header

        // A file that cannot be made: an error box, and the program goes on.
        QVERIFY(!second.form->startRecording(dir.filePath(QStringLiteral("fehlt/x.csv"))));
        QTRY_VERIFY(visibleErrorBox() != nullptr);
        visibleErrorBox()->close();
    }

    void writeErrorEndsRecordingKeepsWholeRecordsAndPollingGoesOn()
    {
#ifdef Q_OS_WIN
        QSKIP("cuts a write short with POSIX's file size limit");
#else
        // Declared before the rig, and so removed after it: the folder outlives the window that
        // writes into it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("voll.csv"));
        PollingWindow rig;
        ScriptedModule module(rig, goodModule);
        Recording& recording = rig.form->pollingHistory().recording();
        QVERIFY(rig.form->startRecording(path));
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(recording.recordCount() >= 1, 5000);

        // The file may grow by less than one more record: the next write is cut short.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // process. Only the soft limit is lowered, since a process may raise that again up to the
        // hard limit.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size() + 40);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit holds for the whole process and every file it writes. The guard lifts it even
        // when a check below leaves the test early; otherwise later tests could not write their
        // files either.
        const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &old); });

        // The polling is still running and brings the next record, whose write must fail and end
        // the recording.
        QTRY_VERIFY_WITH_TIMEOUT(!recording.isActive(), 5000);
        const qint64 whole = recording.recordCount();
        QMessageBox* box = visibleErrorBox();
        QVERIFY(box != nullptr);
        QVERIFY2(box->text().contains(QStringLiteral("voll.csv")), qPrintable(box->text()));
        // readCsv also checks that the file ends with a line end, so the part of the record that
        // still fitted must be gone and not merely left uncounted.
        QCOMPARE(static_cast<qint64>(readCsv(path).size()), whole);

        // The polling did not notice.
        const std::size_t sent = module.requests().size();
        // The box is still open at this point: requests must go on being sent behind it.
        QTRY_VERIFY(module.requests().size() > sent + 3);
        box->close();
#endif
    }

    void requestsAreTheSameWithTheWindowOpenOrClosed()
    {
        // Pass 0 polls with the window closed and pass 1 with the window open and a recording
        // running; both see the same script.
        std::vector<std::string> sequences[2];
        for (int open = 0; open < 2; ++open) {
            QTemporaryDir dir;
            PollingWindow rig;
            ScriptedModule module(rig, [](const std::string& request) {
                // Slave 1 answers, its power answer is given up, so time-outs count too.
                return request == "#rmt_#pwr" ? std::vector<std::string>{} : goodModule(request);
            });
            if (open) {
                rig.openWindow();
                QVERIFY(rig.form->startRecording(dir.filePath(QStringLiteral("r.csv"))));
            }
            rig.start();
            QTRY_VERIFY_WITH_TIMEOUT(module.requests().size() >= 30, 15000);
            sequences[open] = module.requests();
            // The wait may end with more than 30 requests, so both lists are cut to the same
            // length before they are compared.
            sequences[open].resize(30);
        }
        QCOMPARE(sequences[1], sequences[0]);
    }

    void windowFollowsPausesZoomsAndDrawsGaps()
    {
        qint64 wall = 1'700'000'000'000;
        qint64 monotonic = 0;
        // The clocks are lambdas over the two variables: wall is the time of day, monotonic the
        // time that has truly passed. Time stands still unless the test moves it.
        PollingHistory history([&] { return wall; }, [&] { return monotonic; });
        HistoryWindow window(history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.shownTo() - window.shownFrom(), 10 * 60 * 1000); // 10 min by default

        // Moves both clocks by the same amount, so the history sees time pass and no change of the
        // clock.
        const auto step = [&](qint64 ms) {
            wall += ms;
            monotonic += ms;
        };
        history.answerTaken(ModuleCycle::Answer::Rssi, masterCycle(40));
        step(1000);
        history.answerTaken(ModuleCycle::Answer::Rssi, masterCycle(50));
        step(1000);
        ModuleCycle failed = masterCycle(0);
        // A cycle without a signal strength is how a failed answer reaches the history; the 0
        // given above never becomes a sample.
        failed.rssiPercent.reset();
        history.answerTaken(ModuleCycle::Answer::Rssi, failed);
        step(1000);
        history.answerTaken(ModuleCycle::Answer::Rssi, masterCycle(60));
        step(1000);
        history.answerTaken(ModuleCycle::Answer::Rssi, masterCycle(70));
        // The samples are 40 and 50 at 0 and 1 s, a failure at 2 s, then 60 and 70 at 3 and 4 s:
        // two lines of two points each.
        window.redraw();

        HistoryChart* rssi = window.chart(0);
        QCOMPARE(rssi->pieceCount(0), 2); // master: two lines around the failure
        QCOMPARE(rssi->piecePoints(0, 0).size(), 2);
        const QList<QPointF> after = rssi->piecePoints(0, 1);
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[1].x() - after[0].x(), 1000.0);
        QCOMPARE(after[1].y(), 70.0);
        QCOMPARE(window.shownTo(), static_cast<qint64>(after[1].x()));

        // "1 min", then paused: new samples do not move the view.
        auto* range = window.findChild<QComboBox*>("cb_Zeitraum");
        // Setting the index from code does not emit activated(), which Qt keeps for the user's
        // choice, so the signal is emitted by hand.
        range->setCurrentIndex(0);
        emit range->activated(0);
        QCOMPARE(window.shownTo() - window.shownFrom(), 60 * 1000);
        auto* pause = window.findChild<QPushButton*>("b_Anhalten");
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("Weiter"));
        // Remembered before time moves on; five seconds and a new sample later, the right edge
        // must still be here.
        const qint64 pausedTo = window.shownTo();
        step(5000);
        history.answerTaken(ModuleCycle::Answer::Rssi, masterCycle(80));
        window.redraw();
        QCOMPARE(window.shownTo(), pausedTo);

        // The wheel narrows the span around the mouse.
        QWheelEvent wheel(QPointF(rssi->width() / 2.0, rssi->height() / 2.0), QPointF(), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Goes to the viewport because that is where a graphics view gets its mouse and wheel
        // events. The angle of 120 is one notch of a usual wheel.
        QApplication::sendEvent(rssi->viewport(), &wheel);
        QVERIFY(window.shownTo() - window.shownFrom() < 60 * 1000);
        QVERIFY(window.shownTo() - window.shownFrom() >= 5000);

        // Going on jumps to the newest sample, including the one that came during the pause, and
        // drops the zoomed position.
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("Anhalten"));
        QCOMPARE(window.shownTo(), history.samples().newestTime().value());

        // A click on a legend entry hides the trace, another shows it again.
        QLegendMarker* marker = rssi->chart()->legend()->markers().first();
        emit marker->clicked();
        QVERIFY(!rssi->traceVisible(0));
        emit marker->clicked();
        QVERIFY(rssi->traceVisible(0));
    }

    void timeAxisRunsOnThroughClockStepsLabelledAsTheClockRead()
    {
        constexpr qint64 kHour = 60 * 60 * 1000;
        // The axis starts at this clock time. It must go on by the time that has passed, whatever
        // the clock is set to later.
        const qint64 start = QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toMSecsSinceEpoch();
        qint64 wall = start;
        qint64 monotonic = 0;
        PollingHistory history([&] { return wall; }, [&] { return monotonic; });
        HistoryWindow window(history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* range = window.findChild<QComboBox*>("cb_Zeitraum");
        range->setCurrentIndex(0); // 1 min
        emit range->activated(0);

        struct Step
        {
            const char* what;
            qint64 by;
        };
        // Worked through: the clock steps from 12:00:30 to 11:00:30. In the second round it steps
        // from 11:01:30 to 12:01:30 of the next day, where the axis stands at 12:01:30 of the
        // first day.
        const Step steps[] = {{"set back an hour", -kHour}, {"set forward a day", 25 * kHour}};
        qint64 clockAhead = 0; // of the axis
        for (const Step& clockStep : steps) {
            // Taken from the axis and not from the clock, which differs from it after the first
            // round. Sample 30 of this round falls exactly here.
            const qint64 stepAt = history.axisNow() + 30 * 1000;
            for (int i = 0; i < 60; ++i) {
                // Only wall jumps; monotonic goes on by a second per sample. That difference is
                // what tells a clock step from time passing.
                if (i == 30)
                    wall += clockStep.by;
                history.answerTaken(ModuleCycle::Answer::Rssi, masterCycle(50 + i % 2));
                wall += 1000;
                monotonic += 1000;
            }
            window.redraw();
            QCoreApplication::processEvents();

            // One line each side of the step, in the order the samples came.
            HistoryChart* rssi = window.chart(0);
            // The span of one minute covers just the 60 samples of this round, so the step of the
            // round before is out of view and adds no piece.
            QCOMPARE(rssi->pieceCount(0), 2);
            QCOMPARE(rssi->piecePoints(0, 0).back().x(), static_cast<qreal>(stepAt - 1000));
            QCOMPARE(rssi->piecePoints(0, 1).front().x(), static_cast<qreal>(stepAt));
            QCOMPARE(window.shownTo(), stepAt + 30 * 1000);

            // Each label reads what the clock read there, on both sides of the step.
            QCategoryAxis* axis = timeAxis(rssi);
            int before = 0;
            int after = 0;
            for (const QString& label : axis->categoriesLabels()) {
                const auto at = static_cast<qint64>(axis->endValue(label));
                // Turns the axis position into the clock's reading: the sum of the earlier steps,
                // plus this one from stepAt on.
                const qint64 read = at + clockAhead + (at < stepAt ? 0 : clockStep.by);
                QCOMPARE(label,
                         QDateTime::fromMSecsSinceEpoch(read).toString(QStringLiteral("HH:mm:ss")));
                ++(at < stepAt ? before : after);
            }
            QVERIFY2(before >= 2 && after >= 2, clockStep.what);
            // Afterwards -1 h, then -1 + 25 = 24 h.
            clockAhead += clockStep.by;
        }
        // Nothing was aged out by the day's step.
        QCOMPARE(history.samples().oldestTime(), start);
    }

    void plotAreasAreTallAndAlignedWithRoundTicksAllShownInDistinctColours()
    {
        qint64 wall = QDateTime(QDate(2026, 12, 16), QTime(9, 0)).toMSecsSinceEpoch();
        // Both clocks read the same variable, so they cannot drift apart and no clock step arises.
        PollingHistory history([&] { return wall; }, [&] { return wall; });
        fillTenMinutes(history, wall);
        HistoryWindow window(history); // at its first size
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.redraw();
        // Lets the charts lay out their axes; the plot areas and the visible labels are read only
        // after that.
        QCoreApplication::processEvents();

        const QRectF first = window.chart(0)->plotArea();
        for (int c = 0; c < 4; ++c) {
            HistoryChart* chart = window.chart(c);
            const QRectF area = chart->plotArea();
            QVERIFY2(area.height() >= 120, qPrintable(QString::number(area.height())));
            // One time above the other: same left and right edges in the window.
            const QPointF topLeft = chart->mapTo(&window, area.topLeft().toPoint());
            const QPointF topRight = chart->mapTo(&window, area.topRight().toPoint());
            QCOMPARE(topLeft.x(), window.chart(0)->mapTo(&window, first.topLeft().toPoint()).x());
            QCOMPARE(topRight.x(), window.chart(0)->mapTo(&window, first.topRight().toPoint()).x());

            // Two traces in the same colour would fall together in the set and leave it smaller
            // than the number of traces.
            QSet<QRgb> colours;
            for (int t = 0; t < chart->traceCount(); ++t)
                colours.insert(chart->traceColor(t).rgb());
            QCOMPARE(colours.size(), chart->traceCount());

            const QSet<QString> shown = shownLabels(chart);
            QAbstractAxis* valueAxis = chart->chart()->axes(Qt::Vertical)[0];
            auto* values = qobject_cast<QValueAxis*>(valueAxis);
            // QCategoryAxis derives from QValueAxis, so the first cast alone would also let
            // category axes in, which have labels of their own instead of numeric ticks.
            if (values && !qobject_cast<QCategoryAxis*>(valueAxis)) {
                QCOMPARE(values->tickType(), QValueAxis::TicksDynamic);
                QVERIFY2(isRoundStep(values->tickInterval()),
                         qPrintable(QString::number(values->tickInterval())));
                // Walks the multiples of the interval inside the range: from a minimum of 3 with
                // an interval of 20, the first is ceil(3 / 20) * 20 = 20. The interval is a whole
                // number by now, so adding it up stays exact.
                int ticks = 0;
                for (double v =
                         std::ceil(values->min() / values->tickInterval()) * values->tickInterval();
                     v <= values->max(); v += values->tickInterval(), ++ticks)
                    QVERIFY2(shown.contains(QString::number(v)), qPrintable(QString::number(v)));
                QVERIFY(ticks >= 3);
            }
            QCategoryAxis* time = timeAxis(chart);
            const QStringList labels = time->categoriesLabels();
            QVERIFY(labels.size() >= 4);
            // The distance between the first two labels in milliseconds; the size check above
            // makes sure that both are there.
            const qint64 step =
                static_cast<qint64>(time->endValue(labels[1]) - time->endValue(labels[0]));
            for (const QString& label : labels) {
                QVERIFY2(shown.contains(label), qPrintable(label));
                const QTime read = QTime::fromString(label, QStringLiteral("HH:mm"));
                // Round means a multiple of the step counted from midnight. With a step of 2 min,
                // 09:04 is 32,640,000 ms, which is 272 * 120,000; 09:05 would fail.
                QVERIFY2(read.isValid() && read.msecsSinceStartOfDay() % step == 0,
                         qPrintable(label));
            }
        }
    }

    void linePiecesThatScrollOutAreFreed()
    {
        qint64 wall = QDateTime(QDate(2026, 12, 16), QTime(9, 0)).toMSecsSinceEpoch();
        PollingHistory history([&] { return wall; }, [&] { return wall; });
        // The slave fails every ninth second, the master every other one.
        for (int i = 0; i < 600; ++i, wall += 1000) {
            ModuleCycle master = masterCycle(70);
            // The master has a value only at odd i, so each of its points stands alone between two
            // gaps.
            if (i % 2 == 0)
                master.rssiPercent.reset();
            history.answerTaken(ModuleCycle::Answer::Rssi, master);
            ModuleCycle slave = masterCycle(60);
            slave.module = Module::Slave;
            slave.address = 1;
            if (i % 9 == 0)
                slave.rssiPercent.reset();
            history.answerTaken(ModuleCycle::Answer::Rssi, slave);
        }
        HistoryWindow window(history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.redraw();
        HistoryChart* rssi = window.chart(0);
        // A gap at every ninth of 600 seconds cuts the slave's trace into 67 pieces, all of them
        // inside the default ten minutes.
        QVERIFY(rssi->pieceCount(1) > 60);
        auto* range = window.findChild<QComboBox*>("cb_Zeitraum");
        range->setCurrentIndex(0); // 1 min: seven or eight pieces
        emit range->activated(0);
        QVERIFY(rssi->pieceCount(1) <= 8);
        // A point alone between gaps draws no line and takes no piece: the master keeps only
        // the one for its legend entry, the slave the pieces it shows, and none is left over.
        QCOMPARE(rssi->pieceCount(0), 0);
        QCOMPARE(rssi->chart()->series().size(), 1 + rssi->pieceCount(1));
    }

    void masterWithoutInputsKeepsTheInputLinesAsThePanelButNotInTheRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kein.csv"));
        PollingWindow rig;
        // Counts the master's "#prt" over the whole test. Only the first gets inputs and channels;
        // the count never starts again, so a restart of the polling still gets "kein Modul".
        int masterAnswers = 0;
        ScriptedModule module(rig, [&](const std::string& request) {
            if (request == "#prt")
                return std::vector<std::string>{++masterAnswers == 1 ? "Modul 0: 1,0,512,0,1023"
                                                                     : "kein Modul"};
            return goodModule(request);
        });
        QVERIFY(rig.form->startRecording(path));
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(module.count("#pwr 15") >= 3, 15000);

        // The panel keeps the inputs' colours and blanks the channels; so does the chart.
        QCOMPARE(rig.form->findChild<CircleShape*>("s_MasterDi1")->fillColor(), QColor(0, 255, 0));
        const std::vector<float> in1 = values(rig.samples().points(Module::Master, Trace::Input1));
        const std::vector<float> in2 = values(rig.samples().points(Module::Master, Trace::Input2));
        QVERIFY(in1.size() >= 3);
        // Every later cycle repeats the kept state as a new point and none is a gap, which would
        // be NaN and unequal to 1.
        QCOMPARE(in1, std::vector<float>(in1.size(), 1.0F));
        QCOMPARE(in2, std::vector<float>(in1.size(), 0.0F));
        const std::vector<float> ch1 =
            values(rig.samples().points(Module::Master, Trace::Channel1));
        // One value and one gap: further failures in a row add no more gaps.
        QCOMPARE(ch1.size(), std::size_t{2});
        QCOMPARE(ch1[0], 1220.0F);
        QVERIFY(std::isnan(ch1[1]));

        // The recording is still running, so the file has to consist of whole rows even while it
        // is being written.
        const auto rows = readCsv(path);
        QVERIFY(rows.size() >= 3);
        QCOMPARE(rows[0].at("in1"), QStringLiteral("1"));
        // Row 0 is the good cycle. The slave's rows keep their own inputs and are passed over.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            if (rows[r].at("module") == QStringLiteral("master")) {
                QCOMPARE(rows[r].at("in1"), QString());
                QCOMPARE(rows[r].at("in2"), QString());
                QCOMPARE(rows[r].at("ch1_mv"), QString());
            }
        }

        // Stopping blanks the panel: a later answer without inputs draws none.
        rig.start();
        // This click stopped the polling, so the input line, unbroken until now, ends in a gap.
        QVERIFY(std::isnan(values(rig.samples().points(Module::Master, Trace::Input1)).back()));
        const std::size_t stopped = rig.samples().points(Module::Master, Trace::Input1).size();
        rig.start();
        QTRY_VERIFY_WITH_TIMEOUT(module.count("#pwr 15") >= 5, 15000);
        // After the restart the panel has no input state to keep, so the two further master cycles
        // must add neither values nor gaps.
        QCOMPARE(rig.samples().points(Module::Master, Trace::Input1).size(), stopped);
    }

    void digitalInputsAreDrawnAsSteps()
    {
        qint64 wall = 1'700'000'000'000;
        PollingHistory history([&] { return wall; }, [&] { return wall; });
        HistoryWindow window(history);
        // One cycle used for both answers; only input 1 changes, from on to off a second later.
        ModuleCycle cycle = masterCycle(50);
        for (const bool in : {true, false}) {
            cycle.input[0] = in;
            cycle.raw[0] = cycle.raw[1] = cycle.raw[2] = 0;
            history.answerTaken(ModuleCycle::Answer::Io, cycle);
            wall += 1000;
        }
        window.show();
        window.redraw();
        // Two samples give three points: on at 0 s, on at 1 s, off at 1 s. The middle one keeps
        // the line level up to the edge; without it the line would slope.
        const QList<QPointF> steps = window.chart(3)->piecePoints(0, 0);
        QCOMPARE(steps.size(), 3);
        QCOMPARE(steps[1], QPointF(steps[2].x(), 1.0)); // holds 1 until it falls
        QCOMPARE(steps[2].y(), 0.0);
    }

    void screenshotOfTheWindow()
    {
        qint64 wall = QDateTime(QDate(2026, 12, 16), QTime(9, 0)).toMSecsSinceEpoch();
        PollingHistory history([&] { return wall; }, [&] { return wall; });
        HistoryWindow window(history);
        fillTenMinutes(history, wall);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.redraw();
        QCoreApplication::processEvents(); // the charts lay their axes out
        const QImage image = window.grab().toImage();
        // SCREENSHOT_PATH has to be defined as a string literal when this is compiled.
        QVERIFY(image.save(QStringLiteral(SCREENSHOT_PATH)));
        QSet<QRgb> colours;
        // Every third pixel in both directions is enough to tell drawn charts from an empty
        // window.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 20, "the charts draw something");
        // The pieces are i = 0 to 159, 218 to 536 and 595 to 599, between the outages made by
        // fillTenMinutes.
        QCOMPARE(window.chart(0)->pieceCount(1), 3); // the slave fades out twice in 10 min
    }

private:
    // Goes through all top-level widgets, since the test holds no pointer to the box. Hidden boxes
    // and those with another icon are passed over; null means that no error is on show, so callers
    // check before they use it.
    static QMessageBox* visibleErrorBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible() && box->icon() == QMessageBox::Critical)
                return box;
        }
        return nullptr;
    }
};

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in this source file, so its moc output has to be included below.
QTEST_MAIN(HistoryWindowTest)
#include "historywindow_test.moc"
