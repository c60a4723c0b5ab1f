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

// A time as records carry it: local time with its offset from UTC and milliseconds, e.g.
// 2026-12-16T09:30:00.250+01:00.
QString isoTime(const QDateTime& time);

// The fields of a record, in their order: the CSV header and the JSON keys alike.
QStringList recordFields();

// The CSV header line, and a record as one CSV line (RFC 4180, CRLF); values a cycle did not
// get are empty fields.
QByteArray csvHeader();
QByteArray csvLine(const Record& record);

// A record as one JSON Lines line; values a cycle did not get are null.
QByteArray jsonLine(const Record& record);

} // namespace ferrolink
