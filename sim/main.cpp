#include "mastermodule.h"
#include "portregistration.h"
#include "serialline.h"
#include "serialmodule.h"
#include "simprotocol.h"
#include "socketserver.h"
#include "uhiddevice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>
#include <csignal>
#include <optional>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kVendorId = 0x10C4;
constexpr std::uint16_t kProductId = 0x83B4;
constexpr std::uint16_t kOutputReportLength = 65;
constexpr char kUhidPath[] = "/dev/uhid";

// The command line's options, in the order --help lists them.
struct Options
{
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
    QCommandLineOption slowSteps{
        QStringLiteral("slow-steps"),
        QStringLiteral("Steps of 100 ms before a slow slave answers (default 5)."),
        QStringLiteral("steps"), QStringLiteral("5")};
    QCommandLineOption seed{QStringLiteral("seed"),
                            QStringLiteral("Seed of the readings' drift and of random bytes."),
                            QStringLiteral("number"), QStringLiteral("1")};
    QCommandLineOption flood{QStringLiteral("flood"),
                             QStringLiteral("The master module sends <lines> unasked lines every "
                                            "100 ms."),
                             QStringLiteral("lines"), QStringLiteral("0")};
    QCommandLineOption socket{
        QStringLiteral("socket"),
        QStringLiteral("The master module's socket: a name in the user's runtime directory, "
                       "or a path (default %1).")
            .arg(QLatin1String(sim::protocol::kDefaultSocketName)),
        QStringLiteral("name"), QLatin1String(sim::protocol::kDefaultSocketName)};
    QCommandLineOption noMaster{QStringLiteral("no-master"),
                                QStringLiteral("Offer no master module.")};
    QCommandLineOption uhid{
        QStringLiteral("uhid"),
        QStringLiteral("Offer the master module as a kernel HID device through /dev/uhid "
                       "instead of the socket. SIGUSR1 unplugs it, the next SIGUSR1 plugs it "
                       "in again; SIGUSR2 unplugs it and plugs it in again at once.")};
    QCommandLineOption log{QStringLiteral("log"),
                           QStringLiteral("With --uhid: print each output report the module "
                                          "receives, in hex, to standard error.")};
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
    QCommandLineOption com{
        QStringLiteral("com"),
        QStringLiteral("The port number to enter it under (default: the lowest free one)."),
        QStringLiteral("n"), QStringLiteral("0")};

    QList<QCommandLineOption> all() const
    {
        return {slave,    absent,   slow,        garbled,  slowSteps,  seed,       flood,
                socket,   noMaster, uhid,        log,      serial,     bootloader, pace,
                failPage, silent,   randomBytes, imageOut, registerIn, com};
    }
};

// A command line that cannot be followed.
struct UsageError
{
    QString text;
};

int number(const QString& text, const QString& what, int least)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < least)
        throw UsageError{QStringLiteral("not %1: %2").arg(what, text)};
    return value;
}

void addSlaves(const QStringList& values, sim::SlaveBehaviour behaviour, int delaySteps,
               std::vector<sim::SlaveConfig>& slaves)
{
    for (const QString& value : values) {
        const int address = number(value, QStringLiteral("a slave address"), 1);
        slaves.push_back(
            {address, behaviour, behaviour == sim::SlaveBehaviour::Slow ? delaySteps : 0});
    }
}

sim::MasterModule::Options masterOptions(const QCommandLineParser& parser, const Options& o,
                                         std::uint32_t seed)
{
    sim::MasterModule::Options options;
    options.seed = seed;
    const int delaySteps =
        number(parser.value(o.slowSteps), QStringLiteral("a number of steps"), 0);
    options.floodLinesPerStep =
        number(parser.value(o.flood), QStringLiteral("a number of lines"), 0);
    addSlaves(parser.values(o.slave), sim::SlaveBehaviour::Present, delaySteps, options.slaves);
    addSlaves(parser.values(o.absent), sim::SlaveBehaviour::Absent, delaySteps, options.slaves);
    addSlaves(parser.values(o.slow), sim::SlaveBehaviour::Slow, delaySteps, options.slaves);
    addSlaves(parser.values(o.garbled), sim::SlaveBehaviour::Garbled, delaySteps, options.slaves);
    return options;
}

std::unique_ptr<sim::SerialModule> serialModule(const QCommandLineParser& parser, const Options& o,
                                                std::uint32_t seed)
{
    auto module = std::make_unique<sim::SerialModule>(
        number(parser.value(o.serial), QStringLiteral("a baud rate"), 1),
        parser.isSet(o.bootloader) ? sim::SerialModule::Mode::Bootloader
                                   : sim::SerialModule::Mode::Application);
    for (const QString& value : parser.values(o.failPage)) {
        const QStringList parts = value.split(QLatin1Char(':'));
        const int page = number(parts.front(), QStringLiteral("a page"), 0);
        const QString letter = parts.size() > 1 ? parts[1] : QStringLiteral("c");
        if (parts.size() > 2 || letter.size() != 1 || !QStringLiteral("cnp").contains(letter))
            throw UsageError{QStringLiteral("not a page and error letter: %1").arg(value)};
        module->failPage(page, letter.front().toLatin1());
    }
    module->setSilent(parser.isSet(o.silent));
    if (parser.isSet(o.randomBytes))
        module->answerWithRandomBytes(seed);
    return module;
}

QString socketPath(const QString& name)
{
    return name.contains(QLatin1Char('/'))
               ? name
               : QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                     .filePath(name);
}

} // namespace

