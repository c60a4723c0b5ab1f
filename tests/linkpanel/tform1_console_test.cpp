/*
 * Drives the window's command line and console with simulated keys and mouse clicks over a backend
 * that records writes and can be told what to answer or how to fail. Text passed to enter() goes
 * out through the form, and the test then compares the recorded report with the console lines, the
 * status text and the edit. Answers travel the other way: queueInput() supplies the bytes and the
 * form shows them a little later, so those checks poll. Each test builds its own ConsoleRig, so no
 * history or console text carries over.
 */
#include "formrig.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "systemmessage.h"
#include "writeerror.h"

#include <windows.h>
#endif

namespace {
// A write that fails with the system's I/O error, and the line the console shows for it.
#ifdef _WIN32
// The system's texts differ between Windows versions (and wine).
const int kFailedWrite = ERROR_GEN_FAILURE;
// Built with the program's own helpers, so the expected text matches in whatever language the
// system reports errors.
const QString kFailedWriteLine = QString::fromLocal8Bit(
    linkpanel::writeErrorLine(kFailedWrite, linkpanel::systemMessage(kFailedWrite)));
#else
const int kFailedWrite = EIO;
// The 5 is the number of EIO on Linux; only the message text is looked up at run time.
const QString kFailedWriteLine =
    QStringLiteral("WRITE ERROR: %1 (5)").arg(QString::fromLocal8Bit(std::strerror(EIO)));
#endif

// The "Manuell" page of the window over one bound module (or none).
struct ConsoleRig : Rig
{
    // The default device is called "module", the same key the tests use to reach its writes, input
    // and errors on the backend. An empty vector gives a window with nothing bound.
    explicit ConsoleRig(const std::vector<HidDeviceInfo>& devices = {device("module")})
        : Rig(devices)
    {
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Removes the prompt the edit starts with, so that typed characters and history checks
        // begin from an empty line.
        edit()->clear();
    }
    QLineEdit* edit() const { return form->findChild<QLineEdit*>("Edit1"); }
    void enter(const QString& text)
    {
        // setText replaces what the edit held, so a text left by an earlier step is never sent
        // along.
        edit()->setText(text);
        QTest::keyClick(edit(), Qt::Key_Return);
    }
    void key(Qt::Key k) { QTest::keyClick(edit(), k); }
    // Tests compare this with a count taken earlier, not with zero, so writes made before the step
    // under test do not matter.
    std::size_t sentCount() const { return backend->writes("module").size(); }
};

} // namespace

class TForm1ConsoleTest : public QObject
{
    Q_OBJECT

private slots:
    void enterSendsTheTextAndShowsItWithTheAnswer()
    {
        ConsoleRig rig;
        QSignalSpy returnPressed(rig.edit(), &QLineEdit::returnPressed);
        rig.enter("#tem");
        QCOMPARE(rig.backend->writes("module").back(), report("#tem"));
        QCOMPARE(rig.status(), QStringLiteral("Letzte Eingabe: #tem"));
        QCOMPARE(rig.edit()->text(), QString());
        QCOMPARE(rig.memoLines(), QStringList{"#tem"});
        // Return is consumed before the line edit handles it, so its own signal stays silent.
        QCOMPARE(returnPressed.count(), 0);
        rig.backend->queueInput("module", input("Chip-Temperatur: 23 C\r\n"));
        // The line end of the answer is not shown and adds no empty line.
        QTRY_COMPARE(rig.memoLines(), (QStringList{"#tem", "Chip-Temperatur: 23 C"}));
    }

    void textGoesOutAsTypedInTheModulesCodePage()
    {
        ConsoleRig rig;
        rig.enter(QStringLiteral("Bitte Befehl eingeben..."));
        QCOMPARE(rig.backend->writes("module").back(), report("Bitte Befehl eingeben..."));
        rig.enter(QString::fromUtf8("gr\u00fc\u00df \u20ac"));
        // As in Windows-1252, ü, ß and € become the single bytes fc, df and 80. The console still
        // shows the characters themselves.
        QCOMPARE(rig.backend->writes("module").back(), report("gr\xfc\xdf \x80"));
        QCOMPARE(rig.memoLines().last(), QString::fromUtf8("gr\u00fc\u00df \u20ac"));
    }

