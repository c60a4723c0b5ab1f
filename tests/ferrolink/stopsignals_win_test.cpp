// The console's events as Windows delivers them, on a thread of their own: Windows ends the
// program as soon as the handler returns from a console's closing, so the handler must wait
// for the stop it asked for (wine does not end the program, which hides that).
#include "stopsignals.h"

#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>
#include <windows.h>

using ferrolink::StopSignals;

class StopSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void closingTheConsoleReturnsOnlyOnceTheStopIsDone_data();
    void closingTheConsoleReturnsOnlyOnceTheStopIsDone();
    void ctrlCAsksForTheStopAndReturnsAtOnce();
    void withoutACommandToStopWindowsHandlesTheEvent();
};

void StopSignalsTest::closingTheConsoleReturnsOnlyOnceTheStopIsDone_data()
{
    QTest::addColumn<unsigned long>("event");
    QTest::newRow("console closed") << static_cast<unsigned long>(CTRL_CLOSE_EVENT);
    QTest::newRow("user logs off") << static_cast<unsigned long>(CTRL_LOGOFF_EVENT);
    QTest::newRow("system shuts down") << static_cast<unsigned long>(CTRL_SHUTDOWN_EVENT);
}

void StopSignalsTest::closingTheConsoleReturnsOnlyOnceTheStopIsDone()
{
    QFETCH(unsigned long, event);
    auto stop = std::make_unique<StopSignals>();
    bool asked = false;
    connect(stop.get(), &StopSignals::stopRequested, this, [&asked] { asked = true; });
    std::atomic<int> handled{-1};
    // Joined however the test ends: the handler returns after kEndWaitMs at the latest.
    const std::jthread console([&handled, event] { handled = StopSignals::onConsoleEvent(event); });
    QTRY_VERIFY(asked);
    // The command is still finishing its work (the last record, the ports).
    QTest::qWait(300);
    QCOMPARE(handled.load(), -1);
    stop.reset();
    QTRY_COMPARE_WITH_TIMEOUT(handled.load(), TRUE, 2000);
}

void StopSignalsTest::ctrlCAsksForTheStopAndReturnsAtOnce()
{
    StopSignals stop;
    bool asked = false;
    connect(&stop, &StopSignals::stopRequested, this, [&asked] { asked = true; });
    int handled = -1;
    std::thread console([&handled] { handled = StopSignals::onConsoleEvent(CTRL_C_EVENT); });
    console.join();
    QCOMPARE(handled, TRUE);
    QTRY_VERIFY(asked);
}

void StopSignalsTest::withoutACommandToStopWindowsHandlesTheEvent()
{
    QCOMPARE(StopSignals::onConsoleEvent(CTRL_CLOSE_EVENT), FALSE);
}

QTEST_GUILESS_MAIN(StopSignalsTest)
#include "stopsignals_win_test.moc"
