#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace sim {

// The simulator's local socket carries frames: a 16-bit length (little endian) followed by
// that many payload bytes. The first frame the simulator sends on a connection is the hello,
// the magic "FLSIM2", then vendor id, product id, input report length and output report
// length, each 16 bits little endian (report lengths count the report id and lie between
// kMinReportLength and kMaxFrame), then the module's USB serial number: up to
// kMaxSerialNumber printable ASCII characters, none when it has none. After it, every frame from
// the client is one output report and every frame from the simulator one input report, report id
// first. Input reports go to every connected client, as a HID device hands its input reports to
// every open handle. A frame longer than kMaxFrame ends the connection.
namespace protocol {

// The socket's name in the user's runtime directory unless told otherwise.
inline constexpr char kDefaultSocketName[] = "ferrolink-sim";
// A simulator offers up to this many master modules: the first at its socket's path, the n-th
// (counting from 1) at that path followed by "-n".
inline constexpr int kMaxMasters = 16;

inline std::string masterSocketPath(const std::string& firstPath, int number)
{
    return number == 1 ? firstPath : firstPath + '-' + std::to_string(number);
}
inline constexpr std::size_t kHeaderSize = 2;
inline constexpr std::size_t kMaxFrame = 4096;
inline constexpr std::array<std::uint8_t, 6> kMagic{'F', 'L', 'S', 'I', 'M', '2'};
// A hello without a serial number.
inline constexpr std::size_t kHelloSize = kMagic.size() + 8;
// A USB string descriptor holds at most 126 characters.
inline constexpr std::size_t kMaxSerialNumber = 126;
// A report holds its id and at least one byte.
inline constexpr std::size_t kMinReportLength = 2;

struct Hello
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t inputReportLength = 0;
    std::uint16_t outputReportLength = 0;
    std::string serialNumber;
};

// The frame that carries payload; payload must not exceed kMaxFrame bytes.
inline std::vector<std::uint8_t> encodeFrame(std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(kHeaderSize + payload.size());
    frame.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

inline std::vector<std::uint8_t> encodeHello(const Hello& hello)
{
    std::vector<std::uint8_t> payload(kMagic.begin(), kMagic.end());
    for (const std::uint16_t value :
         {hello.vendorId, hello.productId, hello.inputReportLength, hello.outputReportLength}) {
        payload.push_back(static_cast<std::uint8_t>(value & 0xFF));
        payload.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    payload.insert(payload.end(), hello.serialNumber.begin(), hello.serialNumber.end());
    return encodeFrame(payload);
}

// The hello in a frame's payload; empty when the payload is not one, or when it announces a
// report length that no frame can carry or that leaves no byte after the report id, or a serial
// number that is too long or not printable.
inline std::optional<Hello> decodeHello(std::span<const std::uint8_t> payload)
{
    if (payload.size() < kHelloSize || payload.size() > kHelloSize + kMaxSerialNumber ||
        !std::equal(kMagic.begin(), kMagic.end(), payload.begin()))
        return std::nullopt;
    const auto field = [&payload](std::size_t index) {
        const std::size_t at = kMagic.size() + 2 * index;
        return static_cast<std::uint16_t>(payload[at] | (payload[at + 1] << 8));
    };
    const auto serial = payload.subspan(kHelloSize);
    if (!std::all_of(serial.begin(), serial.end(),
                     [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }))
        return std::nullopt;
    const Hello hello{field(0), field(1), field(2), field(3),
                      std::string(serial.begin(), serial.end())};
    for (const std::size_t length : {hello.inputReportLength, hello.outputReportLength})
        if (length < kMinReportLength || length > kMaxFrame)
            return std::nullopt;
    return hello;
}

// True when the process at the other end of a connected local socket runs as this user:
// both ends refuse a peer of another user.
inline bool peerIsCurrentUser(int socketFd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           size == sizeof credentials && credentials.uid == ::getuid();
}

// Collects the bytes of a stream and cuts them into frames. Once next() has nothing more, less
// than a whole frame is held, unless the stream failed; a failed reader takes no more bytes.
class FrameReader
{
public:
    void append(std::span<const std::uint8_t> bytes)
    {
        if (failed())
            return;
        // Frames already taken are dropped here, not one by one in next(): a block of many
        // small frames would otherwise be moved once per frame.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    }

    // True once a frame announced more than kMaxFrame bytes; the stream cannot be trusted.
    bool failed() const { return held() >= kHeaderSize && announced() > kMaxFrame; }

    // Bytes appended and not yet returned in a frame.
    std::size_t held() const { return m_buffer.size() - m_start; }

    // The next whole frame's payload, or empty while it is incomplete (or failed()).
    std::optional<std::vector<std::uint8_t>> next()
    {
        if (held() < kHeaderSize || failed() || held() < kHeaderSize + announced())
            return std::nullopt;
        const auto begin = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start + kHeaderSize);
        const auto end = begin + static_cast<std::ptrdiff_t>(announced());
        std::vector<std::uint8_t> payload(begin, end);
        m_start += kHeaderSize + payload.size();
        return payload;
    }

private:
    std::size_t announced() const
    {
        return static_cast<std::size_t>(m_buffer[m_start] | (m_buffer[m_start + 1] << 8));
    }

    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0; // where the first byte not yet returned stands
};

} // namespace protocol

} // namespace sim
