/*
 * Turns the words of the gateway command into checked settings and runs the gateway until a stop
 * signal or a refusal by the broker. GatewayOptions declares the options, gatewaySettings()
 * converts them to GatewaySettings or fills a SettingsError, and runGateway() builds the metrics
 * server, the controller and the masters from the result. After that everything happens in one
 * event loop, where the masters report through signals and the handlers set the exit code.
 */
#include "brokerurl.h"
#include "commandparser.h"
#include "commands.h"
#include "cyclemetrics.h"
#include "exitcode.h"
#include "gatewaymasters.h"
#include "listenaddress.h"
#include "masterid.h"
#include "mosquittolibrary.h"
#include "passwordfile.h"
#include "slavelist.h"
#include "standardoutput.h"
#include "stopsignals.h"
#include "topiclayout.h"

#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <prometheus/exposer.h>

namespace ferrolink {

namespace {

// Handed to the client of each master in turn, so it bounds one goodbye and not the whole
// shutdown.
constexpr int kGoodbyeMs = 2000;
// Times a message only: the gateway goes on looking for modules after it.
constexpr int kFindModuleMs = 2000;
constexpr char kPasswordVariable[] = "FERROLINK_MQTT_PASSWORD";

// One instance serves twice: all() registers the options with the parser, and the same members are
// later the keys for isSet() and value(). An option left out of all() would be unknown to the
// parser, so a new member has to be added there too.
struct GatewayOptions
{
    QCommandLineOption broker{QStringLiteral("broker"),
                              QStringLiteral("The MQTT broker: mqtt://HOST[:PORT] or "
                                             "mqtts://HOST[:PORT] (TLS)."),
                              QStringLiteral("URL")};
    QCommandLineOption username{QStringLiteral("username"),
                                QStringLiteral("The user name at the broker."),
                                QStringLiteral("NAME")};
    QCommandLineOption passwordFile{
        QStringLiteral("password-file"),
        QStringLiteral("Read the password from the first line of FILE (or set "
                       "FERROLINK_MQTT_PASSWORD)."),
        QStringLiteral("FILE")};
    QCommandLineOption caFile{QStringLiteral("cafile"),
                              QStringLiteral("Trust the CAs in FILE for mqtts:// instead of the "
                                             "system's."),
                              QStringLiteral("FILE")};
    QCommandLineOption cert{QStringLiteral("cert"),
                            QStringLiteral("Client certificate for mqtts:// (with --key)."),
                            QStringLiteral("FILE")};
    QCommandLineOption key{QStringLiteral("key"),
                           QStringLiteral("The client certificate's private key."),
                           QStringLiteral("FILE")};
    QCommandLineOption master{QStringLiteral("master"),
                              QStringLiteral("Take only the master module with this ID (its USB "
                                             "serial number, or its port path); repeatable. "
                                             "Default: every master module present."),
                              QStringLiteral("ID")};
    QCommandLineOption slaves{QStringLiteral("slaves"),
                              QStringLiteral("Poll the slaves at these addresses in turn with "
                                             "the master, e.g. 1,2,5-8."),
                              QStringLiteral("LIST")};
    // With a default, value() returns "ferrolink" when the option is not given, while isSet()
    // stays false. Code that reads such an option needs no fallback of its own.
    QCommandLineOption topicPrefix{QStringLiteral("topic-prefix"),
                                   QStringLiteral("The first topic level(s) (default ferrolink)."),
                                   QStringLiteral("PREFIX"), QStringLiteral("ferrolink")};
    QCommandLineOption discoveryPrefix{
        QStringLiteral("discovery-prefix"),
        QStringLiteral("Home Assistant's discovery prefix (default homeassistant)."),
        QStringLiteral("PREFIX"), QStringLiteral("homeassistant")};
    QCommandLineOption noDiscovery{QStringLiteral("no-discovery"),
                                   QStringLiteral("Publish no Home Assistant discovery (and "
                                                  "empty what an earlier run published).")};
    QCommandLineOption haStatusTopic{
        QStringLiteral("ha-status-topic"),
        QStringLiteral("Where Home Assistant says online after its start, to be announced to "
                       "again (default homeassistant/status)."),
        QStringLiteral("TOPIC"), QStringLiteral("homeassistant/status")};
    QCommandLineOption stateDir{
        QStringLiteral("state-dir"),
        QStringLiteral("Keep each master's outputs and power in DIR, so that a restart without "
                       "the broker switches nothing."),
        QStringLiteral("DIR")};
    QCommandLineOption metrics{
        QStringLiteral("metrics"),
        QStringLiteral("Serve Prometheus metrics on http://HOST:PORT/metrics "
                       "(an IPv6 host in brackets)."),
        QStringLiteral("HOST:PORT")};