int main(int argc, char* argv[])
{
    // Blocked before any thread exists, so that they reach only the signal descriptor below
    // and end the event loop instead of the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    sigset_t plugSignals;
    sigemptyset(&plugSignals);
    sigaddset(&plugSignals, SIGUSR1);
    sigaddset(&plugSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &plugSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ferrolink-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates Ferrolink modules without hardware: the master module for linkpanel through "
        "a local socket of the current user, and with --serial a module with its bootloader "
        "for pageflash on a pseudo-terminal. Ending the program unplugs them."));
    parser.addHelpOption();
    const Options o;
    parser.addOptions(o.all());
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    std::optional<sim::MasterModule> master;
    std::unique_ptr<sim::SerialModule> serial;
    try {
        const auto seed =
            static_cast<std::uint32_t>(number(parser.value(o.seed), QStringLiteral("a seed"), 0));
        if (!parser.isSet(o.noMaster))
            master.emplace(masterOptions(parser, o, seed));
        if (parser.isSet(o.serial))
            serial = serialModule(parser, o, seed);
        else if (parser.isSet(o.registerIn) || parser.isSet(o.imageOut))
            throw UsageError{QStringLiteral("--register and --image-out need --serial")};
        if (parser.isSet(o.log) && !parser.isSet(o.uhid))
            throw UsageError{QStringLiteral("--log needs --uhid")};
        number(parser.value(o.com), QStringLiteral("a port number"), 0);
    } catch (const UsageError& error) {
        err << "ferrolink-sim: " << error.text << '\n';
        return 2;
    }

    QString error;
    std::unique_ptr<sim::SocketServer> server;
    std::unique_ptr<sim::UhidDevice> uhid;
    if (master && parser.isSet(o.uhid)) {
        uhid = std::make_unique<sim::UhidDevice>(*master, kVendorId, kProductId);
        if (!uhid->open(QLatin1String(kUhidPath), error) || !uhid->plug(error)) {
            err << "ferrolink-sim: " << error << " (the kernel's uhid module and write access "
                << "to " << kUhidPath << " are needed)\n";
            return 1;
        }
        QObject::connect(uhid.get(), &sim::UhidDevice::failed, &app, [](const QString& text) {
            QTextStream(stderr) << "ferrolink-sim: " << text << '\n';
            QCoreApplication::exit(1);
        });
        if (parser.isSet(o.log))
            QObject::connect(
                uhid.get(), &sim::UhidDevice::outputReportReceived, &app,
                [](const std::vector<std::uint8_t>& report) {
                    const QByteArray bytes(reinterpret_cast<const char*>(report.data()),
                                           static_cast<qsizetype>(report.size()));
                    QTextStream(stderr)
                        << "ferrolink-sim: output report " << bytes.toHex(' ') << Qt::endl;
                });
        out << "ferrolink-sim: master module at " << kUhidPath << Qt::endl;
    } else if (master) {
        server = std::make_unique<sim::SocketServer>(
            *master, kVendorId, kProductId,
            static_cast<std::uint16_t>(sim::MasterModule::kDefaultInputReportLength),
            kOutputReportLength);
        const QString path = socketPath(parser.value(o.socket));
        if (!server->listen(path, error)) {
            err << "ferrolink-sim: " << error << '\n';
            return 1;
        }
        out << "ferrolink-sim: master module at " << path << Qt::endl;
    }

    std::unique_ptr<sim::SerialLine> line;
    const std::string settingsFile = parser.value(o.registerIn).toStdString();
    int port = 0;
    if (serial) {
        line = std::make_unique<sim::SerialLine>(
            *serial, sim::SerialLine::Options{parser.isSet(o.pace), parser.value(o.imageOut)});
        if (!line->open(error)) {
            err << "ferrolink-sim: " << error << '\n';
            return 1;
        }
        const std::string device = line->devicePath().toStdString();
        if (!settingsFile.empty()) {
            std::string registerError;
            port =
                sim::registerPort(settingsFile, device, parser.value(o.com).toInt(), registerError);
            if (port == 0) {
                err << "ferrolink-sim: " << QString::fromStdString(registerError) << '\n';
                return 1;
            }
            out << "ferrolink-sim: serial module at " << line->devicePath() << ", COM" << port
                << " in " << parser.value(o.registerIn) << Qt::endl;
        } else {
            out << "ferrolink-sim: serial module at " << line->devicePath()
                << "; for pageflash add to config.ini: [Anschluesse] COMn=" << line->devicePath()
                << Qt::endl;
        }
    }
    if (!master && !serial) {
        err << "ferrolink-sim: nothing to simulate (--no-master without --serial)\n";
        return 2;
    }

    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    const int plugFd = ::signalfd(-1, &plugSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier plugNotifier(plugFd, QSocketNotifier::Read);
    QObject::connect(&plugNotifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info{};
        while (::read(plugFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (!uhid)
                continue;
            const bool replug = info.ssi_signo == SIGUSR2;
            if (uhid->isPluggedIn()) {
                uhid->unplug();
                out << "ferrolink-sim: unplugged" << Qt::endl;
                if (!replug)
                    continue;
            }
            if (uhid->plug(error))
                out << "ferrolink-sim: plugged in" << Qt::endl;
            else
                err << "ferrolink-sim: " << error << '\n';
        }
    });

    const int result = QCoreApplication::exec();
    ::close(signalFd);
    ::close(plugFd);
    if (port != 0)
        sim::unregisterPort(settingsFile, port, line->devicePath().toStdString());
    return result;
}
