// Times whole firmware updates through Pageflash's window against ferrolink-sim's bootloader
// paced at 115200 baud, and compares them with the time the bytes need on such a line.
// Usage: flash_bench PATH-TO-FERROLINK-SIM [RUNS]   (runs offscreen unless QT_QPA_PLATFORM is set)
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDataSize = 15360;
// Thirty pages of 512 bytes make up the 15360 data bytes of kDataSize; change the two together.
constexpr int kPages = 30;
// Comes to 1036 bytes a page, as each data byte travels as two hex characters.
constexpr int kPageWireBytes = 4 + 1 + 2 * 512 + 6 + 1; // marker, page, hex text, sum, page
// A byte takes ten bits on the line (start, eight data, stop), which gives 11520 bytes per second.
constexpr double kBytesPerSecond = 115200.0 / 10.0;
// Compared with the whole label text, so the trailing space counts.
const QString kReady = QStringLiteral("Zum Update bitte auf \"Flashen\" klicken! ");

// Serves the event loop until done() holds or timeoutMs passed; true when it held.
template <typename Done> bool waitFor(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // timeout.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Builds pseudo-random data followed by the 32-bit sum of its bytes, lowest byte first: a sum of
// 0x00012345 is stored as 45 23 01 00. The fixed seed gives each run the same image.
QByteArray validImage()
{
    QByteArray bytes(kDataSize + 4, '\0');
    quint32 seed = 5;
    quint32 sum = 0;
    for (int k = 0; k < kDataSize; ++k) {
        seed = seed * 1103515245u + 12345u;
        bytes[k] = static_cast<char>(seed >> 16);
        // Without the cast to quint8 a byte of 0xFF could count as -1 instead of 255, as char may
        // be signed.
        sum += static_cast<quint8>(bytes[k]);
    }
    for (int i = 0; i < 4; ++i)
        bytes[kDataSize + i] = static_cast<char>(sum >> (8 * i));
    return bytes;
}

// One update from the click on "Flashen!" to the completion message; negative on failure.
double timeOneUpdate(const QString& simulator, const QTemporaryDir& dir)
{
    QFile settings(dir.filePath(QStringLiteral("config.ini")));
    QFile image(dir.filePath(QStringLiteral("firmware.srd")));
    if (!settings.open(QIODevice::WriteOnly) || !image.open(QIODevice::WriteOnly))
        return -1;
    settings.write("[Schnittstelle]\nPort=1\n");
    // Closing writes the buffered text to disk before the simulator, a separate process, is given
    // the file.
    settings.close();
    image.write(validImage());
    image.close();

    // On the early returns below, the destructor of QProcess kills the simulator and waits for its
    // end.
    QProcess sim;
    sim.start(simulator, {"--no-master", "--serial", "115200", "--bootloader", "--pace",
                          "--register", settings.fileName(), "--com", "1"});
    // The first output on standard output is taken as the sign that the simulator is up.
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "flash_bench: the simulator did not start: %s\n",
                     sim.readAllStandardError().constData());
        return -1;
    }

    pageflash::TForm1 form;
    // Answers the file choice with the image's path, so no dialog waits for a user. The lambda
    // refers to image, which is declared before form and so outlives it.
    form.setFileDialog(
        [&](QFileDialog::AcceptMode, const QString&, const QString&) { return image.fileName(); });
    form.show();
    auto* status = form.findChild<QLabel*>(QStringLiteral("StaticText1"));
    form.findChild<QAction*>(QStringLiteral("Imageladen1"))->trigger();
    form.findChild<QPushButton*>(QStringLiteral("Button3"))->click();
    if (!waitFor([&] { return status->text() == kReady; }, 15000)) {
        std::fprintf(stderr, "flash_bench: no module found: %s\n", qPrintable(status->text()));
        return -1;
    }

    QElapsedTimer clock;
    double seconds = -1;
    // The completion message is modal: the watcher meets it from inside the box's event loop.
    QTimer boxWatcher;
    // The lambda holds references to clock and seconds; boxWatcher is declared after them and is
    // destroyed first.
    QObject::connect(&boxWatcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Any other icon is dismissed without a time: seconds stays negative and the wait
            // below ends in a timeout.
            if (box->icon() == QMessageBox::Information)
                seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            box->button(QMessageBox::Ok)->click();
        }
    });
    // Must run before the click, which does not return before the box closes if its handler opens
    // the box itself. The 1 ms interval keeps the delay this adds to the measured time small.
    boxWatcher.start(1);
    clock.start();
    form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    if (!waitFor([&] { return seconds >= 0; }, 60000))
        return -1;
    form.close();
    sim.terminate();
    // The process should be gone before the caller removes the temporary folder holding its
    // settings file.
    sim.waitForFinished();
    return seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication is constructed, because that is when Qt picks its platform
    // plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Firmware Update"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: flash_bench PATH-TO-FERROLINK-SIM [RUNS]\n");
        return 2;
    }
    // Text that is no number converts to 0 and is raised to one run; without the argument there
    // are five.
    const int runs = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    // 30 x 1036 = 31080 bytes at 11520 bytes per second take about 2.698 s.
    const double wireSeconds = kPages * kPageWireBytes / kBytesPerSecond;

    // Made absolute before the loop changes the working directory, where a relative path would no
    // longer lead to the simulator.
    const QString simulator = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        const QString oldDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const double seconds = timeOneUpdate(simulator, dir);
        // Goes back before dir is destroyed at the end of this pass, and also before the early
        // return.
        QDir::setCurrent(oldDir);
        if (seconds < 0) {
            std::fprintf(stderr, "flash_bench: run %d failed\n", run + 1);
            return 1;
        }
        std::printf("run %d: %.3f s\n", run + 1, seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    // There is at least one run, so the index is valid; with an even count this is the upper of
    // the two middle values.
    const double median = times[times.size() / 2];
    std::printf("wire time of %d bytes at 115200 baud: %.3f s\n", kPages * kPageWireBytes,
                wireSeconds);
    std::printf("median update: %.3f s, ratio %.3f\n", median, median / wireSeconds);
    return 0;
}
