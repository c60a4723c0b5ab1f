/*
 * Turns the simulator's command line into a Setup or an error text. The options are members of one
 * struct: its list registers them with the parser, and the same members then serve as keys to read
 * the values back. Numbers pass through one checking helper. A refused value or combination throws
 * a UsageError from whichever helper finds it, and parseCommandLine catches it and returns an
 * empty result.
 */
#include "commandline.h"

#include "simprotocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace sim {

namespace {

// A minute: far beyond any radio link's time, and a bound on what waits in the meantime.
constexpr int kMaxAnswerDelayMs = 60000;

// The command line's options, in the order --help lists them.
struct Options
{
    // This and the four options after it may be repeated; masterOptions makes one slave of each
    // value.
    QCommandLineOption slave{QStringLiteral("slave"),
                             QStringLiteral("A slave that answers at <address>."),
                             QStringLiteral("address")};
    QCommandLineOption absent{QStringLiteral("absent"),
                              QStringLiteral("An address where no slave answers."),
                              QStringLiteral("address")};
    QCommandLineOption slow{QStringLiteral("slow"),
                            QStringLiteral("A slave that answers late at <address>."),
                            QStringLiteral("address")};
    QCommandLineOption garbled{QStringLiteral("garbled"),
                               QStringLiteral("A slave that answers with random bytes at "
                                              "<address>."),
                               QStringLiteral("address")};
    QCommandLineOption fading{QStringLiteral("fading"),
                              QStringLiteral("A slave at <address> whose signal strength fades "
                                             "from 95 % to 5 % and back every 30 s."),
                              QStringLiteral("address")};
    // One value for all slow slaves, wherever it stands on the command line. Defaults are given as
    // text because the parser returns them through value() like typed ones, so they pass the same
    // checks.
    QCommandLineOption slowSteps{
        QStringLiteral("slow-steps"),
        QStringLiteral("Steps of 100 ms before a slow slave answers (default 5)."),
        QStringLiteral("steps"), QStringLiteral("5")};
    QCommandLineOption seed{QStringLiteral("seed"),
                            QStringLiteral("Seed of the readings' drift and of random bytes."),
                            QStringLiteral("number"), QStringLiteral("1")};
    QCommandLineOption drift{
        QStringLiteral("drift"),
        QStringLiteral("Largest change of an analog raw value every 100 ms (default 8); 0 keeps "
                       "every reading still, so that two runs with one seed read the same."),
        QStringLiteral("step"), QStringLiteral("8")};
    QCommandLineOption flood{QStringLiteral("flood"),
                             QStringLiteral("The master module sends <lines> unasked lines every "
                                            "100 ms."),
                             QStringLiteral("lines"), QStringLiteral("0")};
    QCommandLineOption socket{
        QStringLiteral("socket"),
        QStringLiteral("The master module's socket: a name in the user's runtime directory, "
                       "or a path in a folder that only the user may write to (default %1).")
            .arg(QLatin1String(protocol::kDefaultSocketName)),
        QStringLiteral("name"), QLatin1String(protocol::kDefaultSocketName)};
    QCommandLineOption masters{
        QStringLiteral("masters"),
        QStringLiteral("Offer <n> master modules (at most %1), each with its own serial number "
                       "and seed: the second at the socket's path followed by -2, and so on.")
            .arg(protocol::kMaxMasters),
        QStringLiteral("n"), QStringLiteral("1")};
    QCommandLineOption noMaster{QStringLiteral("no-master"),
                                QStringLiteral("Offer no master module.")};
    QCommandLineOption uhid{
        QStringLiteral("uhid"),
        QStringLiteral("Offer the master module as a kernel HID device through /dev/uhid "
                       "instead of the socket. SIGUSR1 unplugs it, the next SIGUSR1 plugs it "
                       "in again; SIGUSR2 unplugs it and plugs it in again at once.")};
    QCommandLineOption log{QStringLiteral("log"),
                           QStringLiteral("Print each output report the master module "
                                          "receives, in hex, to standard error.")};
    QCommandLineOption timedLog{
        QStringLiteral("timed-log"),
        QStringLiteral("As --log, each line beginning with the wall-clock time in seconds since "
                       "1970 (to the microsecond), and with the input reports the master "
                       "module sends as well, so that an answer can be timed on its way.")};
    // Has no default: whether the option is set decides if there is a serial module at all.
    QCommandLineOption serial{
        QStringLiteral("serial"),
        QStringLiteral("A module on a pseudo-terminal whose firmware runs at <baud>."),
        QStringLiteral("baud")};
    QCommandLineOption bootloader{QStringLiteral("bootloader"),
                                  QStringLiteral("The serial module starts in its bootloader.")};
    QCommandLineOption pace{QStringLiteral("pace"),
                            QStringLiteral("Serial bytes take the time of a real line at the "
                                           "baud rate set (10 bits a byte).")};
    QCommandLineOption failPage{
        QStringLiteral("fail-page"),
        QStringLiteral("The bootloader answers page <page> with the error letter (c, n or p; "
                       "default c), as <page>[:<letter>]."),
        QStringLiteral("page")};
    QCommandLineOption silent{QStringLiteral("silent"),
                              QStringLiteral("The serial module answers nothing.")};
    QCommandLineOption randomBytes{
        QStringLiteral("random-bytes"),
        QStringLiteral("The serial module answers everything with random bytes.")};
    QCommandLineOption imageOut{
        QStringLiteral("image-out"),
        QStringLiteral("Write the flashed pages (15360 bytes) to <file> after every page."),
        QStringLiteral("file")};
    QCommandLineOption registerIn{
        QStringLiteral("register"),
        QStringLiteral("Enter the serial module's device in the port table of <config.ini> "
                       "(and empty the entry again at the end)."),
        QStringLiteral("config.ini")};
    // The default 0 stands for the lowest free number, which is why serialSetup accepts 0 as a
    // port.
    QCommandLineOption com{
        QStringLiteral("com"),
        QStringLiteral("The port number to enter it under (default: the lowest free one)."),
        QStringLiteral("n"), QStringLiteral("0")};
    QCommandLineOption answerDelay{
        QStringLiteral("answer-delay"),
        QStringLiteral("The master module's answers, its own and those it relays from the slaves, "
                       "go out <ms> milliseconds after the request, as over a radio link (0-%1, "
                       "default 0).")
            .arg(kMaxAnswerDelayMs),
        QStringLiteral("ms"), QStringLiteral("0")};

