/*
 * Pins the exact text a polling record becomes as a CSV line and as a JSON line. Most tests start
 * from slaveRecord(), change the one value at issue, and then compare the text or parse it back
 * with Qt's JSON reader. The times carry a fixed UTC offset, so the expected texts do not depend
 * on the machine's time zone. Both forms share field names and digits; a value that was not
 * received is empty in CSV and null in JSON.
 */
#include "record.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace ferrolink {
namespace {

using polling::ModuleCycle;

Record slaveRecord()
{
    Record record;
    record.time = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0, 250), QTimeZone(3600));
    record.elapsedMs = 1800;
    record.cycle.module = polling::PollingPanels::Module::Slave;
    record.cycle.address = 7;
    record.cycle.input[0] = true;
    record.cycle.input[1] = false;
    record.cycle.raw[0] = 512;
    record.cycle.raw[1] = 32;
    record.cycle.raw[2] = 1023;
    // Millivolts are raw * reference / 1024, to one decimal: 512 * 2440 / 1024 is 1220.0, and 1023
    // gives 2437.6, not the full 2440. 32 gives exactly 76.25, a tie that must round up to 76.3.
    record.cycle.analogReference = 2440;
    record.cycle.temperature = "-4.5";
    record.cycle.rssiPercent = 57;
    record.cycle.power = 9;
    return record;
}

TEST(Record, csvHasTheHeaderAndOneLinePerRecord)
{
    // Without a style argument, the header and the lines end in CR LF and times are local.
    EXPECT_EQ(csvHeader(), "time,elapsed_ms,module,address,in1,in2,ch1_raw,ch2_raw,ch3_raw,"
                           "ch1_mv,ch2_mv,ch3_mv,temperature_c,rssi_percent,power,status\r\n");
    EXPECT_EQ(csvLine(slaveRecord()), "2026-12-16T09:30:00.250+01:00,1800,slave,7,1,0,512,32,1023,"
                                      "1220.0,76.3,2437.6,-4.5,57,9,ok\r\n");
}

// The time in each style the command line offers, in CSV and JSON alike; LF for tools that
// split lines on it alone.
TEST(Record, timeAndLineEndingInEachStyle)
{
    using Time = RecordStyle::Time;
    // One instant in three styles: 09:30 at +01:00 is 08:30 UTC, which is 1797409800 seconds after
    // the start of 1970; the 250 ms stay as three decimals.
    const struct
    {
        Time time;
        const char* csvTime;
        // Holds its own quotes, because the local and UTC times are JSON strings while the epoch
        // time is a bare number.
        const char* jsonTime;
    } rows[] = {
        {Time::Local, "2026-12-16T09:30:00.250+01:00", "\"2026-12-16T09:30:00.250+01:00\""},
        {Time::Utc, "2026-12-16T08:30:00.250Z", "\"2026-12-16T08:30:00.250Z\""},
        {Time::Epoch, "1797409800.250", "1797409800.250"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.csvTime);
        const RecordStyle style{row.time, RecordStyle::LineEnding::Lf};
        const QByteArray line = csvLine(slaveRecord(), style);
        EXPECT_TRUE(line.startsWith(QByteArray(row.csvTime) + ",1800,slave,"));
        EXPECT_TRUE(line.endsWith(",ok\n") && !line.contains('\r'));
        EXPECT_TRUE(jsonLine(slaveRecord(), style)
                        .startsWith(QByteArray("{\"time\":") + row.jsonTime + ",\"elapsed_ms\""));
    }
    EXPECT_TRUE(csvHeader({Time::Local, RecordStyle::LineEnding::Lf}).endsWith(",status\n"));
}

