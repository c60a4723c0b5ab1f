/*
 * Runs the main window against a fake HID backend and checks how modules are found, bound, written
 * to, read from and lost. Each test builds its own Rig, so no state passes from one to the next:
 * the device list goes in at construction, further changes come through plug, unplug, queued input
 * or injected errors. Results are read back from the status line, the console lines and the
 * reports the backend recorded. Status and writes after a plug or unplug are compared at once,
 * while console input and failures of a bound module arrive through the event loop and are
 * therefore awaited with the QTRY macros.
 */
#include "formrig.h"
#include "masterlock.h"
#include "tform2.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

// Qt Test runs the private slots as tests; a slot whose name ends in _data runs before its
// namesake and supplies the rows that QFETCH reads, so the column names and types in both must
// agree.
class TForm1BindingTest : public QObject
{
    Q_OBJECT

private slots:
    void startsOnTheManuellPageWithCaptionAndStatus()
    {
        Rig rig({});
        QCOMPARE(rig.form->windowTitle(), QStringLiteral("USB - Linkpanel V1.15"));
        QCOMPARE(rig.form->findChild<QTabWidget*>("PageControl1")->currentIndex(), 1);
        auto* edit = rig.form->findChild<QLineEdit*>("Edit1");
        QCOMPARE(edit->text(), QStringLiteral("Bitte Befehl eingeben..."));
        // hasFocus() is true only while the window is the active one, which a test session may not
        // grant; focusWidget() names the child that would get the focus then.
        QVERIFY(edit->hasFocus() || rig.form->focusWidget() == edit);
        QCOMPARE(rig.status(), QStringLiteral("Device nicht gefunden!"));
        // A click on the status line with no module present must leave its text as it is.
        QTest::mouseClick(rig.form->findChild<QLabel*>("StaticText1"), Qt::LeftButton);
        QCOMPARE(rig.status(), QStringLiteral("Device nicht gefunden!"));
    }

    void everyLabelShowsItsWholeText()
    {
        Rig rig({});
        for (QLabel* label : rig.form->findChildren<QLabel*>()) {
            // With flags of 0 the metrics honour line breaks, so the needed height of a label with
            // several lines covers them all.
            const QSize needed = QFontMetrics(label->font()).size(0, label->text());
            QVERIFY2(label->contentsRect().width() >= needed.width() &&
                         label->contentsRect().height() >= needed.height(),
                     qPrintable(label->objectName()));
        }
    }

    // Three devices are listed: one of another vendor, one of the right vendor with another
    // product number, and the module. Vendor and product must both match before a device is opened
    // or written to.
    void bindingSendsClockThenDateToTheModuleOnly()
    {
        Rig rig({device("keyboard", 0x046D, 0xC31C), device("other", kVendor, 0x1234),
                 device("module")});
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        // The order matters as well as the content: clock first, then date as day.month.year, so 5
        // January 2000 at midnight gives 00:00 and 05.01.00.
        QCOMPARE(rig.backend->writes("module"),
                 (std::vector<std::vector<std::uint8_t>>{report("#clk 00:00"),
                                                         report("#dat 05.01.00")}));
        QVERIFY(rig.backend->writes("other").empty());
        QCOMPARE(rig.backend->openConnections("other"), 0);
        QCOMPARE(rig.backend->openConnections("keyboard"), 0);
    }

