/*
 * Puts SerialModule, the simulated module, through its paces alone and behind two small ports that
 * join it to the real Discovery and PageTransfer. Bytes sent go straight into onBytes(), and its
 * return value is the answer, which the ports hold back until the test loop delivers it. No real
 * time passes: runDiscovery() supplies the ticks and SimulatedTransferPort::run() empties an event
 * queue. The module starts in application or bootloader mode, and the rate given with the bytes
 * decides whether it hears them.
 */
#include "discovery.h"
#include "modulewire.h"
#include "pagetransfer.h"
#include "serialmodule.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace sim {
namespace {

using pageflash::ImageBuffer;
using pageflash::PageTransfer;

TEST(SerialModule, applicationAnswersOnlyAtItsRateAndEntersTheBootloaderOnTheGuard)
{
    struct Row
    {
        const char* name;
        std::string bytes;
        int baudrate;
        std::string expectedAnswer;
        SerialModule::Mode expectedMode;
    };
    const std::string flh = pageflash::bootloaderCommand();
    // The echo has CR LF in place of the command's last character, as in the wrong guard row,
    // where "#flh 1234\r" comes back as "#flh 1234\r\n".
    const std::string echo = flh.substr(0, flh.size() - 1) + "\r\n";
    const Row rows[] = {
        {"power", std::string(pageflash::powerCommand()), 38400, "Sendeleistung: 12\r\n",
         SerialModule::Mode::Application},
        {"power at another rate", std::string(pageflash::powerCommand()), 9600, "",
         SerialModule::Mode::Application},
        {"guard", flh, 38400, echo + "Flash-Modus aktiv\r\n", SerialModule::Mode::Bootloader},
        {"guard after a probe's bytes", std::string(pageflash::bootloaderProbe()) + flh, 38400,
         echo + "Flash-Modus aktiv\r\n", SerialModule::Mode::Bootloader},
        {"guard at another rate", flh, 115200, "", SerialModule::Mode::Application},
        // The bootloader runs at its own rate at once: a marker right behind the guard at
        // the application's rate is lost, not acknowledged.
        {"marker behind the guard in one block", flh + std::string(pageflash::bootloaderProbe()),
         38400, echo + "Flash-Modus aktiv\r\n", SerialModule::Mode::Bootloader},
        {"wrong guard", "#flh 1234\r", 38400, "#flh 1234\r\nFalscher Parameter\r\n",
         SerialModule::Mode::Application},
        {"unknown", "#abc\r", 38400, "Unbekannter Befehl\r\n", SerialModule::Mode::Application},
    };
    for (const Row& row : rows) {
        // A serial line may split its data anywhere, so each row runs as one block and again byte
        // by byte, on a fresh module, and the joined answers must be equal.
        for (const bool byteByByte : {false, true}) {
            SerialModule module(38400);
            std::string answer;
            if (byteByByte) {
                for (const char c : row.bytes)
                    answer += module.onBytes(std::string_view(&c, 1), row.baudrate);
            } else {
                answer = module.onBytes(row.bytes, row.baudrate);
            }
            EXPECT_EQ(answer, row.expectedAnswer) << row.name << (byteByByte ? " (bytes)" : "");
            EXPECT_EQ(module.mode(), row.expectedMode) << row.name;
        }
    }
    // The bootloader's rate does not depend on the application's: built with 38400, it
    // acknowledges the probe at 115200 and ignores it at 38400.
    SerialModule bootloader(38400, SerialModule::Mode::Bootloader);
    EXPECT_EQ(bootloader.onBytes(pageflash::bootloaderProbe(), 115200), "a");
    EXPECT_EQ(bootloader.onBytes(pageflash::bootloaderProbe(), 38400), "");
}

// The port between the real discovery and the simulated module; what the module answers is
// received before the next tick.
class SimulatedDiscoveryPort : public pageflash::DiscoveryPort, public pageflash::DiscoveryWindow
{
public:
    // Keeps a reference, so the module has to outlive the port; the tests declare it first.
    explicit SimulatedDiscoveryPort(SerialModule& module) : m_module(module) {}

    bool isOpen() const override { return m_open; }
    bool open() override { return m_open = true; }
    void close() override { m_open = false; }
    int baudrate() const override { return m_baudrate; }
    void setBaudrate(int baudrate) override { m_baudrate = baudrate; }
    bool send(std::string_view bytes) override
    {
        // The module judges the bytes by the rate set at this moment, so setBaudrate() must come
        // before the send it is meant for. Answers pile up in received until runDiscovery() hands
        // them over.
        received += m_module.onBytes(bytes, m_baudrate);
        return m_open;
    }

