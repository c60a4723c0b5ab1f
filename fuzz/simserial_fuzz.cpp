// What the simulator's serial module is sent by the updater. The first input byte sets the
// module up: the application's baud rate (low three bits pick one of the discovery's rates),
// start in the bootloader (bit 3), silent (bit 4), answering with random bytes (bit 5), a page
// failed with an error letter (bit 6: page and letter from the next two bytes, read either
// way). The rest is a script: a byte below 0xC0 is the length of a run of bytes sent at the
// current rate; 0xC0-0xC7: the line's rate becomes one of the discovery's or 4800; 0xC8-0xCF:
// the updater's "#pwr", "#flh" with the guard, or bootloader probe; 0xD0-0xFF: marker and
// frame of the page the next byte names, as the updater sends them, from a fixed image; with
// an odd operation byte one byte of it, chosen by the next two, becomes the byte after them.
//
// The application answers only in its documented lines and only at its own rate, and enters
// the bootloader only on the guard. The bootloader answers only with its letters, never more
// than the bytes sent can call for; a clean page sent after a verdict is acknowledged,
// accepted (or failed as set) and stored byte for byte.

#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "imagebuffer.h"
#include "modulewire.h"
#include "pagetransfer.h"
#include "serialmodule.h"
#include "transferhost.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using sim::SerialModule;
using Mode = SerialModule::Mode;

constexpr int kUnusedRate = 4800;
// Pages after these in one input are read from it but not sent: more of them find nothing new
// and slow the search down.
constexpr int kMostPages = 8;
constexpr std::string_view kLetters = "aOcnp";

class RecordingHost : public pageflash::TransferHost
{
public:
    std::vector<std::string> sends;

    void send(std::string_view bytes) override { sends.emplace_back(bytes); }
    void setStatusText(const std::string&) override {}
    void setProgress(int) override {}
    bool serviceMode() const override { return false; }
    void setDiagnosticText(const std::string&) override {}
    void flashingChanged(bool) override {}
    void transferCompleted(const std::string&) override {}
};

struct ReferenceImage
{
    std::unique_ptr<pageflash::ImageBuffer> image = std::make_unique<pageflash::ImageBuffer>();
    // Per page: the frame marker, then the page frame, as the updater sends them.
    std::vector<std::string> pages;
};

// Every page of a fixed image as the real page transfer sends it to a bootloader that
// acknowledges each marker and accepts each page.
const ReferenceImage& reference()
{
    static const ReferenceImage made = [] {
        ReferenceImage reference;
        std::uint32_t state = 7;
        for (std::uint8_t& byte : reference.image->bytes()) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(state >> 16);
        }
        RecordingHost host;
        pageflash::PageTransfer transfer(*reference.image, host);
        transfer.start();
        for (std::size_t page = 0; page < pageflash::kPageCount; ++page) {
            transfer.onData("a");
            for (int chunk = 1; chunk < pageflash::PageTransfer::kChunkCount; ++chunk)
                transfer.onDataSent();
            transfer.onData("O");
        }
        constexpr std::size_t kPiecesPerPage = pageflash::PageTransfer::kChunkCount + 1;
        for (std::size_t page = 0; page < pageflash::kPageCount; ++page) {
            std::string wire;
            for (std::size_t piece = 0; piece < kPiecesPerPage; ++piece)
                wire += host.sends.at(page * kPiecesPerPage + piece);
            reference.pages.push_back(std::move(wire));
        }
        return reference;
    }();
    return made;
}

bool isApplicationLine(std::string_view line)
{
    return line == "Sendeleistung: 12" || line == "Unbekannter Befehl";
}

// Follows what the module said and checks it against what it was sent.
class Listener
{
public:
    Listener(Mode mode, int applicationRate, std::optional<std::pair<int, char>> failedPage)
        : m_mode(mode), m_applicationRate(applicationRate), m_failedPage(failedPage)
    {
    }

    Mode mode() const { return m_mode; }
    // True while the bootloader waits for a marker after a verdict (or from its start).
    bool synced() const { return m_mode == Mode::Bootloader && m_synced; }
    std::optional<char> failedLetter(int page) const
    {
        if (m_failedPage && m_failedPage->first == page)
            return m_failedPage->second;
        return std::nullopt;
    }

    void heard(std::string_view sent, int rate, std::string_view answer)
    {
        if (m_mode == Mode::Application) {
            if (rate != m_applicationRate) {
                fuzz::require(answer.empty(), "no answer at another rate");
                return;
            }
            answer = applicationAnswer(answer);
        }
        if (m_mode == Mode::Bootloader) {
            if (rate != pageflash::kBootloaderBaudrate) {
                fuzz::require(answer.empty(), "no answer at another rate");
                return;
            }
            m_bootloaderBytes += sent.size();
            bootloaderAnswer(answer);
        }
    }

