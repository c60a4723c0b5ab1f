/*
 * Feeds encoded byte streams to the stream readers and checks what comes out. Small builders join
 * a hello, frames and bare headers into one stream; two helpers push it through a fresh
 * ClientReader, whole or a byte at a time, and reduce the outcome to a final state and the report
 * lengths, so one table serves both deliveries. The last test drives FrameReader directly to see
 * how many bytes it keeps.
 */
#include "clientreader.h"
#include "simprotocol.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sim::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = ClientReader::State;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Payload bytes count up from 1 and wrap to 0 after 255; length 0 gives a frame with an empty
// payload.
Bytes frameOf(std::size_t length)
{
    Bytes payload(length);
    for (std::size_t i = 0; i < length; ++i)
        payload[i] = static_cast<std::uint8_t>(i + 1);
    return encodeFrame(payload);
}

// A frame header alone, declaring any length.
Bytes header(std::size_t length)
{
    // Low byte first: 300 is 0x012C and becomes 0x2C, 0x01. Only lengths up to 0xFFFF fit the two
    // bytes.
    return {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
}

Bytes hello(std::uint16_t input = 65, std::uint16_t output = 65, std::string serialNumber = {})
{
    return encodeHello({0x10C4, 0x83B4, input, output, std::move(serialNumber)});
}

struct Read
{
    State state;
    std::vector<std::size_t> reportLengths;
};

// Takes the reports until none is left before asking for the state, so a failure behind good
// reports still leaves their lengths in the result.
Read readWhole(const Bytes& stream)
{
    ClientReader reader;
    reader.append(stream);
    Read read{State::AwaitHello, {}};
    while (const auto report = reader.nextReport())
        read.reportLengths.push_back(report->size());
    read.state = reader.state();
    return read;
}

// Drains after each byte, so fields longer than one byte are split across appends.
Read readByteByByte(const Bytes& stream)
{
    ClientReader reader;
    Read read{State::AwaitHello, {}};
    for (const std::uint8_t byte : stream) {
        reader.append({&byte, 1});
        while (const auto report = reader.nextReport())
            read.reportLengths.push_back(report->size());
    }
    read.state = reader.state();
    return read;
}

TEST(ClientReader, takesAValidHelloThenReportsHoweverTheBytesArrive)
{
    struct Row
    {
        const char* name;
        Bytes stream;
        State state;
        std::vector<std::size_t> reportLengths;
    };
    Bytes unprintableSerial = hello(65, 65, "SIM1-1");
    unprintableSerial.back() = 0;
    // Seven bytes end before the altered last one, so this is an incomplete hello, not a bad one.
    const Bytes halfHello(unprintableSerial.begin(), unprintableSerial.begin() + 7);
    Bytes wrongMagic = hello();
    // The magic follows the frame header, so index kHeaderSize is its first byte; the frame length
    // stays valid.
    wrongMagic[kHeaderSize] = 'X';
    const Row rows[] = {
        {"nothing yet", {}, State::AwaitHello, {}},
        {"half a hello", halfHello, State::AwaitHello, {}},
        {"hello and reports",
         hello() + frameOf(65) + frameOf(0) + frameOf(3),
         State::Reports,
         {65, 0, 3}},
        {"largest frame", hello() + frameOf(kMaxFrame), State::Reports, {kMaxFrame}},
        {"a header beyond the largest frame stops the stream",
         hello() + frameOf(65) + header(kMaxFrame + 1) + frameOf(65),
         State::Failed,
         {65}},
        {"a serial number", hello(65, 65, "SIM1-1") + frameOf(65), State::Reports, {65}},
        {"the longest serial number",
         hello(65, 65, std::string(kMaxSerialNumber, 'x')),
         State::Reports,
         {}},
        {"a serial number one character too long",
         hello(65, 65, std::string(kMaxSerialNumber + 1, 'x')),
         State::Failed,
         {}},
        {"a serial number with a byte that is not printable",
         unprintableSerial + frameOf(65),
         State::Failed,
         {}},
        {"wrong magic", wrongMagic + frameOf(65), State::Failed, {}},
        {"report first", frameOf(65) + hello(), State::Failed, {}},
        {"report of the id only", hello(65, 1), State::Failed, {}},
        {"report longer than a frame", hello(kMaxFrame + 1, 65), State::Failed, {}},
        {"shortest and longest reports", hello(2, kMaxFrame), State::Reports, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Read& read : {readWhole(row.stream), readByteByByte(row.stream)}) {
            EXPECT_EQ(read.state, row.state);
            EXPECT_EQ(read.reportLengths, row.reportLengths);
        }
    }
}

TEST(ClientReader, keepsTheHelloItsFieldsSay)
{
    ClientReader reader;
    reader.append(hello(9, 57, "SIM7-2"));
    // The hello is there straight after append(), with no call of nextReport(). The differing
    // lengths 9 and 57 would reveal input and output swapped.
    ASSERT_TRUE(reader.hello().has_value());
    EXPECT_EQ(reader.hello()->serialNumber, "SIM7-2");
    EXPECT_EQ(reader.hello()->vendorId, 0x10C4);
    EXPECT_EQ(reader.hello()->productId, 0x83B4);
    EXPECT_EQ(reader.hello()->inputReportLength, 9);
    EXPECT_EQ(reader.hello()->outputReportLength, 57);
}

TEST(FrameReader, holdsLessThanAFrameOnceTheFramesAreTakenAndNothingAfterAFailure)
{
    FrameReader reader;
    Bytes stream;
    for (int i = 0; i < 1000; ++i)
        stream = stream + frameOf(3);
    // Ends the stream with a header whose ten payload bytes have not come, so exactly kHeaderSize
    // bytes may remain after the 1000 frames.
    stream = stream + header(10);
    reader.append(stream);
    int frames = 0;
    while (reader.next())
        ++frames;
    EXPECT_EQ(frames, 1000);
    EXPECT_EQ(reader.held(), kHeaderSize);

    // Ten bytes complete the waiting frame and an oversized header follows. One next() returns
    // that frame, and failed() is already true without a second call.
    reader.append(Bytes(10) + header(kMaxFrame + 1));
    EXPECT_TRUE(reader.next().has_value());
    EXPECT_TRUE(reader.failed());
    const std::size_t held = reader.held();
    reader.append(Bytes(100));
    EXPECT_EQ(reader.held(), held) << "a failed stream takes no more bytes";
    EXPECT_FALSE(reader.next().has_value());
}

} // namespace
} // namespace sim::protocol
