#include "commandparser.h"
#include "commands.h"
#include "exitcode.h"
#include "flashreport.h"
#include "imagefiles.h"
#include "portflash.h"
#include "serialports.h"
#include "stopsignals.h"

#include <QEventLoop>
#include <QTextStream>
#include <memory>
#include <unistd.h>

namespace ferrolink {

int runFlash(const QStringList& words)
{
    CommandParser command(
        QStringLiteral("flash"),
        QStringLiteral("Flashes the image into the module on every port at once, each as "
                       "Pageflash does: the search over the seven baud rates, the bootloader "
                       "entry and the page transfer. The image is checked before any port is "
                       "opened. Exit code 0 only when every port succeeded."),
        QStringLiteral("IMAGE --port P [--port P...] [--json] [--config FILE]"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("A device path such as /dev/ttyUSB0, or COMn "
                                                 "as Pageflash numbers the ports; repeatable."),
                                  QStringLiteral("P"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("JSON Lines on standard output, one per event."));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("The settings file whose port table gives the COM numbers (default: "
                       "config.ini in the current directory)."),
        QStringLiteral("file"), defaultSettingsFile());
    command.parser().addOptions({port, json, config});
    if (const auto done = command.parse(words))
        return *done;
    const QStringList images = command.parser().positionalArguments();
    if (images.size() != 1)
        return usageError(command.command(), QStringLiteral("needs exactly one IMAGE"));
    QStringList ports = command.parser().values(port);
    ports.removeDuplicates();
    if (ports.isEmpty())
        return usageError(command.command(), QStringLiteral("needs at least one --port"));

    // An invalid image ends the command before any port is opened.
    auto image = std::make_unique<pageflash::ImageBuffer>();
    QString error;
    if (!loadImageFile(images[0], *image, error)) {
        printError(error);
        return kFailed;
    }

    const FlashReport::Style style = command.parser().isSet(json) ? FlashReport::Style::JsonLines
                                     : ::isatty(STDOUT_FILENO)    ? FlashReport::Style::Terminal
                                                                  : FlashReport::Style::Plain;
    FlashReport report(style, ports);
    std::unique_ptr<SerialPorts> numbered; // read only when a COMn needs it
    std::vector<std::unique_ptr<PortFlash>> flashes;
    QStringList failures;
    QStringList paths; // of the ports before this one
    int running = 0;
    QEventLoop loop;
    for (int i = 0; i < ports.size(); ++i) {
        const QString& name = ports[i];
        if (!name.contains(QLatin1Char('/')) && !numbered)
            numbered = std::make_unique<SerialPorts>(command.parser().value(config));
        QString portError;
        const QString path =
            name.contains(QLatin1Char('/')) ? name : numbered->resolve(name, portError);
        // Two names of one device (a path and its COM number) would fight over it.
        const qsizetype twin = paths.indexOf(path);
        if (!path.isEmpty() && twin >= 0)
            portError = QStringLiteral("the same device as %1").arg(ports[twin]);
        paths << path;
        if (path.isEmpty() || twin >= 0 || !isSerialDevice(path, portError)) {
            report.error(i, portError, -1);
            failures << QStringLiteral("%1: %2").arg(name, portError);
            continue;
        }
        auto flash = std::make_unique<PortFlash>(name, path, *image);
        QObject::connect(flash.get(), &PortFlash::found, &loop,
                         [&, i](int baudrate) { report.found(i, baudrate); });
        QObject::connect(flash.get(), &PortFlash::transferStarted, &loop,
                         [&, i] { report.transferStarted(i); });
        QObject::connect(flash.get(), &PortFlash::page, &loop,
                         [&, i](int done, int of) { report.page(i, done, of); });
        QObject::connect(flash.get(), &PortFlash::succeeded, &loop, [&, i](double seconds) {
            report.done(i, seconds);
            if (--running == 0)
                loop.quit();
        });
        QObject::connect(
            flash.get(), &PortFlash::failed, &loop, [&, i, name](const QString& text, int page) {
                report.error(i, text, page);
                failures << (page >= 0
                                 ? QStringLiteral("%1: %2 (page %3)").arg(name, text).arg(page)
                                 : QStringLiteral("%1: %2").arg(name, text));
                if (--running == 0)
                    loop.quit();
            });
        flashes.push_back(std::move(flash));
        ++running;
    }

    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopRequested, &loop, [&] {
        for (const auto& flash : flashes)
            flash->cancel(QStringLiteral("interrupted"));
    });
    // All ports start in the same turn of the loop and run side by side from there.
    for (const auto& flash : flashes)
        flash->start();
    if (running > 0)
        loop.exec();

    for (const QString& failure : failures)
        printError(failure);
    return failures.isEmpty() ? kDone : kFailed;
}

} // namespace ferrolink
