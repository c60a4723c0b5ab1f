// The single-instance guard on Windows between processes: the real program started while a
// guard (this test, or the program itself) holds the named mutex.
#include "onlyone.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <windows.h>

using linkpanel::OnlyOne;

namespace {

// Has to be the name the program itself uses, or the two would not see each other's guard.
const QString kGuard = QStringLiteral("Only_One_Ferrolink");

// The caller owns the process; destroying the QProcess kills the program if it still runs. The
// offscreen platform lets it run without showing windows.
std::unique_ptr<QProcess> startLinkpanel()
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(LINKPANEL_EXECUTABLE), {});
    return process;
}

} // namespace

class OnlyOneWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void aSecondStartAsksTheFirstToTheFrontAndEndsWithZero()
    {
        OnlyOne first(kGuard, {});
        QVERIFY(first.isFirstInstance());
        QVERIFY(first.missingGuardReason().isEmpty());
        QSignalSpy asked(&first, &OnlyOne::activationRequested);
        auto second = startLinkpanel();
        // The wait keeps this process's event loop turning, so the first instance can react while
        // the second is still ending.
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 30000);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The request may be delivered after the second process has ended, so it is waited for
        // too, and it must come exactly once.
        QTRY_COMPARE(asked.count(), 1);
    }

    void theProgramStartedTwiceKeepsTheFirstRunning()
    {
        auto first = startLinkpanel();
        // Its hidden window is there once it holds the guard.
        QTRY_VERIFY_WITH_TIMEOUT(FindWindowA("FerrolinkApplication", "Ferrolink Demosoftware"),
                                 30000);
        // Started after the wait above, so that it is certain which of the two holds the guard.
        auto second = startLinkpanel();
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 30000);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        first->kill();
        // Waits for the real end, so that the process is gone before its QProcess is destroyed.
        first->waitForFinished();
    }
};

QTEST_GUILESS_MAIN(OnlyOneWindowsTest)
#include "onlyone_windows_test.moc"