    void setStatusText(const std::string& text) override { statusTexts.push_back(text); }
    bool serviceMode() const override { return false; }
    void setDiagnosticText(const std::string&) override {}
    bool portChoiceEnabled() const override { return m_choice; }
    void setPortChoiceEnabled(bool enabled) override { m_choice = enabled; }
    void setConnectButton(const std::string&, const std::string&) override {}
    bool flashButtonEnabled() const override { return false; }
    void setFlashButtonVisible(bool visible) override { flashButtonVisible = visible; }
    void setFlashing(bool) override {}
    void showError(const std::string& text) override { errors.push_back(text); }

    std::string received;
    std::vector<std::string> statusTexts;
    std::vector<std::string> errors;
    bool flashButtonVisible = false;

private:
    SerialModule& m_module;
    bool m_open = false;
    bool m_choice = true;
    int m_baudrate = 9600;
};

// Connects and lets the discovery run its 12 seconds, the port answering as the module does.
void runDiscovery(pageflash::Discovery& discovery, SimulatedDiscoveryPort& port)
{
    discovery.connectOrDisconnect();
    // 120 ticks for 12 seconds make one tick stand for 100 ms.
    for (int tick = 0; tick < 120; ++tick) {
        discovery.tick();
        // Called after each tick, even with nothing received. The text must be cleared afterwards,
        // or the same answer would be delivered again on the next tick.
        discovery.onReceived(port.received);
        port.received.clear();
    }
}

TEST(SerialModule, discoveryFindsTheModuleThroughTheBaudWalkOrTheProbe)
{
    struct Row
    {
        const char* name;
        int applicationBaudrate;
        SerialModule::Mode mode;
        bool silent;
        std::string lastStatus;
    };
    // The module is reached in two ways: from the application, which has to be found at its rate
    // and sent over, and in the bootloader, which answers at 115200. The silent row shows how the
    // search ends when nobody answers.
    const Row rows[] = {
        {"application at 38400", 38400, SerialModule::Mode::Application, false,
         "Bitte Image laden! "},
        {"already in the bootloader", 38400, SerialModule::Mode::Bootloader, false,
         "Bitte Image laden! "},
        {"silent", 38400, SerialModule::Mode::Application, true, "Verbindung getrennt"},
    };
    for (const Row& row : rows) {
        SerialModule module(row.applicationBaudrate, row.mode);
        module.setSilent(row.silent);
        SimulatedDiscoveryPort port(module);
        // One object plays both the port and the window, so a single place records what was sent
        // and what was shown.
        pageflash::Discovery discovery(port, port);
        runDiscovery(discovery, port);
        // An assertion that ends the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(port.statusTexts.empty()) << row.name;
        EXPECT_EQ(port.statusTexts.back(), row.lastStatus) << row.name;
        EXPECT_EQ(port.flashButtonVisible, !row.silent) << row.name;
        // Silence is reported once, not once for each rate tried.
        EXPECT_EQ(port.errors.size(), row.silent ? 1u : 0u) << row.name;
        if (!row.silent) {
            // Holds for both answering rows: the application was switched over by the guard, the
            // other module was there from the start.
            EXPECT_EQ(module.mode(), SerialModule::Mode::Bootloader) << row.name;
            EXPECT_EQ(port.baudrate(), 115200) << row.name;
        }
    }
    // The walk named the rates before 38400 and stopped there.
    SerialModule module(38400);
    SimulatedDiscoveryPort port(module);
    pageflash::Discovery discovery(port, port);
    runDiscovery(discovery, port);
    // The first and the last text frame the walk and are cut off: six texts in all leave the four
    // rates compared below.
    const std::vector<std::string> walk(port.statusTexts.begin() + 1, port.statusTexts.end() - 1);
    EXPECT_EQ(walk, (std::vector<std::string>{"prüfe 9600 Baud", "prüfe 115200 Baud",
                                              "prüfe 57600 Baud", "prüfe 38400 Baud"}));
}

// The port between the real page transfer and the simulated bootloader. Sends reach the module
// at once; its answers and the data-sent events wait in one queue, as the port's events do.
class SimulatedTransferPort : public pageflash::TransferHost
{
public:
    SimulatedTransferPort(SerialModule& module, bool byteByByte)
        : m_module(module), m_byteByByte(byteByByte)
    {
    }

