/*
 * Keeps a master's last settings in a small JSON file and reads them back. loadState reads a
 * bounded number of bytes and passes them to parsed, which takes the valid entries one by one and
 * reports the others to a Problems object, whose lines go back with the state. saveState checks
 * what is at the path, builds the JSON and leaves the writing to filewrite. Both directions use
 * the same key constants.
 */
#include "gatewaystate.h"

#include "commandtopic.h"
#include "printabletext.h"
#include "qfilewrite.h"
#include "regularfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace gateway {

namespace {

// Problems named one by one before the rest are only counted.
constexpr int kMaxProblemLines = 10;

// These keys are the file format: renaming one makes the entries of files already written unknown,
// and they would be ignored on loading.
const QString kPower = QStringLiteral("power");
const QString kSlaves = QStringLiteral("slaves");
const QString kOutputs[2] = {QStringLiteral("out1"), QStringLiteral("out2")};

// Keys come from the file and can hold any characters, so they go through here before a problem
// line quotes them.
QString printable(const QString& text)
{
    return QString::fromStdString(printableText(text.toStdString()));
}

// The problems of one file, counted past the ones named.
class Problems
{
public:
    explicit Problems(const QString& path) : m_path(path) {}

    // The first ten problems are kept as text, later ones only raise the counter. With 13
    // problems, lines() returns eleven lines, the last saying that 3 more entries were ignored.
    void add(const QString& what)
    {
        if (m_lines.size() < kMaxProblemLines)
            m_lines.append(m_path + QStringLiteral(": ") + what);
        else
            ++m_unnamed;
    }

    QStringList lines() const
    {
        QStringList lines = m_lines;
        if (m_unnamed > 0)
            lines.append(
                QStringLiteral("%1: and %2 more entries ignored").arg(m_path).arg(m_unnamed));
        return lines;
    }

private:
    QString m_path;
    QStringList m_lines;
    int m_unnamed = 0;
};

// A whole number from min to max written as JSON number.
std::optional<int> wholeNumber(const QJsonValue& value, int min, int max)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. 7.0 passes as 7, while 7.5 differs from its cast value and is rejected.
    if (number < min || number > max || number != static_cast<int>(number))
        return std::nullopt;
    return static_cast<int>(number);
}

// A slave address as saveState writes it: 1-255 in decimal without leading zeros.
std::optional<int> slaveAddress(const QString& key)
{
    bool ok = false;
    const int address = key.toInt(&ok);
    // toInt also takes forms such as "+5" or "007". Comparing with the number written back rejects
    // them, so two different keys can never mean the same slave.
    if (!ok || address < 1 || address > 255 || key != QString::number(address))
        return std::nullopt;
    return address;
}

// Takes both outputs or neither: a missing key, an extra one or a value other than true or false
// drops the slave's whole entry.
std::optional<std::array<bool, 2>> outputsOf(const QJsonValue& value)
{
    // toObject gives an empty object for any other kind of value, so it can be called ahead of the
    // isObject test.
    const QJsonObject object = value.toObject();
    if (!value.isObject() || object.size() != 2 || !object.value(kOutputs[0]).isBool() ||
        !object.value(kOutputs[1]).isBool())
        return std::nullopt;
    return std::array<bool, 2>{object.value(kOutputs[0]).toBool(),
                               object.value(kOutputs[1]).toBool()};
}

// One bad entry does not affect the others. The address is judged first, so a slave with both a
// bad address and bad outputs is reported once.
void readSlaves(const QJsonValue& value, MasterState& state, Problems& problems)
{
    if (!value.isObject()) {
        problems.add(QStringLiteral("ignored \"slaves\": not an object"));
        return;
    }
    const QJsonObject slaves = value.toObject();
    for (auto it = slaves.begin(); it != slaves.end(); ++it) {
        const auto address = slaveAddress(it.key());
        const auto outputs = outputsOf(it.value());
        if (!address)
            problems.add(QStringLiteral("ignored the slave \"%1\": not an address from 1 to 255")
                             .arg(printable(it.key())));
        else if (!outputs)
            problems.add(QStringLiteral("ignored the slave %1: its outputs are not "
                                        "{\"out1\": true or false, \"out2\": true or false}")
                             .arg(*address));
        else
            state.outputs[*address] = *outputs;
    }
}

