// The byte stream of the simulator's local socket, as the programs' simulator backend and the
// simulator itself read it. The input is a script that builds the stream: a byte below 0xC0
// is the length of a run of raw bytes that follows; 0xC0-0xCF: a frame whose declared length
// is the next byte, 0xD0-0xDF: one whose length is the next two bytes (little endian; the
// payload a counting pattern); 0xE0-0xFF: a hello frame with the report lengths of the next
// four bytes. The stream ends once it holds 320 bytes, cut where it is.
//
// The frames read must be those a plain walk over the stream finds, each exactly as long as
// its header declares; a header above the largest frame fails the stream and nothing after it
// is read. A client takes a valid hello first and then reports. Whole stream, the script's
// pieces and one byte at a time all give the same frames, hello, reports and verdict.

#include "clientreader.h"
#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "simprotocol.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace protocol = sim::protocol;
using Bytes = std::vector<std::uint8_t>;
using ClientReader = protocol::ClientReader;

// Room for a hello and a few reports of the module's 65 bytes: longer streams fed one byte
// at a time slow the search down and reach nothing new. A header still declares any length.
constexpr std::size_t kLongestStream = 320;

struct Outcome
{
    std::vector<Bytes> frames;
    bool failed = false;
};

// The frames of the stream found by walking its headers.
Outcome expectedFrames(const Bytes& stream)
{
    Outcome outcome;
    std::size_t at = 0;
    while (stream.size() - at >= protocol::kHeaderSize) {
        const std::size_t length = stream[at] | (stream[at + 1] << 8);
        if (length > protocol::kMaxFrame) {
            outcome.failed = true;
            break;
        }
        if (stream.size() - at - protocol::kHeaderSize < length)
            break;
        const auto begin = stream.begin() + static_cast<std::ptrdiff_t>(at + protocol::kHeaderSize);
        outcome.frames.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(length));
        at += protocol::kHeaderSize + length;
    }
    return outcome;
}

// Appends each piece and takes every whole frame after it.
Outcome readFrames(const std::vector<std::span<const std::uint8_t>>& pieces)
{
    protocol::FrameReader reader;
    Outcome outcome;
    for (const auto piece : pieces) {
        reader.append(piece);
        while (auto frame = reader.next()) {
            fuzz::require(frame->size() <= protocol::kMaxFrame, "no frame above the largest");
            outcome.frames.push_back(std::move(*frame));
        }
        fuzz::require(reader.failed() ||
                          reader.held() < protocol::kHeaderSize + protocol::kMaxFrame,
                      "less than a whole frame held once the frames are taken");
    }
    outcome.failed = reader.failed();
    return outcome;
}

struct ClientOutcome
{
    std::optional<protocol::Hello> hello;
    std::vector<Bytes> reports;
    ClientReader::State state = ClientReader::State::AwaitHello;

    bool operator==(const ClientOutcome& other) const
    {
        const auto sameHello = [](const protocol::Hello& a, const protocol::Hello& b) {
            return a.vendorId == b.vendorId && a.productId == b.productId &&
                   a.inputReportLength == b.inputReportLength &&
                   a.outputReportLength == b.outputReportLength && a.serialNumber == b.serialNumber;
        };
        return hello.has_value() == other.hello.has_value() &&
               (!hello || sameHello(*hello, *other.hello)) && reports == other.reports &&
               state == other.state;
    }
};

ClientOutcome readAsClient(const std::vector<std::span<const std::uint8_t>>& pieces)
{
    ClientReader reader;
    ClientOutcome outcome;
    for (const auto piece : pieces) {
        reader.append(piece);
        while (auto report = reader.nextReport())
            outcome.reports.push_back(std::move(*report));
    }
    outcome.hello = reader.hello();
    outcome.state = reader.state();
    return outcome;
}