    void send(std::string_view bytes) override
    {
        // A copy, so that tampering changes what the module receives and not the bytes the
        // transfer holds.
        std::string piece(bytes);
        // An empty std::function tests false, so without a tamper the piece goes out unchanged.
        // The count is raised afterwards, which makes the first piece number 0.
        if (tamper)
            tamper(m_pieces, piece);
        ++m_pieces;
        if (m_byteByByte) {
            for (const char c : piece)
                queueAnswer(m_module.onBytes(std::string_view(&c, 1), 115200));
        } else {
            queueAnswer(m_module.onBytes(piece, 115200));
        }
        // An empty optional, queued behind the piece's answers, so the transfer hears the module
        // before it learns that the data is out.
        m_events.emplace_back(); // data sent
    }
    void setStatusText(const std::string& text) override { statusText = text; }
    void setProgress(int page) override { progress = page; }
    bool serviceMode() const override { return false; }
    void setDiagnosticText(const std::string&) override {}
    void flashingChanged(bool) override {}
    void transferCompleted(const std::string& message) override { completion = message; }

    // Delivers the queued events, and those they cause, until none is left.
    void run(PageTransfer& transfer)
    {
        while (!m_events.empty()) {
            // Copied before pop_front() destroys the element. The handlers may call send() and
            // append further events, which the loop then delivers too.
            const std::optional<std::string> event = m_events.front();
            m_events.pop_front();
            if (event)
                transfer.onData(*event);
            else
                transfer.onDataSent();
        }
    }

    // Called with the number of pieces sent before this one; may change it.
    std::function<void(int, std::string&)> tamper;
    // Differs from the empty text, so a row expecting "" proves that the transfer set the status
    // and did not merely leave it alone.
    std::string statusText = "(none)";
    // Page 0 is a real value, so -1 stands for no progress reported yet.
    int progress = -1;
    std::string completion;
    int piecesSent() const { return m_pieces; }

private:
    void queueAnswer(const std::string& answer)
    {
        // Silence must not become an event, or the transfer would get an empty block for each byte
        // the module merely takes in.
        if (!answer.empty())
            m_events.emplace_back(answer);
    }

    SerialModule& m_module;
    bool m_byteByByte;
    int m_pieces = 0;
    std::deque<std::optional<std::string>> m_events; // a block received, or data sent
};

ImageBuffer randomImage()
{
    ImageBuffer image;
    // A fixed seed gives the same image in each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(3);
    // The standard does not allow this distribution for character-sized types, hence int and the
    // cast below.
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t k = 0; k < pageflash::kImageDataSize; ++k)
        image.bytes()[k] = static_cast<std::uint8_t>(byte(random));
    return image;
}

TEST(SerialModule, fullTransferStoresTheImagesPagesByteForByte)
{
    // std::equal below takes its length from the module's image alone; a shorter source would be
    // read past its end.
    static_assert(SerialModule::kImageSize == pageflash::kImageDataSize);
    const ImageBuffer image = randomImage();
    for (const bool byteByByte : {false, true}) {
        SerialModule module(38400, SerialModule::Mode::Bootloader);
        SimulatedTransferPort port(module, byteByByte);
        PageTransfer transfer(image, port);
        transfer.start();
        port.run(transfer);

        EXPECT_EQ(port.completion, "Software erfolgeich übertragen. Bitte Modul neu starten!");
        // Pages count from 0, so 29 is the last of 30.
        EXPECT_EQ(port.progress, 29);
        // Nine pieces a page: one ahead, then eight chunks of 128 hex digits, which are 1024
        // digits or 512 bytes. For 30 pages that makes 270.
        EXPECT_EQ(port.piecesSent(), 30 * 9);
        EXPECT_EQ(module.pagesStored(), 30);
        EXPECT_TRUE(std::equal(module.image().begin(), module.image().end(), image.bytes().begin()))
            << (byteByByte ? "byte by byte" : "in pieces");
    }
}

