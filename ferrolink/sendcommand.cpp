#include "commandparser.h"
#include "commands.h"
#include "exitcode.h"
#include "moduleconnection.h"
#include "moduletext.h"
#include "outputpump.h"
#include "standardoutput.h"
#include "stopsignals.h"
#include "systemmessage.h"
#include "writeerror.h"

#include <QEventLoop>
#include <QStringEncoder>
#include <QTextStream>
#include <QTimer>

namespace ferrolink {

namespace {

constexpr int kFindModuleMs = 2000;
// Keeps the interval in milliseconds within an int: 3600 s are 3,600,000 ms.
constexpr double kMaxQuietSeconds = 3600;

// The command as the module's bytes, as the console's edit would take it: at most its
// number of characters, every character in the module's code page. Empty with error set.
std::optional<std::string> moduleCommand(const QString& text, QString& error)
{
    if (text.isEmpty()) {
        error = QStringLiteral("empty command");
        return std::nullopt;
    }
    if (text.size() > linkpanel::kConsoleCommandLength) {
        error = QStringLiteral("longer than %1 characters: %2")
                    .arg(linkpanel::kConsoleCommandLength)
                    .arg(text);
        return std::nullopt;
    }
    const std::string bytes = common::toModuleText(text);
    // The conversion reports no loss itself, so the bytes are converted back: a character that was
    // replaced or dropped makes the two texts differ.
    if (common::fromModuleText(bytes) != text) {
        error = QStringLiteral("a character the module's code page lacks: %1").arg(text);
        return std::nullopt;
    }
    return bytes;
}

} // namespace

int runSend(const QStringList& words)
{
    CommandParser command(
        QStringLiteral("send"),
        QStringLiteral("Writes each command to the master module as the console does and prints "
                       "the answer lines as they arrive, until the quiet time passes without a "
                       "line."),
        QStringLiteral("[--timeout S] TEXT..."));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Seconds without an answer line after which to stop (default 1)."),
        QStringLiteral("S"), QStringLiteral("1"));
    command.parser().addOption(timeout);
    if (const auto done = command.parse(words))
        return *done;
    const auto quietSeconds = secondsValue(command.parser().value(timeout), kMaxQuietSeconds);
    if (!quietSeconds)
        return usageError(
            command.command(),
            QStringLiteral("--timeout needs seconds above 0, at most %1").arg(kMaxQuietSeconds));
    const QStringList texts = command.parser().positionalArguments();
    if (texts.isEmpty())
        return usageError(command.command(), QStringLiteral("no command to send"));
    std::vector<std::string> commands;
    for (const QString& text : texts) {
        QString error;
        const auto bytes = moduleCommand(text, error);
        if (!bytes)
            return usageError(command.command(), error);
        commands.push_back(*bytes);
    }

    ModuleConnection connection(false);
    if (!connection.waitForModule(kFindModuleMs)) {
        printError(connection.whyNotBound());
        return connection.notBoundExitCode();
    }
    linkpanel::ResponseLineRing& ring = connection.ring();
    ring.reset(); // nothing said before the first command is an answer to it
    for (const std::string& text : commands) {
        if (!connection.module().write(text)) {
            const auto code = static_cast<unsigned>(connection.module().lastError());
            printError(QString::fromLocal8Bit(
                linkpanel::writeErrorLine(code, linkpanel::systemMessage(code))));
            return kFailed;
        }
    }

    int result = kDone;
    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(static_cast<int>(*quietSeconds * 1000));
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer pump;
    pump.setInterval(linkpanel::kPumpIntervalMs);
    QTextStream out(&StandardOutput::instance());
    QObject::connect(&pump, &QTimer::timeout, &loop, [&] {
        const linkpanel::PumpOutput output = linkpanel::pumpTick(ring, true);
        if (output.kind == linkpanel::PumpOutput::Kind::Nothing)
            return;
        out << common::fromModuleText(output.text) << Qt::endl;
        quiet.start();
    });
    QObject::connect(&connection, &ModuleConnection::unplugged, &loop, [&] {
        printError(QStringLiteral("the master module went away"));
        result = kFailed;
        loop.quit();
    });
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopRequested, &loop, &QEventLoop::quit);
    quiet.start();
    pump.start();
    loop.exec();
    return result;
}

} // namespace ferrolink