// A client's view of the stream, from the frames a plain walk finds.
ClientOutcome expectedClient(const Outcome& frames)
{
    ClientOutcome outcome;
    if (frames.frames.empty()) {
        outcome.state =
            frames.failed ? ClientReader::State::Failed : ClientReader::State::AwaitHello;
        return outcome;
    }
    const Bytes& first = frames.frames.front();
    const bool magic = first.size() >= protocol::kHelloSize &&
                       first.size() <= protocol::kHelloSize + protocol::kMaxSerialNumber &&
                       std::equal(protocol::kMagic.begin(), protocol::kMagic.end(), first.begin());
    const bool printable =
        std::all_of(first.begin() + std::min(first.size(), protocol::kHelloSize), first.end(),
                    [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
    if (!magic || !printable) {
        outcome.state = ClientReader::State::Failed;
        return outcome;
    }
    const auto field = [&first](std::size_t at) {
        return static_cast<std::uint16_t>(first[at] | (first[at + 1] << 8));
    };
    const protocol::Hello hello{field(6), field(8), field(10), field(12),
                                std::string(first.begin() + protocol::kHelloSize, first.end())};
    for (const std::size_t length : {hello.inputReportLength, hello.outputReportLength}) {
        if (length < 2 || length > protocol::kMaxFrame) {
            outcome.state = ClientReader::State::Failed;
            return outcome;
        }
    }
    outcome.hello = hello;
    outcome.reports.assign(frames.frames.begin() + 1, frames.frames.end());
    outcome.state = frames.failed ? ClientReader::State::Failed : ClientReader::State::Reports;
    return outcome;
}

void appendLittleEndian(Bytes& bytes, std::size_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    Bytes stream;
    std::vector<std::size_t> pieceEnds;
    while (!input.empty() && stream.size() < kLongestStream) {
        const std::uint8_t op = input.byte();
        if (op < fuzz::FuzzInput::kFirstOperation) {
            const std::string_view run = input.text(op);
            stream.insert(stream.end(), run.begin(), run.end());
        } else if (op < 0xE0) {
            std::size_t length = input.byte();
            if (op >= 0xD0)
                length |= std::size_t{input.byte()} << 8;
            appendLittleEndian(stream, length);
            for (std::size_t i = 0; i < length && stream.size() < kLongestStream; ++i)
                stream.push_back(static_cast<std::uint8_t>(i));
        } else {
            Bytes lengths;
            for (int i = 0; i < 4; ++i)
                lengths.push_back(input.byte());
            const auto hello =
                protocol::encodeHello({0x10C4,
                                       0x83B4,
                                       static_cast<std::uint16_t>(lengths[0] | (lengths[1] << 8)),
                                       static_cast<std::uint16_t>(lengths[2] | (lengths[3] << 8)),
                                       {}});
            stream.insert(stream.end(), hello.begin(), hello.end());
        }
        pieceEnds.push_back(stream.size());
    }

    const std::span<const std::uint8_t> all(stream);
    std::vector<std::span<const std::uint8_t>> pieces;
    std::size_t begin = 0;
    for (const std::size_t end : pieceEnds) {
        pieces.push_back(all.subspan(begin, end - begin));
        begin = end;
    }
    std::vector<std::span<const std::uint8_t>> single;
    for (std::size_t i = 0; i < stream.size(); ++i)
        single.push_back(all.subspan(i, 1));

    const Outcome expected = expectedFrames(stream);
    for (const auto& feed : {std::vector{all}, pieces, single}) {
        const Outcome read = readFrames(feed);
        fuzz::require(read.frames == expected.frames, "the frames the headers declare");
        fuzz::require(read.failed == expected.failed, "a header above the largest frame fails");
    }

    const ClientOutcome expectedView = expectedClient(expected);
    for (const auto& feed : {std::vector{all}, pieces, single})
        fuzz::require(readAsClient(feed) == expectedView,
                      "a client takes a valid hello, then the reports, however they arrive");
    return 0;
}