    void characterOutsideTheCodePageIsShownAndKeptAsSent()
    {
        ConsoleRig rig;
        rig.enter(QString::fromUtf8("#\u03a9x"));
        // The Greek omega has no byte in the code page and becomes "?". Console and history hold
        // this sent form, not the typed one.
        QCOMPARE(rig.backend->writes("module").back(), report("#?x"));
        QCOMPARE(rig.memoLines(), QStringList{"#?x"});
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.edit()->text(), QStringLiteral("#?x"));
    }

    void editTakesAtMost55Characters()
    {
        ConsoleRig rig;
        QTest::keyClicks(rig.edit(), QString(60, QLatin1Char('x')));
        QCOMPARE(rig.edit()->text().size(), 55);
    }

    void enterDoesNothingWithoutDeviceOrText()
    {
        ConsoleRig unbound(std::vector<HidDeviceInfo>{});
        unbound.enter("#tem");
        QCOMPARE(unbound.edit()->text(), QStringLiteral("#tem"));
        QCOMPARE(unbound.status(), QStringLiteral("Device nicht gefunden!"));
        // Nothing was stored in the history either.
        unbound.key(Qt::Key_Up);
        // Up with an empty history replaces the "#tem" left in the edit with an empty text.
        QCOMPARE(unbound.edit()->text(), QString());

        ConsoleRig rig;
        const std::size_t sent = rig.sentCount();
        rig.enter("");
        QCOMPARE(rig.sentCount(), sent);
        QCOMPARE(rig.status(), QStringLiteral("Device gefunden"));
    }

    void failedWriteShowsTheSystemsMessage()
    {
        ConsoleRig rig;
        rig.backend->setWriteError("module", kFailedWrite);
        rig.enter("#ssi");
        // The error line stands in place of the command's echo, not below it.
        QCOMPARE(rig.memoLines(), QStringList{kFailedWriteLine});
        QCOMPARE(rig.status(), QStringLiteral("Letzte Eingabe: #ssi"));
        QCOMPARE(rig.edit()->text(), QString());
        // A command whose write failed is still stored, so the user can recall and resend it.
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.edit()->text(), QStringLiteral("#ssi"));

        // The module is still plugged in (a stalled transfer): it stays bound, and the next
        // command goes out once the write works again.
        QTest::qWait(50);
        QCOMPARE(rig.status(), QStringLiteral("Letzte Eingabe: #ssi"));
        rig.backend->setWriteError("module", 0);
        const std::size_t sent = rig.sentCount();
        rig.enter("#tem");
        QCOMPARE(rig.sentCount(), sent + 1);
    }

    void upAndDownWalkTheHistory()
    {
        ConsoleRig rig;
        // "#tem" is entered twice in a row but stored once: three presses of Up give "#ssi",
        // "#tem" and "#prt".
        for (const char* command : {"#prt", "#tem", "#tem", "#ssi"})
            rig.enter(command);
        // Down right after Enter does nothing.
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.edit()->text(), QString());
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.edit()->text(), QStringLiteral("#ssi"));
        QCOMPARE(rig.edit()->cursorPosition(), 4);
        QVERIFY(!rig.edit()->hasSelectedText());
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.edit()->text(), QStringLiteral("#tem"));
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.edit()->text(), QStringLiteral("#prt"));
        // At the oldest entry a further Up stays there and does not wrap round.
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.edit()->text(), QStringLiteral("#prt"));
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.edit()->text(), QStringLiteral("#tem"));
    }

    void doubleClickClearsTheConsole()
    {
        ConsoleRig rig;
        rig.enter("#tem");
        QCOMPARE(rig.memoLines().size(), 1);
        // The viewport, not the text widget around it, receives mouse events in a scroll area.
        QTest::mouseDClick(rig.memo()->viewport(), Qt::LeftButton);
        QVERIFY(rig.memoLines().isEmpty());
        QVERIFY(rig.edit()->hasFocus());
    }

    void consoleKeepsTheNewestTenThousandLines()
    {
        ConsoleRig rig;
        // Filled directly: the pump shows one line per tick, too slow for so many.
        QStringList lines;
        for (int i = 1; i <= 10000; ++i)
            lines << QStringLiteral("line %1").arg(i);
        rig.memo()->setPlainText(lines.join(QLatin1Char('\n')));
        QCOMPARE(rig.memoLines().size(), 10000);
        rig.backend->queueInput("module", input("Chip-Temperatur: 23 C\r\n"));
        QTRY_COMPARE(rig.memoLines().last(), QStringLiteral("Chip-Temperatur: 23 C"));
        const QStringList kept = rig.memoLines();
        QCOMPARE(kept.size(), 10000);
        QCOMPARE(kept.first(), QStringLiteral("line 2"));
        QCOMPARE(kept.at(kept.size() - 2), QStringLiteral("line 10000"));
    }
};

QTEST_MAIN(TForm1ConsoleTest)
#include "tform1_console_test.moc"
