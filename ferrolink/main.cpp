#include "commandparser.h"
#include "commands.h"
#include "exitcode.h"
#include "standardoutput.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QTextStream>
#include <csignal>

namespace {

constexpr char kHelp[] = R"(Usage: ferrolink COMMAND [options]
The Ferrolink kit from the command line.

Commands:
  list [--json]                  master modules and serial ports found
  send TEXT... [--timeout S]     write module commands, print the answer lines
  poll [options]                 poll the master (and a slave) into CSV or JSON Lines
  image check FILE               check an image file
  image make DUMP OUT            make an image file from a hex dump
  flash IMAGE --port P...        flash the module on every port at once
)"
#ifdef FERROLINK_GATEWAY
                         R"(  gateway --broker URL [options] publish the polling to an MQTT broker
)"
#endif
                         R"(
'ferrolink COMMAND --help' describes a command's options.

Options:
  -h, --help                     Displays help.
  -v, --version                  Displays version information.
)";

// The command's exit code.
int runCommand(const QStringList& arguments)
{
    const QString command = arguments.isEmpty() ? QString() : arguments.front();
    const QStringList words = arguments.mid(1);
    if (command == QLatin1String("list"))
        return ferrolink::runList(words);
    if (command == QLatin1String("send"))
        return ferrolink::runSend(words);
    if (command == QLatin1String("poll"))
        return ferrolink::runPoll(words);
    if (command == QLatin1String("image"))
        return ferrolink::runImage(words);
    if (command == QLatin1String("flash"))
        return ferrolink::runFlash(words);
#ifdef FERROLINK_GATEWAY
    if (command == QLatin1String("gateway"))
        return ferrolink::runGateway(words);
#endif
    if (command == QLatin1String("-h") || command == QLatin1String("--help")) {
        QTextStream(&ferrolink::StandardOutput::instance()) << kHelp << ferrolink::kExitCodes;
        return ferrolink::kDone;
    }
    if (command == QLatin1String("-v") || command == QLatin1String("--version")) {
        QTextStream(&ferrolink::StandardOutput::instance())
            << "ferrolink " << FERROLINK_VERSION << '\n';
        return ferrolink::kDone;
    }
    QTextStream(&ferrolink::StandardOutput::errors())
        << (command.isEmpty() ? QStringLiteral("ferrolink: no command\n")
                              : QStringLiteral("ferrolink: unknown command: %1\n").arg(command))
        << kHelp;
    return ferrolink::kUsage;
}

// A command that printed into an output that took nothing (a full disk, a closed pipe) did
// not do what it was asked; a command that failed has said why already.
int withOutputChecked(int exitCode)
{
    const QString& failure = ferrolink::StandardOutput::instance().failure();
    if (failure.isEmpty() || exitCode != ferrolink::kDone)
        return exitCode;
    ferrolink::printError(QStringLiteral("standard output: %1").arg(failure));
    return ferrolink::kFailed;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread exists: the HID readers and the serial port's threads inherit it, so
    // Ctrl+C and SIGTERM reach only the event loop.
    ferrolink::StopSignals::block();
#ifndef Q_OS_WIN
    // An output whose reader went away (| head) or a file at its size limit then fails its
    // write with EPIPE or EFBIG, which the command handles, instead of killing it mid-flash
    // or mid-record.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ferrolink"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FERROLINK_VERSION));

    return withOutputChecked(runCommand(QCoreApplication::arguments().mid(1)));
}
