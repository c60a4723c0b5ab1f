/*
 * Turns the words of the flash command into one FlashRun over the given ports, and the outcomes of
 * that run into the exit code. Options, image count, ports, settings file and rate are checked in
 * that order, then the image is loaded; a failure at any of these steps returns before the run is
 * created. The settings file and the chosen rate are handed to the run along with the image and
 * the ports.
 */
#include "commandparser.h"
#include "commands.h"
#include "exitcode.h"
#include "flashrun.h"
#include "imagefiles.h"
#include "modulewire.h"
#include "serialports.h"

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace ferrolink {

namespace {
// The rates the module's application firmware may speak, in the search's order.
QString rateList()
{
    // Built from the table that --baud is checked against, so the help and the error message name
    // exactly the rates that are accepted.
    QStringList rates;
    for (const int rate : pageflash::kDiscoveryBaudrates)
        rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}
} // namespace

int runFlash(const QStringList& words)
{
    CommandParser command(
        QStringLiteral("flash"),
        QStringLiteral("Flashes the image into the module on every port at once, each as "
                       "Pageflash does: the search over the seven baud rates, the bootloader "
                       "entry and the page transfer. The image is checked before any port is "
                       "opened. Exit code 0 when every port succeeded, 3 when no port found "
                       "its module, 5 when none did and another program held a port, 1 "
                       "otherwise."),
        QStringLiteral("IMAGE --port P [--port P...] [--baud RATE] [--json] [--config FILE]"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("A device path such as /dev/ttyUSB0, or COMn "
                                                 "as Pageflash numbers the ports; repeatable."),
                                  QStringLiteral("P"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Search at this rate only (one of %1), not at "
                                                 "the seven in turn.")
                                      .arg(rateList()),
                                  QStringLiteral("RATE"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("JSON Lines on standard output, one per event."));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("The settings file whose port table gives the COM numbers (default: "
                       "config.ini in the current directory)."),
        QStringLiteral("file"), defaultSettingsFile());
    command.parser().addOptions({port, baud, json, config});
    if (const auto done = command.parse(words))
        return *done;
    const QStringList images = command.parser().positionalArguments();
    // Also catches a port given without its option: "a.bin /dev/ttyUSB0" counts as two images and
    // ends as wrong usage.
    if (images.size() != 1)
        return usageError(command.command(), QStringLiteral("needs exactly one IMAGE"));
    QStringList ports = command.parser().values(port);
    // The same name given twice counts once, so "--port COM3 --port COM3" leaves a single entry
    // for the run.
    ports.removeDuplicates();
    if (ports.isEmpty())
        return usageError(command.command(), QStringLiteral("needs at least one --port"));
    const std::optional<QString> settings = settingsFileOf(command, config);
    if (!settings)
        return kUsage;
    // Stays 0 when --baud is absent, which tells the run that no single rate was chosen.
    int baudrate = 0;
    if (command.parser().isSet(baud)) {
        // Text that is no number becomes 0 here and is turned down by the table lookup like any
        // unlisted rate, so toInt needs no check of its own.
        baudrate = command.parser().value(baud).toInt();
        if (std::find(pageflash::kDiscoveryBaudrates.begin(), pageflash::kDiscoveryBaudrates.end(),
                      baudrate) == pageflash::kDiscoveryBaudrates.end())
            return usageError(command.command(),
                              QStringLiteral("--baud needs one of %1").arg(rateList()));
    }

    // An invalid image ends the command before any port is opened.
    auto image = std::make_unique<pageflash::ImageBuffer>();
    QString error;
    // An image that does not load counts as a failed operation, not as wrong usage: the command
    // line itself was well formed.
    if (!loadImageFile(images[0], *image, error)) {
        printError(error);
        return kFailed;
    }

    // --json wins even on a terminal. Without it the style depends on where standard output goes,
    // so output sent to a file or pipe gets the plain style.
    const FlashReport::Style style = command.parser().isSet(json) ? FlashReport::Style::JsonLines
                                     : ::isatty(STDOUT_FILENO)    ? FlashReport::Style::Terminal
                                                                  : FlashReport::Style::Plain;
    // The image is declared before the run and is therefore destroyed after it.
    FlashRun run(*image, ports, *settings, style, baudrate);
    const std::vector<PortOutcome> outcomes = run.exec();
    // These messages do not affect the exit code, which is worked out from the outcomes alone.
    for (const QString& failure : run.failures())
        printError(failure);
    return flashExitCode(outcomes);
}

} // namespace ferrolink
