/*
 * Finds the master modules and the serial ports and prints them, as plain text or as one JSON
 * document. runList reads the options, gives a new HID controller a short run of the event loop
 * and only then collects its devices. masterModules and serialPorts put what they find into JSON
 * arrays, and printPlain reads its words back from those same arrays, so both forms of output come
 * from one set of data. No module is bound on the way.
 */
#include "commandparser.h"
#include "commands.h"
#include "exitcode.h"
#include "moduleconnection.h"
#include "serialports.h"
#include "standardoutput.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

namespace ferrolink {

namespace {

// Time for a running simulator to answer the probe of its socket.
constexpr int kSettleMs = 300;

// Pads to four digits but does not cut: 1240 (0x4d8) becomes "04d8".
QString hex4(int value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

// Works in two passes, because a module's ID can only be given once the identities of all modules
// are known.
QJsonArray masterModules(linkpanel::HidController& controller)
{
    // These two vectors run in parallel: entry i of each belongs to the same module. An entry
    // added to one needs its partner in the other, or modules get each other's IDs.
    std::vector<QJsonObject> masters;
    std::vector<linkpanel::MasterIdentity> identities;
    controller.enumerate([&](linkpanel::HidDevice& device, int) {
        // Returning true goes on to the next device, so a device that is no module is passed over
        // without ending the enumeration.
        if (!linkpanel::ModuleBinding::isModule(device))
            return true;
        identities.push_back(linkpanel::ModuleBinding::identity(device));
        masters.push_back(QJsonObject{
            {QStringLiteral("path"), QString::fromStdString(device.path())},
            {QStringLiteral("source"), QString::fromLatin1(device.backend().source())},
            {QStringLiteral("vendor_id"), hex4(device.vendorId())},
            {QStringLiteral("product_id"), hex4(device.productId())},
            {QStringLiteral("serial_number"), QString::fromStdString(device.info().serialNumber)},
            {QStringLiteral("input_report_length"), device.inputReportLength()},
            {QStringLiteral("output_report_length"), device.outputReportLength()},
        });
        return true;
    });
    // The gateway's names for them, which depend on all of them together.
    const std::vector<std::string> ids = linkpanel::masterIds(identities);
    QJsonArray list;
    for (std::size_t i = 0; i < masters.size(); ++i) {
        // The ID goes in before the append: the array keeps a value of its own, which a later
        // insert into masters[i] would not reach.
        masters[i].insert(QStringLiteral("id"), QString::fromStdString(ids[i]));
        list.append(masters[i]);
    }
    return list;
}

QJsonArray serialPorts(const QString& settingsFile)
{
    // The settings file's port table decides the numbers; a port numbered 3 is listed as "COM3"
    // beside its device path.
    const SerialPorts ports(settingsFile);
    QJsonArray list;
    for (const int number : ports.numbers())
        list.append(QJsonObject{{QStringLiteral("port"), QStringLiteral("COM%1").arg(number)},
                                {QStringLiteral("path"), ports.devicePath(number)}});
    return list;
}

void printPlain(const QJsonArray& masters, const QJsonArray& ports)
{
    // The stream buffers its text and flushes it when it is destroyed at the end of this function,
    // so the output's failure, which main looks at, is known only after the return.
    QTextStream out(&StandardOutput::instance());
    out << "Master modules:" << (masters.isEmpty() ? " none" : "") << '\n';
    for (const QJsonValue& value : masters) {
        const QJsonObject m = value.toObject();
        out << "  " << m[QStringLiteral("path")].toString() << " ("
            << m[QStringLiteral("source")].toString() << ", "
            << m[QStringLiteral("vendor_id")].toString() << ':'
            << m[QStringLiteral("product_id")].toString() << ", serial number "
            << (m[QStringLiteral("serial_number")].toString().isEmpty()
                    ? QStringLiteral("none")
                    : m[QStringLiteral("serial_number")].toString())
            << ", ID " << m[QStringLiteral("id")].toString() << ", input report "
            << m[QStringLiteral("input_report_length")].toInt() << " bytes, output report "
            << m[QStringLiteral("output_report_length")].toInt() << " bytes)\n";
    }
    out << "Serial ports:" << (ports.isEmpty() ? " none" : "") << '\n';
    for (const QJsonValue& value : ports) {
        const QJsonObject p = value.toObject();
        out << "  " << p[QStringLiteral("port")].toString() << "  "
            << p[QStringLiteral("path")].toString() << '\n';
    }
}

} // namespace

int runList(const QStringList& words)
{
    CommandParser command(QStringLiteral("list"),
                          QStringLiteral("Lists the master modules found (system HID devices and "
                                         "a running simulator) and the serial ports with their "
                                         "COM numbers."),
                          QStringLiteral("[--json] [--config FILE]"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("One JSON document on standard output."));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("The settings file whose port table numbers the serial ports "
                       "(default: config.ini in the current directory)."),
        QStringLiteral("file"), defaultSettingsFile());
    command.parser().addOptions({json, config});
    // A value here means the command is over already and is its exit code; only an empty result
    // goes on to the listing.
    if (const auto done = command.parseOptionsOnly(words))
        return *done;
    const std::optional<QString> settings = settingsFileOf(command, config);
    if (!settings)
        return kUsage;

    const auto controller = makeHidController();
    // The controller exists before this loop runs and is asked after it: what reaches it through
    // events in those 300 ms is in the list, which a call straight after its creation would miss.
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonArray masters = masterModules(*controller);
    const QJsonArray ports = serialPorts(*settings);

    if (command.parser().isSet(json))
        QTextStream(&StandardOutput::instance())
            << QJsonDocument(QJsonObject{{QStringLiteral("masters"), masters},
                                         {QStringLiteral("ports"), ports}})
                   .toJson(QJsonDocument::Compact)
            << '\n';
    else
        printPlain(masters, ports);
    // Not found means that both lists are empty; one serial port without a module is still kDone.
    // The listing, even an empty one, has been printed by then.
    return masters.isEmpty() && ports.isEmpty() ? kNotFound : kDone;
}

} // namespace ferrolink
