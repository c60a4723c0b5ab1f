#include "formrig.h"
#include "tform2.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <thread>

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
        QVERIFY(edit->hasFocus() || rig.form->focusWidget() == edit);
        QCOMPARE(rig.status(), QStringLiteral("Device nicht gefunden!"));
        QTest::mouseClick(rig.form->findChild<QLabel*>("StaticText1"), Qt::LeftButton);
        QCOMPARE(rig.status(), QStringLiteral("Device nicht gefunden!"));
    }

    void everyLabelShowsItsWholeText()
    {
        Rig rig({});
        for (QLabel* label : rig.form->findChildren<QLabel*>()) {
            const QSize needed = QFontMetrics(label->font()).size(0, label->text());
            QVERIFY2(label->contentsRect().width() >= needed.width() &&
                         label->contentsRect().height() >= needed.height(),
                     qPrintable(label->objectName()));
        }
    }

    void bindingSendsClockThenDateToTheModuleOnly()
    {
        Rig rig({device("keyboard", 0x046D, 0xC31C), device("other", kVendor, 0x1234),
                 device("module")});
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QCOMPARE(rig.backend->writes("module"),
                 (std::vector<std::vector<std::uint8_t>>{report("#clk 00:00"),
                                                         report("#dat 05.01.00")}));
        QVERIFY(rig.backend->writes("other").empty());
        QCOMPARE(rig.backend->openConnections("other"), 0);
        QCOMPARE(rig.backend->openConnections("keyboard"), 0);
    }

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
        QCOMPARE(
            writes[1],
            report(std::string("#dat 01.03.24").substr(0, static_cast<std::size_t>(length) - 1),
                   static_cast<std::size_t>(length)));
    }

    void sendCommandChecksDeviceAndLength()
    {
        Rig rig({device("module")});
        const std::string text56(56, 'a');
        QVERIFY(rig.form->SendCommand(text56));
        QVERIFY(!rig.form->SendCommand(text56 + "a"));
        QVERIFY(rig.form->SendCommand(""));
        const auto writes = rig.backend->writes("module");
        QCOMPARE(writes.size(), std::size_t{4});
        QCOMPARE(writes[2], report(text56));
        QCOMPARE(writes[3], report(""));

        rig.backend->setWriteError("module", EIO);
        QVERIFY(!rig.form->SendCommand("#prt"));

        Rig unbound({});
        QVERIFY(!unbound.form->SendCommand("#prt"));
    }

    void twoModulesBothFeedTheConsoleAndTheLastIsActive()
    {
        Rig rig({device("first"), device("second")});
        QCOMPARE(rig.backend->writes("first").size(), std::size_t{2});
        QCOMPARE(rig.backend->writes("second").size(), std::size_t{2});
        QVERIFY(rig.form->SendCommand("#prt"));
        QCOMPARE(rig.backend->writes("second").back(), report("#prt"));
        QCOMPARE(rig.backend->writes("first").size(), std::size_t{2});

        rig.backend->queueInput("first", input("from first\r\n"));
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
        QVERIFY(rig.memoLines().isEmpty());
        QVERIFY(!rig.form->SendCommand("#prt"));

        rig.backend->plug(device("module"));
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QCOMPARE(rig.backend->writes("module"),
                 (std::vector<std::vector<std::uint8_t>>{report("#clk 00:00"),
                                                         report("#dat 05.01.00")}));
        QVERIFY(rig.form->SendCommand("#prt"));
    }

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
        Rig rig({device("module")}, QDateTime(QDate(2000, 1, 5), QTime(0, 0)),
                {{"module", EACCES}});
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
        QVERIFY(!rig.form->SendCommand("#prt"));
        QVERIFY(rig.backend->writes("module").empty());
    }

    void answerLinesReachTheConsoleInTheModulesCodePage()
    {
        Rig rig({device("module")});
        rig.backend->queueInput("module", input("Temp: 21 \xb0"
                                                "C \x80\r\r\rA"));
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

    void closingOrDestroyingTheWindowChecksTheModuleIn_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("closed") << true;
        QTest::newRow("destroyed without a close") << false;
    }

    void closingOrDestroyingTheWindowChecksTheModuleIn()
    {
        QFETCH(bool, closeFirst);
        Rig rig({device("module")});
        QCOMPARE(rig.backend->openConnections("module"), 1);
        // A report already read waits for the window when it goes: no events run meanwhile.
        rig.backend->queueInput("module", input("Chip-Temp: 31 C\r\n"));
        QElapsedTimer clock;
        clock.start();
        while (rig.backend->reportsRead("module") == 0 && clock.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCOMPARE(rig.backend->reportsRead("module"), 1);
        if (closeFirst)
            rig.form->close();
        else
            rig.form.reset();
        QCOMPARE(rig.backend->openConnections("module"), 0);
    }
};

QTEST_MAIN(TForm1BindingTest)
#include "tform1_binding_test.moc"