    // The parser knows only what is listed here. An option declared above but left out of this
    // list would be refused as unknown on the command line.
    QList<QCommandLineOption> all() const
    {
        return {slave,    absent,     slow,       garbled,    fading,   slowSteps, seed,
                drift,    flood,      socket,     masters,    noMaster, uhid,      log,
                timedLog, serial,     bootloader, pace,       failPage, silent,    randomBytes,
                imageOut, registerIn, com,        answerDelay};
    }
};

// A command line that cannot be followed.
struct UsageError
{
    // Becomes parseCommandLine's error text unchanged.
    QString text;
};

// Reads a decimal whole number that must be at least the given minimum. toInt() fails on empty
// text, on trailing letters and on values beyond int, so 12x and 3000000000 are refused just as a
// value below the minimum is. The noun phrase completes the message: 0 given as a slave address,
// with minimum 1, throws "not a slave address: 0".
int number(const QString& text, const QString& what, int least)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Both texts go in with a single arg() call, so a %1 typed by the user is not taken for a
    // place marker.
    if (!ok || value < least)
        throw UsageError{QStringLiteral("not %1: %2").arg(what, text)};
    return value;
}

// Appends one entry for each value, behind those already there. An address given twice yields two
// entries.
void addSlaves(const QStringList& values, SlaveBehaviour behaviour, int delaySteps,
               std::vector<SlaveConfig>& slaves)
{
    for (const QString& value : values) {
        const int address = number(value, QStringLiteral("a slave address"), 1);
        // Only slow slaves carry the delay; for the other behaviours it is 0, whatever
        // --slow-steps says.
        slaves.push_back({address, behaviour, behaviour == SlaveBehaviour::Slow ? delaySteps : 0});
    }
}

// Collects the slaves grouped by behaviour, not in the order typed: --slow 7 --slave 3 gives slave
// 3 first, with delay 0, and then slave 7 with the default delay of 5 steps.
MasterModule::Options masterOptions(const QCommandLineParser& parser, const Options& o,
                                    std::uint32_t seed)
{
    MasterModule::Options options;
    options.seed = seed;
    // Read before the slaves are added and checked even if none is slow, so a bad step count is
    // refused in either case.
    const int delaySteps =
        number(parser.value(o.slowSteps), QStringLiteral("a number of steps"), 0);
    options.driftStep = number(parser.value(o.drift), QStringLiteral("a drift step"), 0);
    options.floodLinesPerStep =
        number(parser.value(o.flood), QStringLiteral("a number of lines"), 0);
    addSlaves(parser.values(o.slave), SlaveBehaviour::Present, delaySteps, options.slaves);
    addSlaves(parser.values(o.absent), SlaveBehaviour::Absent, delaySteps, options.slaves);
    addSlaves(parser.values(o.slow), SlaveBehaviour::Slow, delaySteps, options.slaves);
    addSlaves(parser.values(o.garbled), SlaveBehaviour::Garbled, delaySteps, options.slaves);
    addSlaves(parser.values(o.fading), SlaveBehaviour::Fading, delaySteps, options.slaves);
    return options;
}

