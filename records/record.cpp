/*
 * Turns finished module cycles into CSV or JSON Lines bytes. One table builder lists each column
 * with its name, value and number marking; the header, the CSV line and the JSON line all walk
 * that list, so names and order cannot drift apart. Missing values travel as null variants until a
 * line function writes them as an empty field or null. Nothing here keeps state between calls.
 */
#include "record.h"

#include "answertext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace ferrolink {

namespace {

using polling::ModuleCycle;

struct Field
{
    QString name;
    QVariant value;    // null where the cycle did not get it
    bool numberText{}; // a number with a decimal point, kept as its text so that no digit is
                       // added or lost on the way
};

QString timeText(const QDateTime& time, RecordStyle::Time style)
{
    switch (style) {
    case RecordStyle::Time::Utc:
        return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    case RecordStyle::Time::Epoch: {
        const qint64 ms = time.toMSecsSinceEpoch();
        // The remainder is padded to three digits: 5 ms past the second must read ".005", not
        // ".5".
        return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QChar(u'0'));
    }
    case RecordStyle::Time::Local:
        break;
    }
    return isoTime(time);
}

// Each field's value as a JSON value.
QList<Field> fieldValues(const Record& record, const RecordStyle& style)
{
    const ModuleCycle& c = record.cycle;
    const auto optional = [](const auto& value) {
        return value ? QVariant::fromValue(*value) : QVariant();
    };
    // The point is fixed whatever separator the panels show, because jsonNumber relies on it.
    const auto millivolts = [&c](int channel) {
        const auto& raw = c.raw[channel];
        return raw ? QVariant(QString::fromStdString(
                         polling::millivoltText(*raw, c.analogReference, ".")))
                   : QVariant();
    };
    // 1 or 0 instead of a bool, whose text in the CSV would be "true" or "false".
    const auto input = [&c](int i) {
        return c.input[i] ? QVariant(*c.input[i] ? 1 : 0) : QVariant();
    };
    const bool slave = c.module == polling::PollingPanels::Module::Slave;
    // The order here is the column order. RecordWriter appends to a CSV file only if its first
    // line equals the header, so renaming or moving a column makes it refuse older files; for JSON
    // Lines only the names count.
    return {
        {QStringLiteral("time"), timeText(record.time, style.time),
         style.time == RecordStyle::Time::Epoch},
        {QStringLiteral("elapsed_ms"), record.elapsedMs},
        {QStringLiteral("module"), slave ? QStringLiteral("slave") : QStringLiteral("master")},
        {QStringLiteral("address"), slave ? QVariant(c.address) : QVariant()},
        {QStringLiteral("in1"), input(0)},
        {QStringLiteral("in2"), input(1)},
        {QStringLiteral("ch1_raw"), optional(c.raw[0])},
        {QStringLiteral("ch2_raw"), optional(c.raw[1])},
        {QStringLiteral("ch3_raw"), optional(c.raw[2])},
        {QStringLiteral("ch1_mv"), millivolts(0), true},
        {QStringLiteral("ch2_mv"), millivolts(1), true},
        {QStringLiteral("ch3_mv"), millivolts(2), true},
        {QStringLiteral("temperature_c"),
         c.temperature ? QVariant(QString::fromStdString(*c.temperature)) : QVariant(), true},
        {QStringLiteral("rssi_percent"), optional(c.rssiPercent)},
        {QStringLiteral("power"), optional(c.power)},
        {QStringLiteral("status"), QString::fromLatin1(polling::statusName(c.status))},
    };
}

// A JSON string literal, escaped by Qt's JSON writer.
QByteArray jsonString(const QString& text)
{
    // The string is wrapped in an array to get a document, then the brackets are cut off: ["a"]
    // becomes "a", quotes kept.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A number text with a "." point as a JSON number with the same digits: only leading zeros,
// which JSON does not allow, are dropped ("-007.5" is -7.5).
QByteArray jsonNumber(const QString& text)
{
    QByteArray number = text.toLatin1();
    const qsizetype start = number.startsWith('-') ? 1 : 0;
    qsizetype zeros = 0;
    // A zero goes only if another character other than the point follows, so "0.5" stays and "000"
    // ends as "0".
    while (start + zeros + 1 < number.size() && number[start + zeros] == '0' &&
           number[start + zeros + 1] != '.')
        ++zeros;
    return number.remove(start, zeros);
}

QByteArray lineEnd(const RecordStyle& style)
{
    return style.csvLineEnding == RecordStyle::LineEnding::Crlf ? "\r\n" : "\n";
}

QByteArray csvField(const QString& text)
{
    QByteArray field = text.toUtf8();
    // Quotes inside are doubled before the outer ones are added: a"b,c becomes "a""b,c".
    if (field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n'))
        field = '"' + field.replace('"', "\"\"") + '"';
    return field;
}

} // namespace

QString isoTime(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    // The sign is taken off first so that it is written once: -12600 s gives 210 minutes, hence
    // "-03:30". The time is shown in the zone it carries, without conversion.
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QChar(u'0'))
               .arg(minutes % 60, 2, 10, QChar(u'0'));
}

QStringList recordFields()
{
    QStringList names;
    // An empty record will do, since the names depend on neither values nor style.
    for (const Field& field : fieldValues(Record{}, {}))
        names << field.name;
    return names;
}

QByteArray csvHeader(const RecordStyle& style)
{
    QByteArrayList fields;
    for (const QString& name : recordFields())
        fields << csvField(name);
    return fields.join(',') + lineEnd(style);
}

QByteArray csvLine(const Record& record, const RecordStyle& style)
{
    QByteArrayList fields;
    for (const Field& field : fieldValues(record, style))
        fields << (field.value.isNull() ? QByteArray() : csvField(field.value.toString()));
    return fields.join(',') + lineEnd(style);
}

QByteArray jsonLine(const Record& record, const RecordStyle& style)
{
    // Written member by member: QJsonObject would sort the keys, and its numbers would lose
    // the digits the CSV shows (2297.0 would become 2297).
    QByteArray line = "{";
    for (const auto& [name, value, numberText] : fieldValues(record, style)) {
        if (line.size() > 1)
            line += ',';
        line += jsonString(name) + ':';
        // The order of these tests matters: a missing millivolt value is marked as number text yet
        // null, and number texts are strings that the string branch would quote. The last branch
        // writes whole numbers only, so a value with a fraction has to come as number text.
        if (value.isNull())
            line += "null";
        else if (numberText)
            line += jsonNumber(value.toString());
        else if (value.typeId() == QMetaType::QString)
            line += jsonString(value.toString());
        else
            line += QByteArray::number(value.toLongLong());
    }
    return line + "}\n";
}

} // namespace ferrolink
