// Runs inside the test's virtual machine: the main window over the real HID component (hidapi,
// hidraw and the kernel's hot-plug notices) against ferrolink-sim offering the master module
// through /dev/uhid. Prints one line per check and, last, "FERROLINK-VM-RESULT: PASS" with the
// timings, or "FERROLINK-VM-RESULT: FAIL" with the check that failed. The timings: boot, the
// kernel's uptime when this program runs; bind, from starting the simulator to "Device
// gefunden"; first-answer, from there to the first answer line in the console; rebind, from
// plugging the module in again to "Device gefunden".
//
// Usage: uhidguest <ferrolink-sim>

#include "commandreport.h"
#include "hidapibackend.h"
#include "hidcontroller.h"
#include "tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>
#include <csignal>
#include <functional>
#include <optional>

using namespace linkpanel;

namespace {

constexpr std::uint16_t kVendorId = 0x10C4;
constexpr std::uint16_t kProductId = 0x83B4;
constexpr int kOutputReportLength = 65;
constexpr int kWaitMs = 15000;
// Long enough for the simulator to unplug and plug in again, even under emulation.
constexpr int kBusyMs = 1000;
const QByteArray kReportPrefix = "ferrolink-sim: output report ";
const QStringList kClockAndDateAnswers{"Uhrzeit: 09:05", "Datum: 01.03.24"};

// A check that failed, with what was seen instead.
struct Failure
{
    QString check;
    QString detail;
};

// One line on standard output, at once: the host reads the guest's console as it goes.
void say(const QString& line)
{
    QTextStream(stdout) << line << Qt::endl;
}

// Runs the event loop until done() holds or timeoutMs passed; true when it holds.
bool waitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Passes or throws; detail tells what was seen, once the condition was decided.
void require(const QString& check, bool condition, const std::function<QString()>& detail = {})
{
    const QString seen = detail ? detail() : QString();
    if (!condition)
        throw Failure{check, seen};
    say("CHECK " + check + ": ok" + (seen.isEmpty() ? QString() : " (" + seen + ")"));
}

QString hex(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()))
        .toHex(' ');
}

// The seconds since the kernel started.
double uptime()
{
    QFile file(QStringLiteral("/proc/uptime"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().split(' ').value(0).toDouble();
}

// ferrolink-sim --uhid --log: what it says on standard output, and the output reports it
// received, as it logs them on standard error.
class Simulator
{
public:
    explicit Simulator(const QString& program)
    {
        m_process.setProgram(program);
        m_process.setArguments({QStringLiteral("--uhid"), QStringLiteral("--log")});
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
            m_errors += m_process.readAllStandardError();
            qsizetype end = 0;
            while ((end = m_errors.indexOf('\n')) >= 0) {
                const QByteArray line = m_errors.left(end);
                m_errors.remove(0, end + 1);
                if (line.startsWith(kReportPrefix)) {
                    const QByteArray bytes = QByteArray::fromHex(line.mid(kReportPrefix.size()));
                    m_reports.emplace_back(bytes.begin(), bytes.end());
                } else {
                    say("sim: " + QString::fromLocal8Bit(line));
                }
            }
        });
    }
    ~Simulator()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(kWaitMs))
            m_process.kill();
    }

    void start() { m_process.start(); }
    // SIGUSR1 unplugs the module, the next plugs it in again.
    void togglePlug() const { ::kill(static_cast<pid_t>(m_process.processId()), SIGUSR1); }
    // Unplugs it and plugs it in again at once.
    void replug() const { ::kill(static_cast<pid_t>(m_process.processId()), SIGUSR2); }
    bool said(const QString& text) const { return m_output.contains(text); }
    QString output() const { return m_output; }
    const std::vector<std::vector<std::uint8_t>>& reports() const { return m_reports; }

private:
    QProcess m_process;
    QString m_output;
    QByteArray m_errors;
    std::vector<std::vector<std::uint8_t>> m_reports;
};

struct Timings
{
    double bootSeconds = 0;
    qint64 bindMs = 0;
    qint64 firstAnswerMs = 0;
    qint64 rebindMs = 0;
};

