// Runs inside the test's virtual machine: the shipped linkpanel program, with its own default
// backends, against ferrolink-sim offering the master module through /dev/uhid. The program is
// watched and used through the linkpanelprobe plugin (see probe/), loaded by Qt from the
// environment. Prints one line per check and, last, "FERROLINK-VM-RESULT: PASS" with the
// timings, or "FERROLINK-VM-RESULT: FAIL" with the check that failed. The timings: boot, the
// kernel's uptime when this program runs; bind, from starting the simulator to "Device
// gefunden"; rebind, from plugging the module in again to "Device gefunden".
//
// Usage: uhidguest <ferrolink-sim> <linkpanel> <udev|kernel>
//   the last argument: whether a udev daemon runs in this machine, checked against
//   /run/udev/control, so that each run proves which kind of hot-plug notice it went through.

#include "commandreport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>
#include <csignal>
#include <functional>

namespace {

constexpr int kOutputReportLength = 65;
constexpr int kWaitMs = 30000;
const QByteArray kReportPrefix = "ferrolink-sim: output report ";
const QString kBlank = QStringLiteral(" - ");
const QString kFound = QStringLiteral("Device gefunden");
const QString kRemoved = QStringLiteral("Device entfernt");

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
        QThread::msleep(5);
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

// The seconds since the kernel started.
double uptime()
{
    QFile file(QStringLiteral("/proc/uptime"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().split(' ').value(0).toDouble();
}

// Calls onLine for every whole line the process writes on the given channel.
void forEachLine(QProcess& process, QProcess::ProcessChannel channel, QByteArray& buffer,
                 const std::function<void(const QByteArray&)>& onLine)
{
    process.setReadChannel(channel);
    buffer += process.readAll();
    qsizetype end = 0;
    while ((end = buffer.indexOf('\n')) >= 0) {
        onLine(buffer.left(end));
        buffer.remove(0, end + 1);
    }
}

// ferrolink-sim --uhid --log: what it says, and the texts of the command reports it received,
// as it logs them on standard error (a report that is not a whole command report of the
// module's length is kept as "<malformed>").
class Simulator
{
public:
    explicit Simulator(const QString& program)
    {
        m_process.setProgram(program);
        m_process.setArguments({"--uhid", "--log", "--slave", "1"});
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            forEachLine(m_process, QProcess::StandardOutput, m_out, [this](const QByteArray& line) {
                m_output += QString::fromLocal8Bit(line) + '\n';
            });
        });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
            forEachLine(m_process, QProcess::StandardError, m_err, [this](const QByteArray& line) {
                if (line.startsWith(kReportPrefix))
                    m_commands.push_back(
                        commandText(QByteArray::fromHex(line.mid(kReportPrefix.size()))));
                else
                    say("sim: " + QString::fromLocal8Bit(line));
            });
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
    QString output() const { return m_output.trimmed(); }
    const QStringList& commands() const { return m_commands; }

    // The index just past the first command from `from` on that matches pattern; -1 if none.
    qsizetype find(qsizetype from, const QString& pattern) const
    {
        const QRegularExpression re(QLatin1Char('^') + pattern + QLatin1Char('$'));
        for (qsizetype i = from; i < m_commands.size(); ++i)
            if (re.match(m_commands[i]).hasMatch())
                return i + 1;
        return -1;
    }
    // True when commands matching the patterns arrived from `from` on, in this order.
    bool receivedInOrder(qsizetype from, const QStringList& patterns) const
    {
        for (const QString& pattern : patterns)
            if ((from = find(from, pattern)) < 0)
                return false;
        return true;
    }
    QString recent(qsizetype from) const { return m_commands.mid(from).join(QStringLiteral(", ")); }

private:
    static QString commandText(const QByteArray& report)
    {
        const qsizetype end = report.indexOf('\0', 1);
        const QByteArray text = report.mid(1, end < 0 ? -1 : end - 1);
        const std::vector<std::uint8_t> expected =
            linkpanel::buildCommandReport(text.toStdString(), kOutputReportLength);
        const bool whole = report.size() == kOutputReportLength &&
                           std::equal(expected.begin(), expected.end(), report.begin(),
                                      [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
        return whole ? QString::fromLatin1(text) : QStringLiteral("<malformed>");
    }

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
    QString m_output;
    QStringList m_commands;
};

// The shipped program with the probe plugin: what its window shows, and a way to use it.
class Linkpanel
{
public:
    struct Window
    {
        QString status;
        QString masterChannel1;
        QString slaveChannel1;
        QString memo;
    };

    explicit Linkpanel(const QString& program)
    {
        m_process.setProgram(program);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("linkpanelprobe"));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            forEachLine(m_process, QProcess::StandardOutput, m_out, [this](const QByteArray& line) {
                if (line.startsWith("PROBE ")) {
                    const QStringList f = QString::fromUtf8(line.mid(6)).split(QLatin1Char('\t'));
                    m_window = {f.value(0), f.value(1), f.value(2), f.value(3)};
                    m_seen = true;
                } else if (line.startsWith("PROBE-DONE ")) {
                    m_done.append(QString::fromUtf8(line.mid(11)));
                }
            });
        });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
            forEachLine(m_process, QProcess::StandardError, m_err, [](const QByteArray& line) {
                say("linkpanel: " + QString::fromLocal8Bit(line));
            });
        });
    }
    ~Linkpanel()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(kWaitMs))
            m_process.kill();
    }

    void start() { m_process.start(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool shown() const { return m_seen; }
    const Window& window() const { return m_window; }
    QString describe() const
    {
        return QStringLiteral("status \"%1\", master \"%2\", slave \"%3\", console \"%4\"")
            .arg(m_window.status, m_window.masterChannel1, m_window.slaveChannel1, m_window.memo);
    }
    // Sends a probe command and waits until it ran.
    bool command(const QString& line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        return waitFor([&] { return m_done.contains(line); });
    }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
    Window m_window;
    bool m_seen = false;
    QStringList m_done;
};

const QString kClock = QStringLiteral("#clk \\d\\d:\\d\\d");
const QString kDate = QStringLiteral("#dat \\d\\d\\.\\d\\d\\.\\d\\d");
// The console after a binding: the module's answers to clock and date, nothing else.
const QRegularExpression
    kBindingAnswers(QStringLiteral("^Uhrzeit: \\d\\d:\\d\\d \\| Datum: \\d\\d\\.\\d\\d\\.\\d\\d$"));

struct Timings
{
    double bootSeconds = 0;
    qint64 bindMs = 0;
    qint64 rebindMs = 0;
};

Timings run(const QString& simulatorProgram, const QString& linkpanelProgram, bool udevDaemon)
{
    Timings timings;
    timings.bootSeconds = uptime();
    require(QString::fromLatin1(udevDaemon ? "udev-daemon-runs" : "no-udev-daemon"),
            QFile::exists(QStringLiteral("/run/udev/control")) == udevDaemon);

    Simulator sim(simulatorProgram);
    Linkpanel app(linkpanelProgram);
    const auto seen = [&app] { return app.describe(); };
    const auto window = [&app] { return app.window(); };

    // Started before the module is there.
    app.start();
    require(QStringLiteral("window-shown"), waitFor([&] { return app.shown(); }), seen);
    require(QStringLiteral("not-bound-at-start"),
            window().status == QStringLiteral("Device nicht gefunden!"), seen);

    QElapsedTimer clock;
    clock.start();
    sim.start();
    require(QStringLiteral("simulator-on-uhid"),
            waitFor([&] { return sim.said(QStringLiteral("master module at /dev/uhid")); }),
            [&sim] { return sim.output(); });
    require(QStringLiteral("bound"), waitFor([&] { return window().status == kFound; }), seen);
    timings.bindMs = clock.elapsed();
    require(QStringLiteral("clock-then-date-sent"), waitFor([&] {
                return sim.receivedInOrder(0, {kClock, kDate});
            }),
            [&sim] { return sim.recent(0); });
    require(QStringLiteral("clock-and-date-answered"),
            waitFor([&] { return kBindingAnswers.match(window().memo).hasMatch(); }), seen);

    // Polling the master and slave 1 from the "Automatik" page.
    require(QStringLiteral("start-clicked"),
            app.command(QStringLiteral("page 0")) && app.command(QStringLiteral("click b_Start")));
    require(QStringLiteral("polling-master-and-slave"), waitFor([&] {
                return sim.receivedInOrder(0, {QStringLiteral("#prt"), QStringLiteral("#tem"),
                                               QStringLiteral("#ssi"),
                                               QStringLiteral("#prt 1,1,1")}) &&
                       window().masterChannel1 != kBlank && window().slaveChannel1 != kBlank;
            }),
            seen);

    // Pulled while polling.
    sim.togglePlug();
    require(QStringLiteral("unplugged-panels-blank"), waitFor([&] {
                return window().status == kRemoved && window().masterChannel1 == kBlank &&
                       window().slaveChannel1 == kBlank;
            }),
            seen);

    // Plugged in again: bound afresh, and the polling that ran goes on.
    const qsizetype beforeReplug = sim.commands().size();
    clock.restart();
    sim.togglePlug();
    require(QStringLiteral("rebound"), waitFor([&] { return window().status == kFound; }), seen);
    timings.rebindMs = clock.elapsed();
    require(QStringLiteral("clock-and-date-sent-again"), waitFor([&] {
                return sim.receivedInOrder(beforeReplug, {kClock, kDate});
            }),
            [&] { return sim.recent(beforeReplug); });
    require(QStringLiteral("polling-goes-on"), waitFor([&] {
                const qsizetype bound = sim.find(beforeReplug, kDate);
                return bound > 0 && sim.find(bound, QStringLiteral("#prt")) > 0 &&
                       sim.find(bound, QStringLiteral("#prt 1,1,1")) > 0 &&
                       window().masterChannel1 != kBlank && window().slaveChannel1 != kBlank;
            }),
            [&] { return app.describe() + "; sent " + sim.recent(beforeReplug); });

    // Pulled and plugged in again at once: the removal and the addition may reach the program
    // together, the new device possibly at the node of the old one.
    const qsizetype beforeQuickReplug = sim.commands().size();
    sim.replug();
    require(QStringLiteral("quick-replug-rebound"), waitFor([&] {
                const qsizetype bound = sim.find(beforeQuickReplug, kDate);
                return sim.receivedInOrder(beforeQuickReplug, {kClock, kDate}) &&
                       sim.find(bound, QStringLiteral("#prt")) > 0 && window().status == kFound;
            }),
            [&] { return app.describe() + "; sent " + sim.recent(beforeQuickReplug); });
    require(QStringLiteral("no-malformed-report"),
            !sim.commands().contains(QStringLiteral("<malformed>")));
    require(QStringLiteral("program-still-running"), app.running());
    return timings;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString mode = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (mode != QLatin1String("udev") && mode != QLatin1String("kernel")) {
        say(QStringLiteral("FERROLINK-VM-RESULT: FAIL usage: uhidguest <ferrolink-sim> "
                           "<linkpanel> <udev|kernel>"));
        return 2;
    }
    try {
        const Timings t = run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                              mode == QLatin1String("udev"));
        say(QStringLiteral("FERROLINK-VM-RESULT: PASS %1 boot=%2s bind=%3ms rebind=%4ms")
                .arg(mode)
                .arg(t.bootSeconds, 0, 'f', 2)
                .arg(t.bindMs)
                .arg(t.rebindMs));
        return 0;
    } catch (const Failure& failure) {
        say("CHECK " + failure.check + ": FAILED (" + failure.detail + ")");
        say("FERROLINK-VM-RESULT: FAIL " + mode + " " + failure.check);
        return 1;
    }
}
