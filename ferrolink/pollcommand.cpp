/*
 * Polls the master module, and a slave when asked to, and writes the records to a file or standard
 * output until a limit, a stop or an error ends it. runPoll turns the words into settings first,
 * then checks that the output can be written, waits for the module, and opens the output last.
 * From there PollRun does the work inside the event loop, and its finished signal brings the exit
 * code. The helpers report a wrong option by an empty result and a message in error, which runPoll
 * prints as a usage error.
 */
#include "commandparser.h"
#include "commands.h"
#include "exitcode.h"
#include "keepawake.h"
#include "moduleconnection.h"
#include "pollrun.h"
#include "stopsignals.h"

#include <QEventLoop>

namespace ferrolink {

namespace {

// The help text of --wait names this time as "2 s"; the two have to change together.
constexpr int kFindModuleMs = 2000;
// findModuleMs turns the seconds into int milliseconds: 1e6 s is 1,000,000,000 ms, below the
// 2,147,483,647 an int holds. A limit above about 2.1e6 s would overflow it.
constexpr double kMaxWaitSeconds = 1e6;
// Stands in for the missing time of a bare --wait. It must not read as a number, or it could be
// mistaken for a time.
constexpr auto kWaitWithoutLimit = QLatin1String("without-limit");
constexpr int kMaxPower = 15; // the track bar's range
constexpr double kMaxDurationSeconds = 1e6;
constexpr double kMaxAnswerSeconds = 3600;
constexpr qint64 kMaxCount = 1'000'000'000;

// The options in one place, so that the objects given to the parser are the ones asked for later.
// Where an option has a default, the parser returns that text when the user gave none, and it goes
// through the same checks as a typed value; a default that breaks its own rule would make every
// plain call fail.
struct PollOptions
{
    QCommandLineOption slave{QStringLiteral("slave"),
                             QStringLiteral("Poll the slave at address A (1-255) in turn with the "
                                            "master."),
                             QStringLiteral("A")};
    QCommandLineOption outputs{
        QStringLiteral("outputs"),
        QStringLiteral("The slave's two outputs as the check boxes set them, e.g. 1,0 "
                       "(default 1,1, both on, as the window starts)."),
        QStringLiteral("O1,O2"), QStringLiteral("1,1")};
    QCommandLineOption power{QStringLiteral("power"),
                             QStringLiteral("The master's transmit power, 0-15, as the track bar "
                                            "sets it (default 15)."),
                             QStringLiteral("P"), QStringLiteral("15")};
    QCommandLineOption answerTimeout{
        QStringLiteral("answer-timeout"),
        QStringLiteral("Give up a slave's answer S seconds after its request; the slave's record "
                       "then has status timeout and the slave is asked again after the next "
                       "master cycle (default 2)."),
        QStringLiteral("S"), QStringLiteral("2")};
    QCommandLineOption count{QStringLiteral("count"), QStringLiteral("Stop after N records."),
                             QStringLiteral("N")};
    QCommandLineOption duration{QStringLiteral("duration"), QStringLiteral("Stop after T seconds."),
                                QStringLiteral("T")};
    QCommandLineOption csv{QStringLiteral("csv"),
                           QStringLiteral("Write CSV to FILE, - for standard output (the "
                                          "default)."),
                           QStringLiteral("FILE")};
    QCommandLineOption jsonl{QStringLiteral("jsonl"),
                             QStringLiteral("Write JSON Lines to FILE, - for standard output."),
                             QStringLiteral("FILE")};
    QCommandLineOption append{
        QStringLiteral("append"),
        QStringLiteral("Continue FILE after the records in it, without a second header, instead "
                       "of starting it anew; refused when FILE holds something else.")};
    QCommandLineOption time{QStringLiteral("time"),
                            QStringLiteral("The records' time as local (the default: local time "
                                           "with its offset from UTC), utc, or epoch (seconds "
                                           "since 1970)."),
                            QStringLiteral("local|utc|epoch"), QStringLiteral("local")};
    QCommandLineOption lineEnding{QStringLiteral("line-ending"),
                                  QStringLiteral("End CSV lines with crlf (the default, as RFC "
                                                 "4180 has it) or lf."),
                                  QStringLiteral("crlf|lf"), QStringLiteral("crlf")};
    QCommandLineOption wait{QStringLiteral("wait"),
                            QStringLiteral("Wait up to T seconds for the master module to appear "
                                           "(without T: until it does) instead of giving up "
                                           "after 2 s."),
                            QStringLiteral("T")};
    QCommandLineOption exitOnUnplug{
        QStringLiteral("exit-on-unplug"),
        QStringLiteral("End with exit code 1 when the module goes away, instead of polling on "
                       "once it is back.")};