// The window under test, with the controller's unplug and removal events counted.
class Window
{
public:
    Window()
    {
        std::vector<std::unique_ptr<HidBackend>> backends;
        backends.push_back(std::make_unique<HidapiBackend>(HidapiBackend::EventSource::Kernel));
        m_controller = std::make_unique<HidController>(std::move(backends));
        QObject::connect(m_controller.get(), &HidController::deviceUnplug, [this] { ++m_unplugs; });
        QObject::connect(m_controller.get(), &HidController::removal, [this] { ++m_removals; });
        m_form = std::make_unique<TForm1>(*m_controller,
                                          [] { return QDateTime(QDate(2024, 3, 1), QTime(9, 5)); });
        m_form->show();
    }

    TForm1& form() { return *m_form; }
    QString status() const { return m_form->findChild<QLabel*>("StaticText1")->text(); }
    QStringList memoLines() const
    {
        const QString text = m_form->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    int unplugs() const { return m_unplugs; }
    int removals() const { return m_removals; }

private:
    std::unique_ptr<HidController> m_controller;
    std::unique_ptr<TForm1> m_form;
    int m_unplugs = 0;
    int m_removals = 0;
};

// The module among the system's hidraw devices as a second backend lists it.
std::optional<HidDeviceInfo> listedModule()
{
    HidapiBackend probe(HidapiBackend::EventSource::Kernel);
    for (const HidDeviceInfo& info : probe.devices())
        if (info.vendorId == kVendorId && info.productId == kProductId)
            return info;
    return std::nullopt;
}

// True when the simulator received, from report number `from` on, the command report of each
// text in order, each whole and unchanged.
bool receivedInOrder(const Simulator& sim, std::size_t from, const QStringList& texts)
{
    const auto& reports = sim.reports();
    std::size_t at = from;
    for (const QString& text : texts) {
        const auto expected = buildCommandReport(text.toStdString(), kOutputReportLength);
        while (at < reports.size() && reports[at] != expected)
            ++at;
        if (at == reports.size())
            return false;
        ++at;
    }
    return true;
}

// The window started before the module: binding on the kernel's add notice, commands and
// answers, unplug and plug-in again.
void checkHotPlug(Simulator& sim, Timings& timings)
{
    Window window;
    QCoreApplication::processEvents();
    require(QStringLiteral("no-module-before-start"), !listedModule());

    const auto status = [&window] { return window.status(); };
    const auto memo = [&window] { return window.memoLines().join(QStringLiteral(" | ")); };

    QElapsedTimer clock;
    clock.start();
    sim.start();
    require(QStringLiteral("simulator-on-uhid"),
            waitFor([&] { return sim.said(QStringLiteral("master module at /dev/uhid")); }),
            [&sim] { return sim.output().trimmed(); });
    require(QStringLiteral("bound"),
            waitFor([&] { return window.status() == QStringLiteral("Device gefunden"); }), status);
    timings.bindMs = clock.restart();

    const auto module = listedModule();
    require(QStringLiteral("found-by-vendor-and-product"),
            module.has_value() &&
                QString::fromStdString(module->path).startsWith(QStringLiteral("/dev/hidraw")),
            [&module] {
                return module ? QString::fromStdString(module->path) : QStringLiteral("not listed");
            });
    require(QStringLiteral("output-report-length"),
            module->outputReportLength == kOutputReportLength,
            [&module] { return QString::number(module->outputReportLength); });

    require(QStringLiteral("first-answers"),
            waitFor([&] { return window.memoLines() == kClockAndDateAnswers; }), memo);
    timings.firstAnswerMs = clock.elapsed();
    require(QStringLiteral("clock-and-date-sent"),
            receivedInOrder(sim, 0, {"#clk 09:05", "#dat 01.03.24"}),
            [&sim] { return QStringLiteral("%1 reports").arg(sim.reports().size()); });

    const std::size_t before = sim.reports().size();
    require(QStringLiteral("send-prt"), window.form().SendCommand("#prt"));
    const auto prt = buildCommandReport("#prt", kOutputReportLength);
    require(QStringLiteral("prt-arrived-intact"),
            waitFor([&] { return sim.reports().size() > before; }) && sim.reports()[before] == prt,
            [&] {
                return sim.reports().size() > before ? QStringLiteral("%1 bytes: %2")
                                                           .arg(sim.reports()[before].size())
                                                           .arg(hex(sim.reports()[before]))
                                                     : QStringLiteral("nothing arrived");
            });
    const QRegularExpression ioAnswer(QStringLiteral("^Modul 0: [01],[01],\\d+,\\d+,\\d+$"));
    require(QStringLiteral("prt-answer-in-console"), waitFor([&] {
                return window.memoLines().size() == 3 &&
                       ioAnswer.match(window.memoLines()[2]).hasMatch();
            }),
            memo);

    sim.togglePlug();
    require(QStringLiteral("unplugged"),
            waitFor([&] { return window.status() == QStringLiteral("Device entfernt"); }), status);
    require(QStringLiteral("unplug-and-removal-events"),
            window.unplugs() == 1 && window.removals() == 1, [&window] {
                return QStringLiteral("%1 unplug, %2 removal")
                    .arg(window.unplugs())
                    .arg(window.removals());
            });
    require(QStringLiteral("active-device-dropped"),
            !window.form().SendCommand("#prt") && !listedModule());

    const std::size_t beforeReplug = sim.reports().size();
    clock.restart();
    sim.togglePlug();
    require(QStringLiteral("rebound"),
            waitFor([&] { return window.status() == QStringLiteral("Device gefunden"); }), status);
    timings.rebindMs = clock.elapsed();
    require(QStringLiteral("clock-and-date-sent-again"),
            waitFor([&] { return window.memoLines() == kClockAndDateAnswers; }) &&
                receivedInOrder(sim, beforeReplug, {"#clk 09:05", "#dat 01.03.24"}),
            memo);

    // Pulled and plugged in again while the program was busy: the kernel's remove and add
    // notices are read in one go (the new device gets another node while the old one is open).
    const std::size_t beforeQuickReplug = sim.reports().size();
    sim.replug();
    QThread::msleep(kBusyMs);
    require(QStringLiteral("quick-replug-unplug-and-removal-events"),
            waitFor([&] { return window.unplugs() == 2 && window.removals() == 2; }), [&window] {
                return QStringLiteral("%1 unplug, %2 removal")
                    .arg(window.unplugs())
                    .arg(window.removals());
            });
    require(QStringLiteral("quick-replug-rebound"), waitFor([&] {
                return window.status() == QStringLiteral("Device gefunden") &&
                       window.memoLines() == kClockAndDateAnswers &&
                       receivedInOrder(sim, beforeQuickReplug, {"#clk 09:05", "#dat 01.03.24"});
            }),
            [&memo] {
                const auto module = listedModule();
                return memo() + QStringLiteral(", now at ") +
                       (module ? QString::fromStdString(module->path) : QStringLiteral("-"));
            });
}

// A window started while the module is plugged in binds on its first device-change event.
void checkModulePresentAtStart()
{
    Window window;
    require(QStringLiteral("bound-at-start"), waitFor([&] {
                return window.status() == QStringLiteral("Device gefunden") &&
                       window.memoLines() == kClockAndDateAnswers;
            }),
            [&window] { return window.memoLines().join(QStringLiteral(" | ")); });
}

Timings run(const QString& simulatorProgram)
{
    Timings timings;
    timings.bootSeconds = uptime();
    Simulator sim(simulatorProgram);
    checkHotPlug(sim, timings);
    checkModulePresentAtStart();
    return timings;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        say(QStringLiteral("FERROLINK-VM-RESULT: FAIL usage: uhidguest <ferrolink-sim>"));
        return 2;
    }
    try {
        const Timings t = run(QString::fromLocal8Bit(argv[1]));
        say(QStringLiteral("FERROLINK-VM-RESULT: PASS boot=%1s bind=%2ms first-answer=%3ms "
                           "rebind=%4ms")
                .arg(t.bootSeconds, 0, 'f', 2)
                .arg(t.bindMs)
                .arg(t.firstAnswerMs)
                .arg(t.rebindMs));
        return 0;
    } catch (const Failure& failure) {
        say("CHECK " + failure.check + ": FAILED (" + failure.detail + ")");
        say("FERROLINK-VM-RESULT: FAIL " + failure.check);
        return 1;
    }
}