// To be called only when --serial is set: without it the value is empty and fails the baud rate
// check.
SerialSetup serialSetup(const QCommandLineParser& parser, const Options& o)
{
    SerialSetup serial;
    serial.baudrate = number(parser.value(o.serial), QStringLiteral("a baud rate"), 1);
    serial.bootloader = parser.isSet(o.bootloader);
    for (const QString& value : parser.values(o.failPage)) {
        // 12:n splits into page 12 and letter n, while 12 alone takes the letter c. 12: leaves an
        // empty second part and is refused, as is 12:n:p with its three parts.
        const QStringList parts = value.split(QLatin1Char(':'));
        const int page = number(parts.front(), QStringLiteral("a page"), 0);
        const QString letter = parts.size() > 1 ? parts[1] : QStringLiteral("c");
        // The length test is needed beside contains(), which looks for a substring and would also
        // accept cn or an empty text. Capital letters are refused.
        if (parts.size() > 2 || letter.size() != 1 || !QStringLiteral("cnp").contains(letter))
            throw UsageError{QStringLiteral("not a page and error letter: %1").arg(value)};
        // A page named more than once keeps the letter given last.
        serial.failedPages[page] = letter.front().toLatin1();
    }
    serial.silent = parser.isSet(o.silent);
    serial.randomBytes = parser.isSet(o.randomBytes);
    serial.paced = parser.isSet(o.pace);
    // Without a default, an option that was not given reads as empty text, so this path and the
    // next are empty unless set.
    serial.imagePath = parser.value(o.imageOut);
    serial.settingsFile = parser.value(o.registerIn);
    serial.port = number(parser.value(o.com), QStringLiteral("a port number"), 0);
    return serial;
}

// A slash anywhere makes the name a path that is taken as it stands, so ./sim is relative to the
// working directory. A plain sim is placed in the user's runtime directory, on Linux typically as
// /run/user/1000/sim.
QString socketPath(const QString& name)
{
    return name.contains(QLatin1Char('/'))
               ? name
               : QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                     .filePath(name);
}

} // namespace

// Sets error only when it returns an empty result. The first check that fails ends the work, so a
// command line with several mistakes reports one of them.
std::optional<Setup> parseCommandLine(const QCoreApplication& app, QString& error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates Ferrolink modules without hardware: the master module for linkpanel through "
        "a local socket of the current user, and with --serial a module with its bootloader "
        "for pageflash on a pseudo-terminal. Ending the program unplugs them."));
    parser.addHelpOption();
    const Options o;
    parser.addOptions(o.all());
    // Must follow addOptions(). On --help, an unknown option or a missing value, process() prints
    // its text and ends the program, so the code below sees only known options.
    parser.process(app);

    try {
        Setup setup;
        // number() lets no negative value through, so the cast changes nothing; the largest seed
        // is 2147483647.
        setup.seed =
            static_cast<std::uint32_t>(number(parser.value(o.seed), QStringLiteral("a seed"), 0));
        // With --no-master the master stays unset, and the values of its options, such as --slave
        // or --drift, are not even checked.
        if (!parser.isSet(o.noMaster))
            setup.master = masterOptions(parser, o, setup.seed);
        // Keeps its default of 1 with --no-master too, so setup.master, not this count, tells
        // whether there is a master.
        setup.masters = number(parser.value(o.masters), QStringLiteral("a number of masters"), 1);
        if (setup.masters > protocol::kMaxMasters)
            throw UsageError{
                QStringLiteral("at most %1 master modules").arg(protocol::kMaxMasters)};
        const int delay =
            number(parser.value(o.answerDelay), QStringLiteral("a delay in milliseconds"), 0);
        // number() knows only a lower bound, so the upper one is tested here: 60000 passes and
        // 60001 is refused.
        if (delay > kMaxAnswerDelayMs)
            throw UsageError{QStringLiteral("--answer-delay is at most %1 ms: %2")
                                 .arg(kMaxAnswerDelayMs)
                                 .arg(delay)};
        setup.answerDelay = std::chrono::milliseconds(delay);
        setup.uhid = parser.isSet(o.uhid);
        setup.timedLog = parser.isSet(o.timedLog);
        // Timed logging implies logging, so a returned Setup never has timedLog without
        // logReports. This needs timedLog to be set first.
        setup.logReports = parser.isSet(o.log) || setup.timedLog;
        if (setup.timedLog && setup.uhid)
            throw UsageError{QStringLiteral("--timed-log works on the socket, not with --uhid")};
        setup.socketPath = socketPath(parser.value(o.socket));
        // Without a serial module there is no device to register and there are no flashed pages to
        // write, so asking for either is an error instead of passing unnoticed.
        if (parser.isSet(o.serial))
            setup.serial = serialSetup(parser, o);
        else if (parser.isSet(o.registerIn) || parser.isSet(o.imageOut))
            throw UsageError{QStringLiteral("--register and --image-out need --serial")};
        // Either module alone is enough, so --no-master together with --serial passes.
        if (!setup.master && !setup.serial)
            throw UsageError{QStringLiteral("nothing to simulate (--no-master without --serial)")};
        return setup;
    } catch (const UsageError& usage) {
        // The Setup being filled was local to the try block, so a half-filled one cannot reach the
        // caller.
        error = usage.text;
        return std::nullopt;
    }
}

} // namespace sim