// Text that is not a JSON object gives the default state and one problem. In an object, a missing
// "power" or "slaves" is no problem and leaves that part unset.
MasterState parsed(const QByteArray& bytes, Problems& problems)
{
    MasterState state;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        problems.add(QStringLiteral("ignored: not JSON (%1 at byte %2)")
                         .arg(error.errorString())
                         .arg(error.offset));
        return state;
    }
    if (!document.isObject()) {
        problems.add(QStringLiteral("ignored: not a JSON object"));
        return state;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == kPower) {
            // An invalid level leaves the power empty, the same as a file that has no such entry.
            state.power = wholeNumber(it.value(), 0, kMaxPowerLevel);
            if (!state.power)
                problems.add(QStringLiteral("ignored \"power\": not a whole number from 0 to %1")
                                 .arg(kMaxPowerLevel));
        } else if (it.key() == kSlaves) {
            readSlaves(it.value(), state, problems);
        } else {
            problems.add(
                QStringLiteral("ignored the unknown entry \"%1\"").arg(printable(it.key())));
        }
    }
    return state;
}

// Has to be called right after the failed system call, before another call can change errno.
QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString stateFilePath(const QString& stateDir, const std::string& masterId)
{
    return stateDir + u'/' + QString::fromStdString(masterId) + QStringLiteral(".state");
}

LoadedState loadState(const QString& path)
{
    LoadedState loaded;
    Problems problems(path);
    auto opened = RegularFile::open(path);
    if (const auto* error = std::get_if<RegularFile::Error>(&opened)) {
        if (error->kind != RegularFile::Error::Kind::Missing)
            problems.add(QStringLiteral("ignored: ") + error->reason);
    } else {
        QString reason;
        // Asks for one byte more than allowed, so that a file of exactly 65536 bytes is accepted
        // and a longer one shows itself by the extra byte.
        const auto bytes = std::get<RegularFile>(opened).read(kMaxStateFileBytes + 1, reason);
        if (!bytes)
            problems.add(QStringLiteral("ignored: ") + reason);
        else if (bytes->size() > kMaxStateFileBytes)
            problems.add(QStringLiteral("ignored: larger than %1 bytes").arg(kMaxStateFileBytes));
        else
            loaded.state = parsed(*bytes, problems);
    }
    loaded.problems = problems.lines();
    return loaded;
}

std::optional<QString> saveState(const QString& path, const MasterState& state)
{
    struct stat existing = {};
    // lstat looks at the link itself where stat would follow it, so a symbolic link is refused
    // even if it points to a regular file. ENOENT is the one error let through, as nothing exists
    // yet on the first save.
    if (::lstat(QFile::encodeName(path).constData(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            return QStringLiteral("it is not a regular file");
    } else if (errno != ENOENT) {
        return systemReason();
    }

    QJsonObject slaves;
    for (const auto& [address, outputs] : state.outputs)
        slaves.insert(QString::number(address),
                      QJsonObject{{kOutputs[0], outputs[0]}, {kOutputs[1], outputs[1]}});
    // "slaves" is written even when empty, "power" only when set, so that an unset power is still
    // unset after loading.
    QJsonObject object{{kSlaves, slaves}};
    if (state.power)
        object.insert(kPower, *state.power);
    const QByteArray bytes = QJsonDocument(object).toJson();

    if (const QString reason = filewrite::writeFileReason(path, bytes); !reason.isEmpty())
        return reason;
    return std::nullopt;
}

} // namespace gateway