    // The parser knows only what is listed here: an option added above but not in this list is
    // refused as unknown on the command line.
    QList<QCommandLineOption> all() const
    {
        return {slave, outputs, power, answerTimeout, count, duration,    csv,
                jsonl, append,  time,  lineEnding,    wait,  exitOnUnplug};
    }
};

// The settings the options give; empty with error set when one is wrong.
std::optional<PollRun::Settings> pollSettings(const QCommandLineParser& parser,
                                              const PollOptions& o, QString& error)
{
    // What no option sets keeps the value PollRun::Settings starts with; without --slave the
    // address is left alone, and likewise the count and the duration.
    PollRun::Settings settings;
    if (parser.isSet(o.slave)) {
        // The result is stored before it is checked: an empty one, for a word that is no whole
        // number or lies outside 1 to 255, ends the function, so the settings holding it are not
        // handed out.
        settings.slaveAddress = wholeNumber(parser.value(o.slave), 1, 255);
        if (!settings.slaveAddress) {
            error = QStringLiteral("--slave needs an address from 1 to 255");
            return std::nullopt;
        }
    }
    const QStringList outputs = parser.value(o.outputs).split(QLatin1Char(','));
    // The size is tested first, which also makes the two indexes below valid. "1,0" gives two
    // parts and passes; "1" gives one and "1,0," three, the last empty, and both are refused. So
    // is "1, 0", whose second part begins with a space.
    if (outputs.size() != 2 || !std::all_of(outputs.begin(), outputs.end(), [](const QString& v) {
            return v == QLatin1String("0") || v == QLatin1String("1");
        })) {
        error = QStringLiteral("--outputs needs two values 0 or 1, such as 1,0");
        return std::nullopt;
    }
    settings.outputs[0] = outputs[0] == QLatin1String("1");
    settings.outputs[1] = outputs[1] == QLatin1String("1");
    const auto power = wholeNumber(parser.value(o.power), 0, kMaxPower);
    if (!power) {
        error = QStringLiteral("--power needs a value from 0 to %1").arg(kMaxPower);
        return std::nullopt;
    }
    settings.power = *power;
    const auto answerSeconds = secondsValue(parser.value(o.answerTimeout), kMaxAnswerSeconds);
    // The time is cut to whole milliseconds below, so less than one would become 0: 0.0005 s is
    // 0.5 ms and refused, 0.0015 s is 1.5 ms and becomes 1, the default 2 becomes 2000.
    if (!answerSeconds || *answerSeconds * 1000 < 1) {
        error = QStringLiteral("--answer-timeout needs seconds above 0, at most %1")
                    .arg(kMaxAnswerSeconds);
        return std::nullopt;
    }
    settings.answerTimeoutMs = static_cast<int>(*answerSeconds * 1000);
    // Only the pair is refused. With neither, no limit is set here and the polling goes on until
    // something else ends it.
    if (parser.isSet(o.count) && parser.isSet(o.duration)) {
        error = QStringLiteral("--count and --duration exclude each other");
        return std::nullopt;
    }
    if (parser.isSet(o.count)) {
        bool ok = false;
        const qint64 count = parser.value(o.count).toLongLong(&ok);
        // ok is false for text that is no number and for one too large for 64 bits, so the range
        // is compared only for a value that was really read.
        if (!ok || count < 1 || count > kMaxCount) {
            error = QStringLiteral("--count needs a whole number from 1 to %1").arg(kMaxCount);
            return std::nullopt;
        }
        settings.count = count;
    }
    if (parser.isSet(o.duration)) {
        const auto seconds = secondsValue(parser.value(o.duration), kMaxDurationSeconds);
        if (!seconds) {
            error = QStringLiteral("--duration needs seconds above 0, at most %1")
                        .arg(kMaxDurationSeconds);
            return std::nullopt;
        }
        settings.durationMs = static_cast<qint64>(*seconds * 1000);
    }
    settings.exitOnUnplug = parser.isSet(o.exitOnUnplug);
    return settings;
}

// "--wait" takes a time only when a number follows (a wrong one, such as -5, is said as one);
// alone it waits without limit, which the parser, knowing only options with or without a
// value, is told in a value of its own.
QStringList withWaitValue(QStringList words)
{
    // Looks at each word together with the one after it. "--wait 30" stays as two words for the
    // parser, while "--wait --count 5" becomes "--wait=without-limit --count 5"; otherwise the
    // parser would take --count as the time. "--wait=30" is one word and passes unchanged.
    for (qsizetype i = 0; i < words.size(); ++i) {
        bool number = false;
        // The last word has no successor; number then stays false, so a --wait at the end waits
        // without limit.
        if (i + 1 < words.size())
            words[i + 1].toDouble(&number);
        const bool timeFollows = number;
        if (words[i] == QLatin1String("--wait") && !timeFollows)
            words[i] = QStringLiteral("--wait=") + kWaitWithoutLimit;
    }
    return words;
}

// How long to look for the module: -1 without limit; empty with error set when the value is
// wrong.
std::optional<int> findModuleMs(const QCommandLineParser& parser, const PollOptions& o,
                                QString& error)
{
    if (!parser.isSet(o.wait))
        return kFindModuleMs;
    // Compared before the value is read as seconds, since the word is no number and would be
    // refused below. -1 is negative, which waitForModule takes as no time limit.
    if (parser.value(o.wait) == kWaitWithoutLimit)
        return -1;
    const auto seconds = secondsValue(parser.value(o.wait), kMaxWaitSeconds);
    if (!seconds) {
        error = QStringLiteral("--wait needs seconds above 0, at most %1").arg(kMaxWaitSeconds);
        return std::nullopt;
    }
    // Fractions of a second count: 2.5 gives 2500 ms.
    return static_cast<int>(*seconds * 1000);
}

// The records' style the options give; empty with error set when one is wrong.
std::optional<RecordStyle> recordStyle(const QCommandLineParser& parser, const PollOptions& o,
                                       QString& error)
{
    // local and crlf, the defaults of their options, match no assignment below and leave the style
    // as it was constructed.
    RecordStyle style;
    const QString time = parser.value(o.time);
    if (time == QLatin1String("utc"))
        style.time = RecordStyle::Time::Utc;
    else if (time == QLatin1String("epoch"))
        style.time = RecordStyle::Time::Epoch;
    else if (time != QLatin1String("local"))
        error = QStringLiteral("--time needs local, utc or epoch");
    const QString ending = parser.value(o.lineEnding);
    if (ending == QLatin1String("lf"))
        style.csvLineEnding = RecordStyle::LineEnding::Lf;
    else if (ending != QLatin1String("crlf"))
        error = QStringLiteral("--line-ending needs crlf or lf");
    // isSet is true only for an option the user typed, not for its default: --jsonl alone passes,
    // while --jsonl with --line-ending is refused even when the ending is lf.
    if (parser.isSet(o.lineEnding) && parser.isSet(o.jsonl))
        error = QStringLiteral("--line-ending is for CSV; JSON Lines end with lf");
    // The checks above do not return one by one; the last that fails leaves its message. Any text
    // in error counts as a failure, so the caller must pass it in empty, as runPoll does by
    // returning at the first error.
    if (!error.isEmpty())
        return std::nullopt;
    return style;
}

} // namespace

int runPoll(const QStringList& words)
{
    CommandParser command(
        QStringLiteral("poll"),
        QStringLiteral(
            "Polls the master module (and a slave in turn) as \"Start\" on the "
            "\"Automatik\" page does and writes one record per finished module cycle: "
            "time, elapsed_ms, module, address, in1, in2, ch1_raw..ch3_raw, "
            "ch1_mv..ch3_mv, temperature_c, rssi_percent, power, status (ok, absent, "
            "timeout, unplugged). A value the cycle did not get is left empty. Each "
            "record is written as it is finished; Ctrl+C ends with exit code 0, SIGHUP opens the "
            "output file again (log rotation)."),
        QStringLiteral("[--slave A] [--outputs O1,O2] [--power P] [--answer-timeout S] "
                       "[--count N | --duration T] [--csv FILE|- | --jsonl FILE|-] [--append] "
                       "[--time local|utc|epoch] [--line-ending crlf|lf] [--wait [T]] "
                       "[--exit-on-unplug]"));
    const PollOptions o;
    command.parser().addOptions(o.all());
    // The words are rewritten before they are parsed, because the parser would otherwise take the
    // word after a bare --wait as its value or find none.
    if (const auto done = command.parseOptionsOnly(withWaitValue(words)))
        return *done;
    QCommandLineParser& parser = command.parser();
    QString error;
    const auto settings = pollSettings(parser, o, error);
    if (!settings)
        return usageError(command.command(), error);
    if (parser.isSet(o.csv) && parser.isSet(o.jsonl))
        return usageError(command.command(),
                          QStringLiteral("--csv and --jsonl exclude each other"));

    // An output that cannot be written is an error before anything else, but it is replaced
    // only once there is a module to poll: without one, last night's records stay.
    const auto style = recordStyle(parser, o, error);
    if (!style)
        return usageError(command.command(), error);
    const auto waitMs = findModuleMs(parser, o, error);
    if (!waitMs)
        return usageError(command.command(), error);
    const bool json = parser.isSet(o.jsonl);
    RecordWriter writer(json ? RecordWriter::Format::JsonLines : RecordWriter::Format::Csv, *style);
    // Without --csv or --jsonl the path is "-", standard output, and the format CSV.
    const QString path = json ? parser.value(o.jsonl)
                              : (parser.isSet(o.csv) ? parser.value(o.csv) : QStringLiteral("-"));
    const bool append = parser.isSet(o.append);
    // Covers a typed "-" as well as the default: standard output has no earlier records to
    // continue.
    if (append && path == QLatin1String("-"))
        return usageError(command.command(),
                          QStringLiteral("--append needs --csv FILE or --jsonl FILE"));
    // Only asks whether the path can be written. The file is opened further down, after the module
    // is found, and that can still fail, so writer.open has a check of its own.
    if (const QString reason = RecordWriter::whyNotWritable(path); !reason.isEmpty()) {
        printError(QStringLiteral("cannot write %1: %2").arg(path, reason));
        return kFailed;
    }
    // From here a stop ends the command in order; one before the module is found leaves the
    // output as it was.
    StopSignals stop(StopSignals::HangUp::Reopens);
    // true sets the module's clock and date at each binding, also when it comes back after being
    // unplugged during the run.
    ModuleConnection connection(true);
    const bool found = connection.waitForModule(*waitMs, &stop);
    // Asked before found: a stop during the wait is an orderly end with kDone, not a missing
    // module, and it returns before the output is opened.
    if (stop.stopped())
        return kDone;
    if (!found) {
        printError(connection.whyNotBound());
        return connection.notBoundExitCode();
    }
    // The first step that changes the output; each return above leaves the earlier records in
    // place.
    if (!writer.open(path, append ? RecordWriter::Mode::Append : RecordWriter::Mode::Replace)) {
        printError(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
        return kFailed;
    }
    PollRun run(connection, writer, *settings);
    // A stop goes to the run and not to the loop, so that the run can end its work first; the loop
    // ends when the run emits finished.
    QObject::connect(&stop, &StopSignals::stopRequested, &run, &PollRun::stop);
    QObject::connect(&stop, &StopSignals::reopenRequested, &run, &PollRun::reopenOutput);
    QEventLoop loop;
    int result = kDone;
    // Connected before the run starts, so that its exit code is not missed. result and loop are
    // captured by reference and live until this function returns, beyond the loop that serves the
    // signal.
    QObject::connect(&run, &PollRun::finished, &loop, [&](int exitCode) {
        result = exitCode;
        loop.quit();
    });
    // Nights of records are what poll is for: the computer stays awake for them.
    const KeepAwake awake;
    run.start();
    loop.exec();
    // Closed before the return, so that main, which checks standard output after the command,
    // judges the finished output: a failed write there turns kDone into kFailed.
    writer.close();
    return result;
}

} // namespace ferrolink
