#pragma once

#include "modulecycle.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

namespace ferrolink {

// One finished module cycle with the moment it finished: the wall clock for people, a
// monotonic count since the polling started for ordering.
struct Record
{
    QDateTime time;
    qint64 elapsedMs = 0;
    polling::ModuleCycle cycle;
};

// How records show their time and end their CSV lines; the defaults are the records' own.
struct RecordStyle
{
    enum class Time {
        Local, // 2026-12-16T09:30:00.250+01:00: local time with its offset from UTC
        Utc,   // 2026-12-16T08:30:00.250Z
        Epoch, // 1797409800.250: seconds since 1970 in UTC, a number in JSON
    };
    enum class LineEnding { Crlf, Lf };

    Time time = Time::Local;
    LineEnding csvLineEnding = LineEnding::Crlf; // RFC 4180's; JSON Lines end with LF
};

// A time as records carry it by default: local time with its offset from UTC and
// milliseconds, e.g. 2026-12-16T09:30:00.250+01:00.
QString isoTime(const QDateTime& time);

// The fields of a record, in their order: the CSV header and the JSON keys alike.
QStringList recordFields();

// The CSV header line, and a record as one CSV line (RFC 4180); values a cycle did not get are
// empty fields.
QByteArray csvHeader(const RecordStyle& style = {});
QByteArray csvLine(const Record& record, const RecordStyle& style = {});

// A record as one JSON Lines line; values a cycle did not get are null.
QByteArray jsonLine(const Record& record, const RecordStyle& style = {});

} // namespace ferrolink
