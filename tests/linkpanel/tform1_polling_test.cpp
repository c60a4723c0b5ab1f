/*
 * Drives the main window against a fake bound module and checks which command texts go out and
 * what the panel shows for the answers. Each test case builds its own PollingRig, operates
 * controls, and reads the requests back from the backend's write log for the path "module". Where
 * a test plays the module, it waits for a request to appear before it queues the answer, because
 * the sequencer works step by step. Steps that must happen are awaited with the QTRY macros;
 * silence is checked by waiting 350 ms and looking at the requests again.
 */
#include "circleshape.h"
#include "formrig.h"
#include "updownarrows.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Skips the report id in byte 0 and reads up to the first zero byte, so a report needs a zero
// after its text. Id 1, "#prt" and 60 zeros give "#prt".
std::vector<std::string> texts(const std::vector<std::vector<std::uint8_t>>& reports)
{
    std::vector<std::string> result;
    for (const auto& r : reports)
        result.emplace_back(reinterpret_cast<const char*>(r.data()) + 1);
    return result;
}

// The polling controls of the window over one bound module.
struct PollingRig : Rig
{
    PollingRig() : Rig({device("module")})
    {
        // A widget has the keyboard focus only in an active window, and the test of the console
        // page checks hasFocus().
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        tabs()->setCurrentIndex(0);
    }
    // Both the object name and the type must match, otherwise the result is null. The helpers
    // below dereference it unchecked, so a renamed control ends the test run with a crash.
    template <typename T> T* get(const char* name) const { return form->findChild<T*>(name); }
    QTabWidget* tabs() const { return get<QTabWidget>("PageControl1"); }
    QString text(const char* label) const { return get<QLabel>(label)->text(); }
    QString startCaption() const { return get<QPushButton>("b_Start")->text(); }
    // Requests sent since binding (clock and date left out).
    std::vector<std::string> requests() const
    {
        // The log must already hold the clock and date writes, since the copy starts at the third
        // entry.
        std::vector<std::string> all = texts(backend->writes("module"));
        return {all.begin() + 2, all.end()};
    }
    std::string lastRequest() const
    {
        // The empty string for "nothing sent yet" lets QTRY_COMPARE keep waiting instead of
        // calling back() on an empty vector.
        const std::vector<std::string> all = requests();
        return all.empty() ? std::string() : all.back();
    }
    // The line end is what makes this a finished answer; text queued without it is left alone by
    // the busy sequencer.
    void answer(const std::string& line) { backend->queueInput("module", input(line + "\r\n")); }
    void clickArrow(const char* which)
    {
        QTest::mouseClick(get<UpDownArrows>("ud_SlaveAdress")->findChild<QToolButton*>(which),
                          Qt::LeftButton);
    }
    void trigger(const char* item) { get<QAction>(item)->trigger(); }
};

} // namespace