TEST(Record, valuesNotReceivedAreEmptyFieldsAndNulls)
{
    Record record;
    // An offset that is not a whole hour: -5 * 3600 - 1800 is -19800 seconds, written -05:30. The
    // 6 ms must be padded to .006.
    record.time = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), QTimeZone(-5 * 3600 - 1800));
    record.cycle.status = ModuleCycle::Status::Unplugged;
    // The twelve fields between module and status are empty, but the elapsed time is a plain 0 and
    // not a missing value.
    EXPECT_EQ(csvLine(record), "2026-01-02T03:04:05.006-05:30,0,master,,,,,,,,,,,,,unplugged\r\n");

    const QJsonObject json = QJsonDocument::fromJson(jsonLine(record)).object();
    // Sorting both sides checks which fields are there, not their order, which a parsed object no
    // longer shows.
    QStringList fields = recordFields();
    fields.sort();
    EXPECT_EQ(json.keys(), fields); // QJsonObject's keys come sorted
    EXPECT_TRUE(json["address"].isNull());
    EXPECT_TRUE(json["ch1_mv"].isNull());
    EXPECT_TRUE(json["temperature_c"].isNull());
    EXPECT_EQ(json["status"].toString(), "unplugged");
}

TEST(Record, jsonLineIsOneLineWithNumbers)
{
    const QByteArray line = jsonLine(slaveRecord());
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    const QJsonObject json = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(json["time"].toString(), "2026-12-16T09:30:00.250+01:00");
    EXPECT_EQ(json["address"].toInt(), 7);
    EXPECT_EQ(json["in1"].toInt(), 1);
    // The JSON number is the rounded 76.3 of the CSV line, not the computed 76.25.
    EXPECT_DOUBLE_EQ(json["ch2_mv"].toDouble(), 76.3);
    EXPECT_DOUBLE_EQ(json["temperature_c"].toDouble(), -4.5);
    EXPECT_EQ(json["power"].toInt(), 9);
    EXPECT_EQ(json["module"].toString(), "slave");
}

// Compares the text itself, since parsing would lose both the key order and the difference between
// 2297.0 and 2297.
TEST(Record, jsonKeysFollowTheFieldOrderAndNumbersKeepTheCsvDigits)
{
    Record record = slaveRecord();
    record.cycle.raw[0] = 963; // 2294.6 mV
    record.cycle.raw[1] = 964; // 2297.0 mV: a whole number that must keep its ".0"
    EXPECT_EQ(jsonLine(record).toStdString(),
              "{\"time\":\"2026-12-16T09:30:00.250+01:00\",\"elapsed_ms\":1800,"
              "\"module\":\"slave\",\"address\":7,\"in1\":1,\"in2\":0,\"ch1_raw\":963,"
              "\"ch2_raw\":964,\"ch3_raw\":1023,\"ch1_mv\":2294.6,\"ch2_mv\":2297.0,"
              "\"ch3_mv\":2437.6,\"temperature_c\":-4.5,\"rssi_percent\":57,\"power\":9,"
              "\"status\":\"ok\"}\n");
}

TEST(Record, temperatureTextsBecomeValidJsonNumbers)
{
    // The module's text may carry leading zeros, which JSON numbers may not.
    const struct
    {
        const char* text;
        // One zero stays when it is the only digit before the point or the end, so 00.25 becomes
        // 0.25, and the sign is kept even for -0.
        const char* json;
    } rows[] = {{"031", "31"}, {"-007.5", "-7.5"}, {"0", "0"}, {"00.25", "0.25"}, {"-0", "-0"}};
    for (const auto& row : rows) {
        Record record = slaveRecord();
        record.cycle.temperature = row.text;
        const QByteArray line = jsonLine(record);
        EXPECT_TRUE(line.contains(QByteArray("\"temperature_c\":") + row.json + ","))
            << row.text << " gave " << line.toStdString();
        // The match above covers one field only; the parser then confirms that the line as a whole
        // is valid JSON.
        QJsonParseError error{};
        QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << row.text;
    }
}

TEST(Record, statusNamesEveryWayACycleEnds)
{
    Record record = slaveRecord();
    for (const auto& [status, name] : {std::pair{ModuleCycle::Status::Ok, "ok"},
                                       std::pair{ModuleCycle::Status::Absent, "absent"},
                                       std::pair{ModuleCycle::Status::Timeout, "timeout"},
                                       std::pair{ModuleCycle::Status::Unplugged, "unplugged"}}) {
        // The readings stay filled in, so only the last field of the line is compared.
        record.cycle.status = status;
        EXPECT_TRUE(csvLine(record).endsWith(QByteArray(",") + name + "\r\n")) << name;
    }
}

} // namespace
} // namespace ferrolink