TEST(SerialModule, badPagesGetTheirErrorAndAreNotStored)
{
    // Piece 1 is page 0's first chunk (page number byte, 128 hex digits), piece 8 its last
    // (128 hex digits, six checksum digits, page number byte).
    const auto change = [](int piece, std::size_t at, char to) {
        // Captured by copy, because the function outlives the call that made it. With to 0 the
        // digit is replaced by another valid one, '0' by '1' and anything else by '0', so it is
        // sure to differ. In piece 8 the data takes places 0 to 127, the checksum 128 to 133 and
        // the page number 134.
        return [=](int index, std::string& bytes) {
            if (index == piece)
                bytes[at] = to != 0 ? to : (bytes[at] == '0' ? '1' : '0');
        };
    };
    struct Row
    {
        const char* name;
        std::function<void(SerialModule&, SimulatedTransferPort&)> setUp;
        std::string status;
        int pagesStored;
    };
    // Pages go in order and the first error stops the transfer, so pagesStored equals the number
    // of the failing page: failing page 5 leaves pages 0 to 4 stored.
    const Row rows[] = {
        {"page 5 failed with c", [](SerialModule& m, auto&) { m.failPage(5, 'c'); },
         "Fehler in Checksumme!", 5},
        {"page 0 failed with n", [](SerialModule& m, auto&) { m.failPage(0, 'n'); },
         "Nibble - Fehler, Bereichsüberschreitung!", 0},
        {"page 29 failed with p", [](SerialModule& m, auto&) { m.failPage(29, 'p'); },
         "Fehler in Page-Kodierung!", 29},
        {"a non-hex digit", [&](auto&, SimulatedTransferPort& p) { p.tamper = change(1, 10, 'G'); },
         "Nibble - Fehler, Bereichsüberschreitung!", 0},
        {"a lower-case digit",
         [&](auto&, SimulatedTransferPort& p) { p.tamper = change(1, 10, 'a'); },
         "Nibble - Fehler, Bereichsüberschreitung!", 0},
        {"another data digit",
         [&](auto&, SimulatedTransferPort& p) { p.tamper = change(1, 10, 0); },
         "Fehler in Checksumme!", 0},
        {"another checksum digit",
         [&](auto&, SimulatedTransferPort& p) { p.tamper = change(8, 129, 0); },
         "Fehler in Checksumme!", 0},
        {"closing page number",
         [&](auto&, SimulatedTransferPort& p) { p.tamper = change(8, 134, '\x05'); },
         "Fehler in Page-Kodierung!", 0},
        {"page number beyond the image",
         [&](auto&, SimulatedTransferPort& p) {
             // Both page number bytes become 0x1E, which is 30, so they agree with each other and
             // the range alone is wrong: the last page is 29.
             p.tamper = [](int index, std::string& bytes) {
                 if (index == 1)
                     bytes[0] = '\x1E';
                 if (index == 8)
                     bytes.back() = '\x1E';
             };
         },
         "Fehler in Page-Kodierung!", 0},
        {"silent", [](SerialModule& m, auto&) { m.setSilent(true); }, "", 0},
    };
    const ImageBuffer image = randomImage();
    for (const Row& row : rows) {
        SerialModule module(38400, SerialModule::Mode::Bootloader);
        SimulatedTransferPort port(module, false);
        // Must come before start(), as the transfer may send its first piece from there.
        row.setUp(module, port);
        PageTransfer transfer(image, port);
        transfer.start();
        // Returns once no event is left, even though the transfer is not finished; a silent module
        // therefore cannot hang the test.
        port.run(transfer);

        EXPECT_EQ(port.statusText, row.status) << row.name;
        EXPECT_EQ(module.pagesStored(), row.pagesStored) << row.name;
        EXPECT_TRUE(transfer.flashing()) << row.name << ": the transfer waits for the module";
        EXPECT_TRUE(port.completion.empty()) << row.name;
        // The first page not stored begins here, for page 5 at byte 2560, and all its 512 bytes
        // must still be 0xFF. A page written before its checks were through would show up.
        const auto failed = module.image().begin() + row.pagesStored * 512;
        EXPECT_TRUE(std::all_of(failed, failed + 512, [](std::uint8_t b) { return b == 0xFF; }))
            << row.name;
    }
}

TEST(SerialModule, survivesAnyBytesAndStaysInsideItsAnswers)
{
    std::mt19937 random(23);
    std::uniform_int_distribution<int> byte(0, 255);
    // Behind its marker a page takes 1 + 1024 + 6 + 1 = 1032 characters, so a block can hold a
    // whole frame or leave one for later blocks to fill.
    std::uniform_int_distribution<std::size_t> length(0, 1100);
    for (const auto mode : {SerialModule::Mode::Application, SerialModule::Mode::Bootloader}) {
        // With 115200 as the application's rate too, the noise is heard in both modes. The module
        // is kept for all 2000 blocks, so half-read input carries over from one to the next.
        SerialModule module(115200, mode);
        for (int block = 0; block < 2000; ++block) {
            // Markers now and then, so that the bootloader also receives whole frames of noise.
            std::string bytes = block % 3 == 0 ? std::string(PageTransfer::kPageFrameMarker) : "";
            const std::size_t noise = length(random);
            for (std::size_t i = 0; i < noise; ++i)
                bytes += static_cast<char>(byte(random));
            const std::string answer = module.onBytes(bytes, 115200);
            // Asked again after each block, since the mode belongs to the module and its input can
            // change it.
            if (module.mode() == SerialModule::Mode::Bootloader) {
                // An empty answer passes as well, because nothing in it lies outside the set.
                ASSERT_EQ(answer.find_first_not_of("aOcnp"), std::string::npos) << answer;
            }
        }
        EXPECT_EQ(module.pagesStored(), 0) << "noise never passes the page checks";
    }
}

} // namespace
} // namespace sim
