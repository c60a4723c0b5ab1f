// Linkpanel's "Verlauf" window with a full day of polling injected: the memory the samples and
// the charts take, and how long one redraw takes for each choice of span.
// Usage: history_bench [redraws] [slave-gap-seconds]   (QT_QPA_PLATFORM=offscreen without a
// display). With slave-gap-seconds the slave fails a whole cycle that often, which breaks its
// lines into many pieces.

#include "historywindow.h"
#include "pollinghistory.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace linkpanel;
using namespace polling;

namespace {

// Resident memory of this process in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

// A day of polling a master and a slave at the sequencer's fastest pace: both cycles in
// 1.8 s, three plotted answers each.
void injectDay(PollingHistory& history, qint64& wall, int slaveGapSeconds)
{
    constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
    constexpr qint64 kCycleMs = 1800;
    const qint64 end = wall + kDayMs;
    qint64 nextSlaveGap = slaveGapSeconds > 0 ? wall : end;
    for (int i = 0; wall < end; ++i, wall += kCycleMs) {
        for (const auto module : {PollingPanels::Module::Master, PollingPanels::Module::Slave}) {
            ModuleCycle cycle;
            cycle.module = module;
            cycle.address = module == PollingPanels::Module::Slave ? 1 : 0;
            cycle.analogReference = 2440;
            cycle.input[0] = (i / 50) % 2 == 0;
            cycle.input[1] = (i / 77) % 2 == 0;
            for (int c = 0; c < 3; ++c)
                cycle.raw[c] = (i * (c + 3) + c * 300) % 1024;
            cycle.temperature = std::to_string(20 + (i / 500) % 10);
            cycle.rssiPercent = static_cast<int>(50 + 45 * std::cos(i / 20.0));
            // Now and then a failure answer: a gap.
            if (module == PollingPanels::Module::Slave && i % 997 == 0)
                cycle.rssiPercent.reset();
            if (module == PollingPanels::Module::Slave && wall >= nextSlaveGap) {
                cycle = ModuleCycle{};
                cycle.module = module;
                cycle.address = 1;
                nextSlaveGap += slaveGapSeconds * 1000LL;
            }
            for (const auto answer : {ModuleCycle::Answer::Io, ModuleCycle::Answer::Temperature,
                                      ModuleCycle::Answer::Rssi})
                history.answerTaken(answer, cycle);
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int redraws = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int slaveGapSeconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;

    qint64 wall = QDateTime(QDate(2026, 12, 15), QTime(9, 0)).toMSecsSinceEpoch();
    PollingHistory history([&] { return wall; }, [&] { return wall; });
    HistoryWindow window(history);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::qWait(200);
    const double before = residentMiB();

    injectDay(history, wall, slaveGapSeconds);
    const double injected = residentMiB();
    std::printf("samples of a full day: %zu points\n", history.samples().pointCount());

    auto* range = window.findChild<QComboBox*>(QStringLiteral("cb_Zeitraum"));
    std::printf("%-8s %14s %14s %12s %14s\n", "span", "redraw median", "redraw max", "line series",
                "resident");
    for (int index = 0; index < range->count(); ++index) {
        range->setCurrentIndex(index);
        emit range->activated(index);
        QCoreApplication::processEvents();
        std::vector<double> times;
        for (int i = 0; i < redraws; ++i) {
            QElapsedTimer clock;
            clock.start();
            window.redraw();
            window.repaint(); // paints every chart now
            times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        qsizetype series = 0;
        for (int chart = 0; chart < 4; ++chart)
            series += window.chart(chart)->chart()->series().size();
        std::printf("%-8s %11.2f ms %11.2f ms %12lld %10.1f MiB\n",
                    qPrintable(range->currentText()), times[times.size() / 2], times.back(),
                    static_cast<long long>(series), residentMiB());
    }
    const double drawn = residentMiB();
    std::printf("resident memory: window open and empty %.1f MiB, a day injected %.1f MiB "
                "(+%.1f), after drawing it all %.1f MiB (+%.1f)\n",
                before, injected, injected - before, drawn, drawn - before);
#ifdef __GLIBC__
    // What the charts hold now, without the heap that released line series left behind.
    malloc_trim(0);
    const double trimmed = residentMiB();
    std::printf("resident memory with the freed heap given back: %.1f MiB (+%.1f)\n", trimmed,
                trimmed - before);
#endif
    return 0;
}