    QCommandLineOption pace{QStringLiteral("pace"),
                            QStringLiteral("tick: one polling step per 100 ms tick, as the window "
                                           "polls (the default); answers: each request as soon "
                                           "as the answer before it was taken."),
                            QStringLiteral("PACE"), QStringLiteral("tick")};

    QList<QCommandLineOption> all() const
    {
        return {broker,      username,      passwordFile, caFile,      cert,
                key,         master,        slaves,       topicPrefix, discoveryPrefix,
                noDiscovery, haStatusTopic, stateDir,     metrics,     pace};
    }
};

struct GatewaySettings
{
    // Holds what all masters share; the last will and the subscriptions depend on the master's
    // topics and are filled in for each one later.
    gateway::MqttClient::Settings client;
    std::set<std::string> masters; // empty: every one
    std::string topicPrefix;
    std::optional<gateway::ListenAddress> metrics;
    MasterGateway::Settings master; // without version and metrics, known only at the start
};

// Why the settings cannot be used, with the exit code that says so: a usage error, or a file
// that cannot be read.
struct SettingsError
{
    // The usage error is the default; a file that cannot be read replaces it with kFailed.
    int exitCode = kUsage;
    QString text;
};

// The password from its file's first line or the environment; never from the command line.
std::optional<QByteArray> password(const QCommandLineParser& parser, const GatewayOptions& o,
                                   SettingsError& error)
{
    // The file wins over the environment. An unset variable yields an empty array, so having no
    // password at all is a valid result here, and nullopt is left to mean that the file could not
    // be used.
    if (!parser.isSet(o.passwordFile))
        return qgetenv(kPasswordVariable);
    auto read = gateway::readPasswordFile(parser.value(o.passwordFile));
    if (auto* secret = std::get_if<QByteArray>(&read))
        return std::move(*secret);
    const auto& problem = std::get<gateway::PasswordFileError>(read);
    // A file problem of the kind Usage ends like a wrong option, with the usage exit code; other
    // kinds count as a failure of the run.
    error = {problem.kind == gateway::PasswordFileError::Kind::Usage ? kUsage : kFailed,
             problem.message};
    return std::nullopt;
}

// Stops at the first problem, so error describes one only and is written just when nullopt is
// returned. The password comes last, which means that a mistake in the options is told before the
// password file is read.
std::optional<GatewaySettings> gatewaySettings(const QCommandLineParser& parser,
                                               const GatewayOptions& o, SettingsError& error)
{
    GatewaySettings settings;
    if (!parser.isSet(o.broker)) {
        error = {kUsage, QStringLiteral("--broker is needed")};
        return std::nullopt;
    }
    const auto broker = gateway::parseBrokerUrl(parser.value(o.broker).toStdString());
    // The parsers used here return either a std::string with the reason or the parsed value. The
    // reason has to be ruled out first, because std::get on the other alternative would throw.
    if (const auto* reason = std::get_if<std::string>(&broker)) {
        error = {kUsage, QString::fromStdString(*reason)};
        return std::nullopt;
    }
    settings.client.broker = std::get<gateway::BrokerAddress>(broker);
    if (!settings.client.broker.tls &&
        (parser.isSet(o.caFile) || parser.isSet(o.cert) || parser.isSet(o.key))) {
        error = {kUsage, QStringLiteral("--cafile, --cert and --key need an mqtts:// broker")};
        return std::nullopt;
    }
    // The comparison is true when exactly one of the two is given; both or neither pass.
    if (parser.isSet(o.cert) != parser.isSet(o.key)) {
        error = {kUsage, QStringLiteral("--cert and --key go together")};
        return std::nullopt;
    }
    settings.client.caFile = parser.value(o.caFile);
    settings.client.certFile = parser.value(o.cert);
    settings.client.keyFile = parser.value(o.key);
    settings.client.username = parser.value(o.username);
    // Only the option is tested: a password variable in the environment raises no error when
    // --username is missing.
    if (parser.isSet(o.passwordFile) && !parser.isSet(o.username)) {
        error = {kUsage, QStringLiteral("--password-file needs --username")};
        return std::nullopt;
    }

    // Each ID is sent through masterIds() as the only identity, with its second field empty, and
    // accepted if it comes back unchanged. An ID that the function would rewrite is one that no
    // module could have.
    for (const QString& id : parser.values(o.master)) {
        // As the IDs are made: anything else can never match.
        if (id.isEmpty() ||
            linkpanel::masterIds({{id.toStdString(), {}}}).front() != id.toStdString()) {
            error = {kUsage, QStringLiteral("--master: not a master ID: %1").arg(id)};
            return std::nullopt;
        }
        // A set, so the same ID given twice counts once. With no --master it stays empty, which
        // later means every master.
        settings.masters.insert(id.toStdString());
    }
    if (parser.isSet(o.slaves)) {
        const auto slaves = gateway::parseSlaveList(parser.value(o.slaves).toStdString());
        if (const auto* reason = std::get_if<std::string>(&slaves)) {
            error = {kUsage, QStringLiteral("--slaves: %1").arg(QString::fromStdString(*reason))};
            return std::nullopt;
        }
        settings.master.slaves = std::get<std::vector<int>>(slaves);
    }
    // The three options share one check, so each is paired with the string it fills. Defaults run
    // through the check as well, and the option's own name goes into the message.
    for (const auto& [option, target] :
         {std::pair{&o.topicPrefix, &settings.topicPrefix},
          std::pair{&o.discoveryPrefix, &settings.master.discoveryPrefix},
          std::pair{&o.haStatusTopic, &settings.master.homeAssistantStatusTopic}}) {
        *target = parser.value(*option).toStdString();
        if (const auto reason = gateway::topicPrefixError(*target)) {
            error = {kUsage, QStringLiteral("--%1 cannot be used: %2")
                                 .arg(option->names().front(), QString::fromStdString(*reason))};
            return std::nullopt;
        }
    }
    settings.master.discovery = !parser.isSet(o.noDiscovery);
    settings.master.stateDir = parser.value(o.stateDir);
    if (parser.isSet(o.metrics)) {
        const auto address = gateway::parseListenAddress(parser.value(o.metrics).toStdString());
        if (const auto* reason = std::get_if<std::string>(&address)) {
            error = {kUsage, QString::fromStdString(*reason)};
            return std::nullopt;
        }
        settings.metrics = std::get<gateway::ListenAddress>(address);
    }
    // For "tick" nothing is assigned and the pace keeps the default of the polling settings. An
    // unknown word, or an empty one, is a usage error.
    if (const QString pace = parser.value(o.pace); pace == QLatin1String("answers")) {
        settings.master.polling.pace = polling::PollingDriver::Pace::Answers;
    } else if (pace != QLatin1String("tick")) {
        error = {kUsage, QStringLiteral("--pace is tick or answers, not %1").arg(pace)};
        return std::nullopt;
    }
    const auto secret = password(parser, o, error);
    if (!secret)
        return std::nullopt;
    settings.client.password = *secret;
    return settings;
}

// Writes to the error stream, which leaves standard output free of status lines. The temporary
// QTextStream flushes when it is destroyed at the end of the statement, so each line appears at
// once. It also serves directly as the slot for stateChanged.
void say(const QString& text)
{
    QTextStream(&StandardOutput::errors()) << "ferrolink gateway: " << text << '\n';
}

} // namespace

int runGateway(const QStringList& words)
{
    CommandParser command(
        QStringLiteral("gateway"),
        QStringLiteral(
            "Polls each master module present (or each named with --master; one "
            "that another Ferrolink program uses is tried again every 5 s) and the listed slaves "
            "in turn, as \"Start\" on the \"Automatik\" page does, and publishes every "
            "finished module cycle "
            "to an MQTT broker: PREFIX/MASTER/master/state and "
            "PREFIX/MASTER/slave/A/state (the fields of poll --jsonl), each module's "
            "status, the slaves' outputs and the master's power retained, with Home "
            "Assistant's discovery. PREFIX/MASTER/slave/A/out1/set and out2/set (ON, OFF) switch "
            "a slave's outputs, PREFIX/MASTER/master/power/set (0-15) sets the "
            "master's transmit power. With --metrics, http://HOST:PORT/metrics shows "
            "the values of every module's last cycle to Prometheus. With --pace "
            "answers each request goes out as soon as the answer before it was taken, "
            "one at a time, instead of one polling step per 100 ms tick. Runs until "
            "Ctrl+C or SIGTERM; the broker "
            "refusing the credentials ends it with exit code 4."),
        QStringLiteral(
            "--broker URL [--username NAME --password-file FILE] [--cafile FILE] "
            "[--cert FILE --key FILE] [--master ID]... [--slaves LIST] [--topic-prefix PREFIX] "
            "[--discovery-prefix PREFIX | --no-discovery] [--ha-status-topic TOPIC] "
            "[--state-dir DIR] [--metrics HOST:PORT] [--pace tick|answers]"));
    const GatewayOptions o;
    command.parser().addOptions(o.all());
    // A value here means that the command has already ended, with that exit code; otherwise the
    // options are parsed and the settings can be read.
    if (const auto done = command.parseOptionsOnly(words))
        return *done;
    QCommandLineParser& parser = command.parser();
    SettingsError error;
    auto settings = gatewaySettings(parser, o, error);
    if (!settings) {
        if (error.exitCode == kUsage)
            return usageError(command.command(), error.text);
        printError(error.text);
        return error.exitCode;
    }

    // Served from the start, so that a port in use ends the command at once.
    const auto registry = std::make_shared<prometheus::Registry>();
    std::optional<gateway::CycleMetrics> metrics;
    std::unique_ptr<prometheus::Exposer> exposer;
    if (settings->metrics) {
        const QString address = QString::fromStdString(settings->metrics->text());
        try {
            // The constructor opens the port and throws when it cannot. Catching that here turns
            // it into a message and kFailed before any module or broker is touched.
            exposer = std::make_unique<prometheus::Exposer>(settings->metrics->text());
        } catch (const std::exception&) {
            printError(QStringLiteral("cannot serve the metrics on %1: the address is in use or "
                                      "not one of this machine's")
                           .arg(address));
            return kFailed;
        }
        metrics.emplace(*registry, QCoreApplication::applicationVersion().toStdString());
        // The exposer keeps only a weak reference to the registry, so the shared pointer in this
        // function is what keeps the metrics available for the whole run.
        exposer->RegisterCollectable(registry);
        say(QStringLiteral("metrics on http://%1/metrics").arg(address));
    }

    const gateway::MosquittoLibrary library;
    const auto controller = makeHidController();
    settings->master.version = QCoreApplication::applicationVersion().toStdString();
    // Null without --metrics. The pointer leads into the local optional, which must therefore not
    // be reset or replaced while the masters exist.
    settings->master.metrics = metrics ? &*metrics : nullptr;
    // Declared after the controller, the library and the metrics because it refers to them: locals
    // are destroyed in reverse order, so the masters go first.
    GatewayMasters masters(
        *controller, library,
        {settings->client, settings->topicPrefix, settings->master, settings->masters});
    StopSignals stop;
    QEventLoop loop;
    int result = kDone;
    // The handlers are connected before start(), which can already emit stateChanged for a module
    // present but not bound.
    QObject::connect(&masters, &GatewayMasters::stateChanged, &loop, say);
    QObject::connect(&masters, &GatewayMasters::refused, &loop, [&](const QString& reason) {
        printError(QStringLiteral("the broker refused the connection: %1").arg(reason));
        result = kRefused;
        loop.quit();
    });
    QObject::connect(&stop, &StopSignals::stopRequested, &loop, &QEventLoop::quit);
    masters.start();
    // count() covers every master taken, bound or not. A module in use elsewhere therefore
    // suppresses this line; its own message has already told why it is not polled.
    QTimer::singleShot(kFindModuleMs, &loop, [&] {
        if (masters.count() == 0)
            say(QStringLiteral("waiting for a master module"));
    });
    loop.exec();
    // Ctrl+C and SIGTERM leave result at kDone and get the orderly goodbye. After a refusal it is
    // skipped, and the destructors alone take the masters down.
    if (result == kDone)
        masters.stop(kGoodbyeMs);
    return result;
}

} // namespace ferrolink