    // A report holds one byte less of text than its length. With 9 bytes, eight characters are
    // left and "#clk 09:05" becomes "#clk 09:"; 57 and 80 bytes take the whole command.
    void commandReportFollowsTheDevicesReportLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("sent");
        QTest::newRow("nine bytes cut the clock command") << 9 << "#clk 09:";
        QTest::newRow("usual length") << 57 << "#clk 09:05";
        QTest::newRow("longer than the usual buffer") << 80 << "#clk 09:05";
    }
    void commandReportFollowsTheDevicesReportLength()
    {
        QFETCH(int, length);
        QFETCH(QString, sent);
        Rig rig({device("module", kVendor, kProduct, length)},
                QDateTime(QDate(2024, 3, 1), QTime(9, 5)));
        const auto writes = rig.backend->writes("module");
        QCOMPARE(writes.size(), std::size_t{2});
        QCOMPARE(writes[0], report(sent.toStdString(), static_cast<std::size_t>(length)));
        // The date is cut by the same rule: 9 bytes leave "#dat 01.", while for the longer lengths
        // substr returns all 13 characters.
        QCOMPARE(
            writes[1],
            report(std::string("#dat 01.03.24").substr(0, static_cast<std::size_t>(length) - 1),
                   static_cast<std::size_t>(length)));
    }

    // A text of 56 characters is the longest accepted; with 57 the command is refused as a whole,
    // not cut. An empty text is valid and still sends a report.
    void sendCommandChecksDeviceAndLength()
    {
        Rig rig({device("module")});
        const std::string text56(56, 'a');
        QVERIFY(rig.form->SendCommand(text56));
        QVERIFY(!rig.form->SendCommand(text56 + "a"));
        QVERIFY(rig.form->SendCommand(""));
        const auto writes = rig.backend->writes("module");
        // Two reports from binding plus the two accepted commands make four; a fifth would mean
        // that the refused text had been sent.
        QCOMPARE(writes.size(), std::size_t{4});
        QCOMPARE(writes[2], report(text56));
        QCOMPARE(writes[3], report(""));

        // From here the backend fails writes, and SendCommand has to pass that on as false.
        rig.backend->setWriteError("module", EIO);
        QVERIFY(!rig.form->SendCommand("#prt"));

        Rig unbound({});
        QVERIFY(!unbound.form->SendCommand("#prt"));
    }

    // Both modules get clock and date when bound, but commands go only to the one bound last, here
    // "second". Reading is not limited in this way: input from either lands in the same console.
    void twoModulesBothFeedTheConsoleAndTheLastIsActive()
    {
        Rig rig({device("first"), device("second")});
        QCOMPARE(rig.backend->writes("first").size(), std::size_t{2});
        QCOMPARE(rig.backend->writes("second").size(), std::size_t{2});
        QVERIFY(rig.form->SendCommand("#prt"));
        QCOMPARE(rig.backend->writes("second").back(), report("#prt"));
        QCOMPARE(rig.backend->writes("first").size(), std::size_t{2});

        rig.backend->queueInput("first", input("from first\r\n"));
        // Waiting for the first line before queueing the second fixes their order in the console,
        // as the two modules are separate sources.
        QTRY_COMPARE(rig.memoLines(), QStringList{"from first"});
        rig.backend->queueInput("second", input("from second\r\n"));
        QTRY_COMPARE(rig.memoLines(), (QStringList{"from first", "from second"}));
    }

    void unplugAndReplugOfTheModule()
    {
        Rig rig({device("module")});
        rig.backend->queueInput("module", input("hello\r"));
        QTRY_COMPARE(rig.memoLines(), QStringList{"hello"});

        rig.backend->unplug("module");
        QCOMPARE(rig.status(), QStringLiteral("Device entfernt"));
        // Losing the module also empties the console, so lines of the old connection do not mix
        // with those of the next.
        QVERIFY(rig.memoLines().isEmpty());
        QVERIFY(!rig.form->SendCommand("#prt"));

        rig.backend->plug(device("module"));
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        // Exactly two reports are expected although the first binding sent two as well: the
        // backend's record starts anew with the device plugged in again.
        QCOMPARE(rig.backend->writes("module"),
                 (std::vector<std::vector<std::uint8_t>>{report("#clk 00:00"),
                                                         report("#dat 05.01.00")}));
        QVERIFY(rig.form->SendCommand("#prt"));
    }

    // Removing any listed device makes the window bind again, even if the module itself stayed.
    // That clears the console and sends clock and date a second time, so the module's count goes
    // from two to four and index 2 is the second clock command.
    void unplugOfAnotherDeviceRebindsTheModule()
    {
        Rig rig({device("mouse", 0x046D, 0xC077), device("module")});
        rig.backend->queueInput("module", input("hello\r"));
        QTRY_COMPARE(rig.memoLines(), QStringList{"hello"});
        rig.backend->unplug("mouse");
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QVERIFY(rig.memoLines().isEmpty());
        QCOMPARE(rig.backend->writes("module").size(), std::size_t{4});
        QCOMPARE(rig.backend->writes("module")[2], report("#clk 00:00"));
    }

    // Unlike a removal, an arrival leaves an existing binding alone: the count stays at the two
    // reports of the first binding.
    void anotherDeviceArrivingKeepsTheBindingWithoutClockOrDate()
    {
        Rig rig({device("module")});
        rig.backend->plug(device("mouse", 0x046D, 0xC077));
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QCOMPARE(rig.backend->writes("module").size(), std::size_t{2});
        QVERIFY(rig.form->SendCommand("#prt"));
    }

    void moduleThatCannotBeOpenedIsBoundButSilent()
    {
        // The third argument maps a device path to the error its opening fails with. The status
        // still reads as found, because the module is listed, but no command can get through.
        Rig rig({device("module")}, QDateTime(QDate(2000, 1, 5), QTime(0, 0)),
                {{"module", EACCES}});
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QVERIFY(!rig.form->SendCommand("#prt"));
        QVERIFY(rig.backend->writes("module").empty());
    }

    void aModuleItCannotHaveIsSaidInTheStatusLine_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::newRow("in use by another program")
            << true << "Device belegt"
            << "Modul wird von einem anderen Programm benutzt";
        QTest::newRow("not to be locked")
            << false << "Sperre fehlgeschlagen"
            << QStringLiteral("Modul kann nicht gesperrt werden: %1").arg(strerror(ENODEV));
    }

    // Each row makes the module unavailable in its own way: the first through a lock the test
    // itself holds, the second through a node that cannot be locked. Either way the module must be
    // neither opened nor written to.
    void aModuleItCannotHaveIsSaidInTheStatusLine()
    {
        QFETCH(bool, held);
        QFETCH(QString, status);
        QFETCH(QString, detail);
#ifdef Q_OS_WIN
        // Windows locks a module with a named mutex, which a file in the device's place does
        // not keep from being taken.
        if (!held)
            QSKIP("a plain file does not keep Windows' lock from being taken");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto simulated = [&dir](const char* name) {
            return std::string(kSimulatorPathPrefix) + dir.filePath(name).toStdString();
        };
        int error = 0;
        // The lock has to live until the end of the test, as it stands for the other program; the
        // same goes for the one taken on the third module below.
        const auto lock = MasterLock::take(simulated("ferrolink-sim"), error);
        QVERIFY(lock);
        // A plain file where the module's node should be cannot be locked.
        QFile notANode(dir.filePath("hidraw0"));
        // Opening for writing creates the file, so the path exists when the window tries to lock
        // it.
        QVERIFY(notANode.open(QIODevice::WriteOnly));
        const std::string path =
            held ? simulated("ferrolink-sim") : notANode.fileName().toStdString();

        // The window starts without devices so that sharing is switched on before the first module
        // appears.
        Rig rig({});
        rig.backend->setShared(true);
        rig.backend->plug(device(path));
        QCOMPARE(rig.status(), status);
        auto* label = rig.form->findChild<QLabel*>("StaticText1");
        QCOMPARE(label->toolTip(), detail);
        // The status texts here must fit the label's width, since the longer explanation is only
        // in the tooltip.
        QVERIFY(label->contentsRect().width() >=
                QFontMetrics(label->font()).horizontalAdvance(status));
        QCOMPARE(rig.backend->openConnections(path), 0);
        QVERIFY(rig.backend->writes(path).empty());

        // A module that can be had is found as ever; the others go unmentioned while it is bound.
        rig.backend->plug(device(simulated("ferrolink-sim-2")));
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QCOMPARE(label->toolTip(), QString());
        const auto third = MasterLock::take(simulated("ferrolink-sim-3"), error);
        QVERIFY(third);
        rig.backend->plug(device(simulated("ferrolink-sim-3")));
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
    }

    void answerLinesReachTheConsoleInTheModulesCodePage()
    {
        Rig rig({device("module")});
        // The literal is split because a hex escape takes in every hex digit that follows: "\xb0C"
        // would be read as one number. Byte 0x80 is the euro sign in Windows-1252 but a control
        // character in Latin-1, so it tells the two code pages apart.
        rig.backend->queueInput("module", input("Temp: 21 \xb0"
                                                "C \x80\r\r\rA"));
        // The first carriage return ends the temperature line, the next two give an empty line
        // each, and the "A" without an end still appears.
        QTRY_COMPARE(rig.memoLines(),
                     (QStringList{QString::fromUtf8("Temp: 21 °C €"), "", "", "A"}));
    }

    void infoMenuShowsTheDialogWithTheCaptionAndAnimates()
    {
        Rig rig({});
        common::TForm2 info;
        rig.form->setInfoDialog(&info);
        QString title;
        bool animating = false;
        // Set up before the menu action is triggered, because trigger() returns only after the
        // dialog is closed; the callback runs inside the dialog's event loop, notes its state and
        // presses the button that ends it.
        QTimer::singleShot(100, &info, [&] {
            title = info.findChild<QLabel*>("Label1")->text();
            animating = info.Timer1.isActive();
            info.findChild<QPushButton*>("Button1")->click();
        });
        rig.form->findChild<QAction*>("Hilfe1")->trigger();
        QCOMPARE(title, QStringLiteral("USB - Linkpanel V1.15"));
        QVERIFY(animating);
        QVERIFY(!info.Timer1.isActive());
    }

    void closingOrDestroyingTheWindowChecksEveryModuleIn_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("closed") << true;
        QTest::newRow("destroyed without a close") << false;
    }

    void closingOrDestroyingTheWindowChecksEveryModuleIn()
    {
        QFETCH(bool, closeFirst);
        Rig rig({device("first"), device("second")});
        QCOMPARE(rig.backend->openConnections("first"), 1);
        QCOMPARE(rig.backend->openConnections("second"), 1);
        // Reports already read wait for the window when it goes: no events run meanwhile. The
        // one of the module that is not the active one must not reach a destroyed window.
        rig.backend->queueInput("first", input("Chip-Temp: 31 C\r\n"));
        rig.backend->queueInput("second", input("Chip-Temp: 32 C\r\n"));
        QElapsedTimer clock;
        clock.start();
        // Polls with a plain sleep on purpose: QTest::qWait would run the event loop and deliver
        // the reports that must still be pending when the window goes.
        while (
            (rig.backend->reportsRead("first") == 0 || rig.backend->reportsRead("second") == 0) &&
            clock.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCOMPARE(rig.backend->reportsRead("first"), 1);
        QCOMPARE(rig.backend->reportsRead("second"), 1);
        if (closeFirst)
            rig.form->close();
        else
            rig.form.reset();
        QCOMPARE(rig.backend->openConnections("first"), 0);
        QCOMPARE(rig.backend->openConnections("second"), 0);
        // Further reports find no handler and nothing runs into the window.
        rig.backend->queueInput("first", input("late\r\n"));
        // Runs the event loop so that a handler left behind would be called now, and not unnoticed
        // after the test.
        QTest::qWait(100);
    }

    void pullingEitherOfTwoModulesRebindsTheOneLeft_data()
    {
        QTest::addColumn<QString>("pulled");
        QTest::addColumn<QString>("left");
        QTest::newRow("the one that is not active") << "first"
                                                    << "second";
        QTest::newRow("the active one") << "second"
                                        << "first";
    }

    // "second" is bound last and so is active at the start. Whichever is pulled, the other must
    // end up active with four reports, two from each binding.
    void pullingEitherOfTwoModulesRebindsTheOneLeft()
    {
        QFETCH(QString, pulled);
        QFETCH(QString, left);
        Rig rig({device("first"), device("second")});
        rig.backend->unplug(pulled.toStdString());
        QCOMPARE(rig.backend->openConnections(pulled.toStdString()), 0);
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        // Bound afresh, clock and date included, and the active device now.
        QCOMPARE(rig.backend->writes(left.toStdString()).size(), std::size_t{4});
        QVERIFY(rig.form->SendCommand("#prt"));
        QCOMPARE(rig.backend->writes(left.toStdString()).back(), report("#prt"));

        // Then the other one: nothing is left.
        rig.backend->unplug(left.toStdString());
        QCOMPARE(rig.status(), QStringLiteral("Device entfernt"));
        QCOMPARE(rig.backend->openConnections(left.toStdString()), 0);
        QVERIFY(!rig.form->SendCommand("#prt"));
        rig.backend->plug(device(pulled.toStdString()));
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QVERIFY(rig.form->SendCommand("#prt"));
    }

    void moduleThatFailsWhileBoundCountsAsRemoved_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read error") << "read";
        QTest::newRow("pulled while a write is in flight") << "write";
    }

    // The failure may show up in the reading or in a write; both must lead to the status, the
    // closed connection and the refused commands of a real removal.
    void moduleThatFailsWhileBoundCountsAsRemoved()
    {
        QFETCH(QString, how);
        Rig rig({device("module")});
        // No hot-plug notice ever comes: the failure alone tells.
        if (how == QStringLiteral("read")) {
            rig.backend->failReads("module");
        } else {
            rig.backend->setWriteError("module", FakeHidBackend::goneError());
            QVERIFY(!rig.form->SendCommand("#prt"));
        }
        // Awaited rather than compared at once, as the window learns of the failure only when
        // events run.
        QTRY_COMPARE(rig.status(), QStringLiteral("Device entfernt"));
        QVERIFY(!rig.form->SendCommand("#prt"));
        QCOMPARE(rig.backend->openConnections("module"), 0);

        // Listed again once it has been away: bound afresh with clock and date.
        rig.backend->unplug("module");
        // The late removal notice for a module already given up changes nothing in the status.
        QCOMPARE(rig.status(), QStringLiteral("Device entfernt"));
        rig.backend->plug(device("module"));
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QCOMPARE(rig.backend->writes("module"),
                 (std::vector<std::vector<std::uint8_t>>{report("#clk 00:00"),
                                                         report("#dat 05.01.00")}));
        rig.backend->queueInput("module", input("back\r"));
        QTRY_COMPARE(rig.memoLines(), QStringList{"back"});
    }

    // The path is the same before and after and only the last argument differs, "hid.0001" against
    // "hid.0002". A comparison of paths alone would see no change and keep the dead connection.
    void moduleReplacedAtTheSameNodeInOneBatchIsBoundAfresh()
    {
        Rig rig({device("/dev/hidraw0", kVendor, kProduct, 65, "hid.0001")});
        // Removal and addition reach the window together, as after a re-enumeration while
        // the window was busy.
        rig.backend->unplug("/dev/hidraw0", false);
        rig.backend->plug(device("/dev/hidraw0", kVendor, kProduct, 65, "hid.0002"));
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QCOMPARE(rig.backend->writes("/dev/hidraw0"),
                 (std::vector<std::vector<std::uint8_t>>{report("#clk 00:00"),
                                                         report("#dat 05.01.00")}));
        QVERIFY(rig.form->SendCommand("#prt"));
        rig.backend->queueInput("/dev/hidraw0", input("new\r"));
        QTRY_COMPARE(rig.memoLines(), QStringList{"new"});
    }

    // The tick counts are exact: a line with its end is shown by the first tick, while "AB" has to
    // wait until the fifth in case more of it arrives.
    void pumpSleepsWhenIdleAndShowsALineAtTheFirstTick_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("ticks");
        QTest::newRow("finished line") << QByteArray("OK\r\n") << 1;
        QTest::newRow("line without end, after its countdown") << QByteArray("AB") << 5;
    }

    void pumpSleepsWhenIdleAndShowsALineAtTheFirstTick()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, ticks);
        Rig rig({device("module")});
        auto* pump = rig.form->findChild<QTimer*>("Timer1");
        QVERIFY(pump != nullptr);
        // The pump may still run just after the start; the spy is attached only once it has
        // stopped, so that no early tick is counted.
        QTRY_VERIFY(!pump->isActive());
        QSignalSpy ticked(pump, &QTimer::timeout);
        // An idle pump must not tick at all, whatever its interval, as long as no input comes.
        QTest::qWait(50);
        QCOMPARE(ticked.count(), 0);

        rig.backend->queueInput("module", input(text.toStdString()));
        QTRY_COMPARE(rig.memoLines(), QStringList{QString::fromLatin1(text).trimmed()});
        // Shown by the tick that was due, and asleep again right after it.
        QCOMPARE(ticked.count(), ticks);
        QVERIFY(!pump->isActive());
    }

    // Binding a module must not start the sequencer by itself.
    void sequencerTimerIsOffAfterStart()
    {
        Rig rig({device("module")});
        auto* sequencer = rig.form->findChild<QTimer*>("Timer2");
        QVERIFY(sequencer != nullptr);
        QVERIFY(!sequencer->isActive());
    }
};

// Supplies main() with the application object that widgets need. Since the class with Q_OBJECT
// stands in a .cpp file, the generated moc code has to be included after it.
QTEST_MAIN(TForm1BindingTest)
#include "tform1_binding_test.moc"
