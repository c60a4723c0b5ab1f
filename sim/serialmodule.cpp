#include "serialmodule.h"

#include "scramble.h"

#include <algorithm>

namespace sim {

namespace {

// The firmware's own copies of the wire constants; the tests hold them against the programs'.
constexpr std::string_view kPageFrameMarker = "\x81\x7E\x55\xAA";
// The byte that follows the marker in the probe, where a page number byte would stand.
constexpr char kProbeEnd = '\xFF';
constexpr int kBootloaderBaudrate = 115200;
constexpr std::string_view kBootloaderGuard = "4711";
// A page frame: page number byte, hex text, six checksum digits, page number byte again.
constexpr std::size_t kFrameLength = 1 + 2 * SerialModule::kPageSize + 6 + 1;
// The application's command parser keeps no longer line; the rest is dropped.
constexpr std::size_t kMaxLineLength = 64;

// The value of an upper-case hex digit, or -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int hexByte(const std::string& text, std::size_t at)
{
    return hexValue(text[at]) * 16 + hexValue(text[at + 1]);
}

} // namespace

SerialModule::SerialModule(int applicationBaudrate, Mode mode)
    : m_applicationBaudrate(applicationBaudrate), m_mode(mode)
{
    m_image.fill(0xFF);
}

void SerialModule::answerWithRandomBytes(std::uint32_t seed)
{
    m_noise.emplace(seed);
}

std::string SerialModule::onBytes(std::string_view bytes, int currentBaudrate)
{
    if (m_noise) {
        std::string noise(bytes.size(), '\0');
        std::uniform_int_distribution<int> byteValue(0, 255);
        for (char& byte : noise)
            byte = static_cast<char>(byteValue(*m_noise));
        return noise;
    }
    std::string out;
    if (m_silent)
        return out;
    for (const char byte : bytes) {
        // Checked for every byte: the bootloader that "#flh" starts runs at its own rate at
        // once, and what follows in the same block at the application's rate is lost.
        const int ownBaudrate =
            m_mode == Mode::Application ? m_applicationBaudrate : kBootloaderBaudrate;
        if (currentBaudrate != ownBaudrate)
            break;
        if (m_mode == Mode::Application)
            applicationByte(byte, out);
        else
            bootloaderByte(byte, out);
    }
    return out;
}

void SerialModule::applicationByte(char byte, std::string& out)
{
    // A command begins at '#'; whatever came before it (a probe, line noise) is dropped.
    if (byte == '#')
        m_line.clear();
    if (byte == '\r') {
        applicationLine(out);
        m_line.clear();
    } else if (byte != '\n' && m_line.size() < kMaxLineLength) {
        m_line += byte;
    }
}

void SerialModule::applicationLine(std::string& out)
{
    if (m_line.empty() || m_line.front() != '#')
        return;
    if (m_line == "#pwr") {
        out += "Sendeleistung: 12\r\n";
    } else if (m_line.starts_with("#flh ")) {
        out += m_line + "\r\n";
        if (std::string_view(m_line).substr(5) == kBootloaderGuard) {
            out += "Flash-Modus aktiv\r\n";
            m_mode = Mode::Bootloader;
            m_bootState = BootState::AwaitMarker;
            m_markerMatched = 0;
        } else {
            out += "Falscher Parameter\r\n";
        }
    } else {
        out += "Unbekannter Befehl\r\n";
    }
}

void SerialModule::bootloaderByte(char byte, std::string& out)
{
    switch (m_bootState) {
    case BootState::AwaitMarker:
        if (byte == kPageFrameMarker[m_markerMatched])
            ++m_markerMatched;
        else
            m_markerMatched = byte == kPageFrameMarker[0] ? 1 : 0;
        if (m_markerMatched == kPageFrameMarker.size()) {
            m_markerMatched = 0;
            m_bootState = BootState::AwaitPageNumber;
            out += kAcknowledge;
        }
        break;
    case BootState::AwaitPageNumber:
        // After the probe's marker comes 0xFF, never a page: back to waiting, nothing to say.
        if (byte == kProbeEnd) {
            m_bootState = BootState::AwaitMarker;
            break;
        }
        m_frame.assign(1, byte);
        m_bootState = BootState::ReceivePage;
        break;
    case BootState::ReceivePage:
        m_frame += byte;
        if (m_frame.size() < kFrameLength)
            break;
        m_bootState = BootState::AwaitMarker;
        const char verdict = pageVerdict();
        if (verdict == kPageAccepted) {
            const auto page = static_cast<unsigned char>(m_frame.front());
            for (std::size_t j = 0; j < kPageSize; ++j)
                m_image[page * kPageSize + j] =
                    static_cast<std::uint8_t>(hexByte(m_frame, 1 + 2 * j));
            ++m_pagesStored;
        }
        out += verdict;
        break;
    }
}

// The checks in the order the bootloader makes them: page numbers, hex digits, checksum.
char SerialModule::pageVerdict() const
{
    const int page = static_cast<unsigned char>(m_frame.front());
    if (page >= static_cast<int>(kPageCount) || m_frame.back() != m_frame.front())
        return kPageCodingError;
    if (const auto failed = m_failedPages.find(page); failed != m_failedPages.end())
        return failed->second;
    const std::string_view digits = std::string_view(m_frame).substr(1, kFrameLength - 2);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return hexValue(c) >= 0; }))
        return kNibbleError;

    std::uint32_t sum = 0;
    for (std::size_t j = 0; j < kPageSize; ++j)
        sum += pageflash::descramble(static_cast<std::uint8_t>(hexByte(m_frame, 1 + 2 * j)));
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint8_t expected =
            pageflash::scramble(static_cast<std::uint8_t>(sum >> (8 * i)));
        if (hexByte(m_frame, 1 + 2 * kPageSize + 2 * i) != expected)
            return kChecksumError;
    }
    return kPageAccepted;
}

} // namespace sim