class TForm1PollingTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The expected voltages have a decimal comma, such as "1220,0 mV",
    // so the locale may not depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void automatikPageStartsBlankAndSilent()
    {
        PollingRig rig;
        for (const char* field :
             {"l_MasterAD1", "l_MasterAD2", "l_MasterAD3", "l_MasterTemp", "l_SlaveAD1",
              "l_SlaveAD2", "l_SlaveAD3", "l_SlaveTemp", "l_SlavePower"})
            QCOMPARE(rig.text(field), QStringLiteral(" - "));
        // These starting values return in the requests of a first cycle: "#pwr 15" and the leading
        // 1 of "#prt 1,1,1".
        QCOMPARE(rig.text("l_MasterPower"), QStringLiteral("15"));
        QCOMPARE(rig.text("l_SlaveAdress"), QStringLiteral("1"));
        QCOMPARE(rig.get<QProgressBar>("g_MasterRSSI")->value(), 0);
        QCOMPARE(rig.get<QProgressBar>("g_SlaveRSSI")->value(), 0);
        // The unlit circles are compared with the form's own button colour, because that colour
        // depends on the style and palette in use.
        const QColor face = rig.form->palette().color(QPalette::Button);
        for (const char* shape : {"s_MasterDi1", "s_MasterDi2", "s_SlaveDi1", "s_SlaveDi2"})
            QCOMPARE(rig.get<CircleShape>(shape)->fillColor(), face);
        QCOMPARE(rig.startCaption(), QStringLiteral("Start"));
        // Silence cannot be awaited with a QTRY macro, so the event loop runs for a fixed time in
        // which a running timer could send.
        QTest::qWait(350);
        QVERIFY(rig.requests().empty());
    }

    void startPollsTheMasterAndFillsItsPanel()
    {
        PollingRig rig;
        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        QCOMPARE(rig.startCaption(), QStringLiteral("Stop"));
        QTRY_COMPARE(rig.requests(), std::vector<std::string>{"#prt"});
        // After the module number come two digital inputs and three analog values: 1 and 0 turn
        // the circles green and red, and 0, 512 and 1023 go to the three AD labels.
        rig.answer("Modul 0: 1,0,512,0,1023");
        // The expected texts fit a step of 2440/1024 mV: 512 steps are 1220,0 mV and 1023 steps
        // are 2437,6 mV.
        QTRY_COMPARE(rig.text("l_MasterAD1"), QStringLiteral("1220,0 mV\n(0x200)"));
        QCOMPARE(rig.text("l_MasterAD3"), QStringLiteral("2437,6 mV\n(0x3FF)"));
        QCOMPARE(rig.get<CircleShape>("s_MasterDi1")->fillColor(), QColor(0, 255, 0));
        QCOMPARE(rig.get<CircleShape>("s_MasterDi2")->fillColor(), QColor(255, 0, 0));
        QTRY_COMPARE(rig.lastRequest(), std::string("#tem"));
        // The literal is split because C is a hex digit and would otherwise be read as part of the
        // \xb0 escape. The module's single byte B0 has to arrive in the label as a Unicode degree
        // sign.
        rig.answer("Chip-Temperatur: 31 \xb0"
                   "C");
        QTRY_COMPARE(rig.text("l_MasterTemp"), QString::fromUtf8("31 °C"));
        QTRY_COMPARE(rig.lastRequest(), std::string("#ssi"));
        rig.answer("RSSI -70 dBm (157%)");
        // The answer says 157 %, and the bar has to stop at 100.
        QTRY_COMPARE(rig.get<QProgressBar>("g_MasterRSSI")->value(), 100);
        // No answer is queued for the power command, yet the slave's request has to follow it.
        QTRY_COMPARE(rig.lastRequest(), std::string("#pwr 15"));
        QTRY_COMPARE(rig.lastRequest(), std::string("#prt 1,1,1"));

        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        QCOMPARE(rig.startCaption(), QStringLiteral("Start"));
        QCOMPARE(rig.text("l_MasterAD1"), QStringLiteral(" - "));
        // Counted after the stop, so that only requests sent later make the comparison fail.
        const std::size_t sent = rig.requests().size();
        QTest::qWait(350);
        QCOMPARE(rig.requests().size(), sent);
    }

    void addressArrowStartsASlaveCycleForTheNewAddress()
    {
        PollingRig rig;
        // One step up from address 1. The arrow alone starts the polling, and the first request is
        // the slave's, without the master's "#prt" before it.
        rig.clickArrow("up");
        QCOMPARE(rig.text("l_SlaveAdress"), QStringLiteral("2"));
        QCOMPARE(rig.startCaption(), QStringLiteral("Stop"));
        QTRY_COMPARE(rig.requests(), std::vector<std::string>{"#prt 2,1,1"});
    }

    void slaveOutputClickWhilePollingResendsTheOutputsAtOnce()
    {
        PollingRig rig;
        rig.clickArrow("up");
        // Waits for "#prt 2,1,1" to be out, so that the click falls into a running cycle and the
        // changed request must be a second one.
        QTRY_COMPARE(rig.requests().size(), std::size_t{1});
        // The click clears the box, which turns the last number of the request from 1 to 0.
        rig.get<QCheckBox>("cb_SlaveDo2")->click();
        QTRY_COMPARE(rig.lastRequest(), std::string("#prt 2,1,0"));
    }

    void masterOutputAndSlowRefreshItemsChangeNothingElse()
    {
        PollingRig rig;
        // With the sequencer's timer running, so that a state they set would send.
        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        // The second click ends the polling but leaves Timer2 running, which the next line makes
        // sure of. Without it the silence at the end would prove nothing.
        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        QVERIFY(rig.form->findChild<QTimer*>("Timer2")->isActive());
        rig.get<QCheckBox>("cb_MasterDo1")->click();
        rig.trigger("N31");
        QVERIFY(rig.get<QAction>("N31")->isChecked());
        // The two items exclude each other: checking this one has to uncheck N31.
        rig.trigger("N21");
        QVERIFY(rig.get<QAction>("N21")->isChecked());
        QVERIFY(!rig.get<QAction>("N31")->isChecked());
        rig.trigger("N21");
        QVERIFY2(rig.get<QAction>("N21")->isChecked(), "clicking the checked item keeps it");
        QTest::qWait(350);
        QVERIFY(rig.requests().empty());
        QCOMPARE(rig.startCaption(), QStringLiteral("Start"));
    }

    void halfSecondItemStartsASlaveCycleWhenIdleAndTheTimerRuns()
    {
        PollingRig rig;
        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        const std::size_t sent = rig.requests().size();
        // Unlike N21 and N31 in the test above, this item makes the running timer send a slave
        // request, while the caption stays "Start".
        rig.trigger("N11");
        QCOMPARE(rig.startCaption(), QStringLiteral("Start"));
        QTRY_COMPARE(rig.requests().size(), sent + 1);
        QCOMPARE(rig.lastRequest(), std::string("#prt 1,1,1"));
    }

    void trackBarShowsItsLevelAndGoesOutWithTheNextMasterCycle()
    {
        PollingRig rig;
        // The label follows at once, but the level is sent only as the fourth request of the
        // master cycle, after "#prt", "#tem" and "#ssi". That is why the test has to play through
        // three answers first.
        rig.get<QSlider>("tb_MasterPower")->setValue(7);
        QCOMPARE(rig.text("l_MasterPower"), QStringLiteral("7"));
        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        QTRY_COMPARE(rig.lastRequest(), std::string("#prt"));
        rig.answer("Modul 0: 0,0,0,0,0");
        QTRY_COMPARE(rig.lastRequest(), std::string("#tem"));
        rig.answer("Chip-Temperatur: 30 C");
        QTRY_COMPARE(rig.lastRequest(), std::string("#ssi"));
        rig.answer("RSSI (50%)");
        QTRY_COMPARE(rig.lastRequest(), std::string("#pwr 7"));
    }

    void readErrorWhilePollingEndsLikeAnUnplugAndPollingGoesOnOnceTheModuleIsBack()
    {
        PollingRig rig;
        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        QTRY_COMPARE(rig.requests().size(), std::size_t{1});
        rig.answer("Modul 0: 1,1,1,1,1");
        QTRY_COMPARE(rig.text("l_MasterAD2"), QStringLiteral("2,4 mV\n(0x001)"));

        // The fake's reads now return -1 although the device is still listed. The panel goes
        // blank, but the caption stays "Stop" because the polling is only interrupted.
        rig.backend->failReads("module");
        QTRY_COMPARE(rig.status(), QStringLiteral("Device entfernt"));
        QTRY_COMPARE(rig.text("l_MasterAD2"), QStringLiteral(" - "));
        QCOMPARE(rig.startCaption(), QStringLiteral("Stop"));

        rig.backend->unplug("module");
        // Plugging the same path again creates a fresh state with an empty write log, so index 0
        // below is the first write of the new binding.
        rig.backend->plug(device("module"));
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        // Clock and date, then the requests of the polling that was running.
        QTRY_VERIFY(rig.requests().size() >= 2);
        // Takes the whole log, since requests() would cut off the very clock and date entries
        // checked here.
        const std::vector<std::string> all = texts(rig.backend->writes("module"));
        QCOMPARE(all[0], std::string("#clk 00:00"));
        QCOMPARE(all[1], std::string("#dat 05.01.00"));
    }

    void pageChangeOnlyStopsTheSequencer()
    {
        PollingRig rig;
        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        QTRY_COMPARE(rig.requests().size(), std::size_t{1});
        rig.answer("Modul 0: 1,1,1,1,1");
        // The second request shows that the sequencer was advancing before the page change, so the
        // silence afterwards is the effect of the change.
        QTRY_COMPARE(rig.requests().size(), std::size_t{2});
        // Switching pages without moving the focus into the console page.
        rig.get<QPushButton>("b_Exit")->setFocus();
        rig.tabs()->setCurrentIndex(1);
        const std::size_t sent = rig.requests().size();
        QTest::qWait(350);
        QCOMPARE(rig.requests().size(), sent);
        // Caption and measured values stay, in contrast to the next test, where the focus enters
        // the console page and both are reset.
        QCOMPARE(rig.startCaption(), QStringLiteral("Stop"));
        QVERIFY(rig.text("l_MasterAD1") != QStringLiteral(" - "));
    }

    void focusEnteringTheConsolePageStopsEverything()
    {
        PollingRig rig;
        QTest::mouseClick(rig.get<QPushButton>("b_Start"), Qt::LeftButton);
        QTRY_COMPARE(rig.requests().size(), std::size_t{1});
        rig.answer("Modul 0: 1,1,1,1,1");
        QTRY_COMPARE(rig.text("l_MasterAD2"), QStringLiteral("2,4 mV\n(0x001)"));
        // Puts the focus on the page about to be hidden, so that the page change moves it on into
        // the console page, to Edit1.
        rig.get<QCheckBox>("cb_SlaveDo1")->setFocus();
        // A line without end, which the busy sequencer leaves alone: handed over to the ring
        // before the page is entered, shown by the pump afterwards unless the entry drops it.
        const int read = rig.backend->reportsRead("module");
        rig.backend->queueInput("module", input("spontaneous text"));
        QTRY_COMPARE(rig.backend->reportsRead("module"), read + 1);
        // A taken report may not have been handed over yet; a further read begun proves that it
        // was. Otherwise the page could be entered before the text is in the ring, and the test
        // would miss whether the entry drops it.
        QTRY_VERIFY(rig.backend->readsSinceLastReport("module") > 0);
        rig.tabs()->setCurrentIndex(1);
        QTRY_VERIFY(rig.get<QLineEdit>("Edit1")->hasFocus());
        QCOMPARE(rig.startCaption(), QStringLiteral("Start"));
        QCOMPARE(rig.text("l_MasterAD2"), QStringLiteral(" - "));
        QVERIFY(!rig.form->findChild<QTimer*>("Timer2")->isActive());
        const std::size_t sent = rig.requests().size();
        QTest::qWait(350);
        QCOMPARE(rig.requests().size(), sent);
        // The event loop has run for 350 ms by now, so text still in the ring would have been
        // shown.
        QVERIFY(rig.memoLines().isEmpty());
    }
};

QTEST_MAIN(TForm1PollingTest)
#include "tform1_polling_test.moc"
