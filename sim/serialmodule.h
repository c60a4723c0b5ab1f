#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace sim {

// A module on the serial line: its application firmware, which answers only at its own baud
// rate and enters the bootloader on "#flh" with the guard number, and the bootloader, which
// answers the probe and checks and stores the pages it is sent.
class SerialModule
{
public:
    enum class Mode { Application, Bootloader };

    static constexpr std::size_t kPageSize = 512;
    static constexpr std::size_t kPageCount = 30;
    static constexpr std::size_t kImageSize = kPageSize * kPageCount;
    // The bootloader's verdicts.
    static constexpr char kAcknowledge = 'a';
    static constexpr char kPageAccepted = 'O';
    static constexpr char kChecksumError = 'c';
    static constexpr char kNibbleError = 'n';
    static constexpr char kPageCodingError = 'p';

    // applicationBaudrate: the only rate at which the application firmware understands bytes.
    explicit SerialModule(int applicationBaudrate, Mode mode = Mode::Application);

    // Bytes that arrived while the line ran at currentBaudrate. Returns the bytes the module
    // sends back (often none). Bytes at a rate other than the running firmware's are lost.
    std::string onBytes(std::string_view bytes, int currentBaudrate);

    // From now on the bootloader answers this page with the given error letter instead of
    // checking it, and does not store it.
    void failPage(int page, char verdict) { m_failedPages[page] = verdict; }
    // A silent module swallows everything and answers nothing.
    void setSilent(bool silent) { m_silent = silent; }
    // From now on every block of bytes, at any rate, is answered with as many random bytes,
    // as a module with a broken line or firmware would; the seed makes a run repeatable.
    void answerWithRandomBytes(std::uint32_t seed);

    Mode mode() const { return m_mode; }
    // The flashed pages as they arrived, that is, still scrambled; 0xFF where nothing was
    // stored, as in erased flash.
    const std::array<std::uint8_t, kImageSize>& image() const { return m_image; }
    // Pages accepted and stored so far, counted with repeats.
    int pagesStored() const { return m_pagesStored; }

private:
    enum class BootState { AwaitMarker, AwaitPageNumber, ReceivePage };

    void applicationByte(char byte, std::string& out);
    void applicationLine(std::string& out);
    void bootloaderByte(char byte, std::string& out);
    char pageVerdict() const;

    int m_applicationBaudrate;
    Mode m_mode;
    bool m_silent = false;
    std::optional<std::mt19937> m_noise;
    std::map<int, char> m_failedPages;

    std::string m_line;

    BootState m_bootState = BootState::AwaitMarker;
    std::size_t m_markerMatched = 0;
    // The page number byte, the hex text, the checksum digits and the closing page number byte.
    std::string m_frame;

    std::array<std::uint8_t, kImageSize> m_image;
    int m_pagesStored = 0;
};

} // namespace sim