    int pagesAccepted() const { return static_cast<int>(m_verdicts['O']); }

private:
    // Takes the application's lines; returns what the bootloader said after it was entered.
    std::string_view applicationAnswer(std::string_view answer)
    {
        while (!answer.empty()) {
            const std::size_t end = answer.find("\r\n");
            fuzz::require(end != std::string_view::npos, "application lines end with CR LF");
            const std::string_view line = answer.substr(0, end);
            answer.remove_prefix(end + 2);
            if (isApplicationLine(line))
                continue;
            fuzz::require(line.starts_with("#flh ") && line.size() <= 64 &&
                              line.find('#', 1) == std::string_view::npos,
                          "a flash command echoed as the module kept it");
            const std::size_t verdictEnd = answer.find("\r\n");
            fuzz::require(verdictEnd != std::string_view::npos, "the echo has its verdict line");
            const std::string_view verdict = answer.substr(0, verdictEnd);
            answer.remove_prefix(verdictEnd + 2);
            const bool guard = line == pageflash::bootloaderCommand().substr(
                                           0, pageflash::bootloaderCommand().size() - 1);
            fuzz::require(verdict == (guard ? "Flash-Modus aktiv" : "Falscher Parameter"),
                          "the bootloader entered exactly on the guard");
            if (guard) {
                m_mode = Mode::Bootloader;
                m_synced = true;
                return answer;
            }
        }
        return answer;
    }

    void bootloaderAnswer(std::string_view answer)
    {
        for (const char letter : answer) {
            fuzz::require(kLetters.find(letter) != std::string_view::npos,
                          "the bootloader answers with its letters only");
            ++m_verdicts[static_cast<unsigned char>(letter)];
            m_synced = letter != 'a';
        }
        const std::size_t acknowledged = m_verdicts['a'];
        const std::size_t judged = judgedPages();
        fuzz::require(judged <= acknowledged &&
                          4 * acknowledged + pageflash::PageTransfer::kPageWireLength * judged <=
                              m_bootloaderBytes,
                      "no more letters than the bytes sent call for");
    }

    std::size_t judgedPages() const
    {
        return m_verdicts['O'] + m_verdicts['c'] + m_verdicts['n'] + m_verdicts['p'];
    }

    Mode m_mode;
    int m_applicationRate;
    std::optional<std::pair<int, char>> m_failedPage;
    bool m_synced = true;
    std::size_t m_bootloaderBytes = 0;
    std::array<std::size_t, 256> m_verdicts{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr auto& kRates = pageflash::kDiscoveryBaudrates;
    fuzz::FuzzInput input(data, size);
    const std::uint8_t config = input.byte();
    const int applicationRate = kRates[(config & 7) % kRates.size()];
    const Mode startMode = (config & 0x08) != 0 ? Mode::Bootloader : Mode::Application;
    const bool silent = (config & 0x10) != 0;
    const bool noise = (config & 0x20) != 0;
    const int failPage = input.byte() % 32;
    const char failLetter = "cnp"[input.byte() % 3];

    SerialModule module(applicationRate, startMode);
    std::optional<std::pair<int, char>> failed;
    if ((config & 0x40) != 0) {
        module.failPage(failPage, failLetter);
        failed.emplace(failPage, failLetter);
    }
    module.setSilent(silent);
    if (noise)
        module.answerWithRandomBytes(config);
    Listener listener(startMode, applicationRate, failed);

    int rate = applicationRate;
    int pages = 0;
    while (!input.empty()) {
        const std::uint8_t op = input.byte();
        std::string sent;
        std::optional<int> cleanPage;
        if (op < fuzz::FuzzInput::kFirstOperation) {
            sent = input.text(op);
        } else if (op < 0xC8) {
            rate = (op & 7) < kRates.size() ? kRates[op & 7] : kUnusedRate;
            continue;
        } else if (op < 0xD0) {
            const std::string commands[] = {std::string(pageflash::powerCommand()),
                                            pageflash::bootloaderCommand(),
                                            std::string(pageflash::bootloaderProbe())};
            sent = commands[(op - 0xC8) % 3];
        } else {
            const int page = input.byte() % static_cast<int>(pageflash::kPageCount);
            sent = reference().pages[static_cast<std::size_t>(page)];
            if ((op & 1) != 0) {
                std::size_t at = input.byte();
                at = (at | std::size_t{input.byte()} << 8) % sent.size();
                sent[at] = static_cast<char>(input.byte());
            } else {
                cleanPage = page;
            }
            if (++pages > kMostPages)
                continue;
        }

        const bool synced = listener.synced() && rate == pageflash::kBootloaderBaudrate;
        const std::string answer = module.onBytes(sent, rate);
        if (noise) {
            fuzz::require(answer.size() == sent.size() && module.mode() == startMode,
                          "random bytes, as many as were sent");
            continue;
        }
        if (silent) {
            fuzz::require(answer.empty() && module.mode() == startMode, "a silent module");
            continue;
        }
        listener.heard(sent, rate, answer);
        fuzz::require(module.mode() == listener.mode(), "the mode the answers announced");
        fuzz::require(module.pagesStored() == listener.pagesAccepted(),
                      "every accepted page stored");
        if (synced && cleanPage) {
            const auto letter = listener.failedLetter(*cleanPage);
            fuzz::require(answer == std::string("a") + letter.value_or('O'),
                          "a clean page is acknowledged and accepted, or failed as set");
            if (!letter) {
                const auto page = static_cast<std::size_t>(*cleanPage);
                const auto stored =
                    std::span(module.image())
                        .subspan(page * SerialModule::kPageSize, SerialModule::kPageSize);
                const auto sentPage = reference().image->page(page);
                fuzz::require(std::equal(stored.begin(), stored.end(), sentPage.begin()),
                              "an accepted page stored byte for byte");
            }
        }
    }
    return 0;
}
