/*
 * Runs page transfers against a recording host and checks the bytes sent, their pacing and the
 * reports to the window. Tests of a whole transfer let BootloaderDriver play the other side until
 * no event is left, then cut the recorded sends into pages of one marker and eight chunks. The
 * tests of single answers, errors and abandoning call onData() and deliverDataSent() by hand
 * instead, because they must stop in the middle of a page. Nothing moves by itself: an answer or a
 * data-sent event is what makes a started transfer go on.
 */
#include "bootloaderdriver.h"

#include <gtest/gtest.h>
#include <numeric>
#include <optional>

namespace pageflash {
namespace {

using Pieces = std::vector<std::string>;

// Compared as a whole with the text given to transferCompleted(), so a change of wording there has
// to be made here too.
const std::string kCompleted = "Software erfolgeich übertragen. Bitte Modul neu starten!";

std::vector<std::size_t> sizesOf(const Pieces& pieces)
{
    std::vector<std::size_t> sizes;
    for (const std::string& piece : pieces)
        sizes.push_back(piece.size());
    return sizes;
}

// The 1032 bytes of a page: the first chunk is the page number and 128 hex digits (129), six more
// carry 128 digits each, and the last has 128 digits, six checksum digits and the page number
// again (135).
const std::vector<std::size_t> kChunkSizes = {129, 128, 128, 128, 128, 128, 128, 135};

// One whole transfer of the test image against a bootloader that accepts every page.
class FullTransfer : public testing::Test
{
protected:
    FullTransfer() { fillTestImage(image); }

    void runTransfer(bool serviceMode)
    {
        // Set before start(), so that the mode already holds for page 0.
        host.service = serviceMode;
        transfer.start();
        BootloaderDriver(transfer, host, BootloaderDriver::Delivery::OneBlock).run();
    }

    // The eight chunks of page p.
    Pieces chunksOf(std::size_t p) const
    {
        // Each page takes nine sends, the marker first: page 2 has its marker at index 18 and its
        // chunks at 19 to 26. Usable only after a run that sent page p completely, since the
        // iterators are not checked.
        const auto first = host.sends.begin() + static_cast<std::ptrdiff_t>(p * 9 + 1);
        return {first, first + 8};
    }

    // Items 2 to 5 of page p's wire format: its eight chunks joined.
    std::string pageOnWire(std::size_t p) const
    {
        std::string joined;
        for (const std::string& chunk : chunksOf(p))
            joined += chunk;
        return joined;
    }

    std::string checksumDigits(std::size_t p) const
    {
        // Skips the page number and the 1024 data digits, so the checksum is at offsets 1025 to
        // 1030, just before the closing page number at 1031.
        return pageOnWire(p).substr(1 + 2 * kPageSize, 6);
    }

    // The transfer is built from the image and the host, so both must be declared before it.
    ImageBuffer image;
    FakeTransferHost host;
    PageTransfer transfer{image, host};
};

TEST_F(FullTransfer, sendsThirtyFramedPagesAndReportsTheCompletion)
{
    runTransfer(false);
    ASSERT_EQ(host.sends.size(), 30u * 9);
    for (std::size_t p = 0; p < kPageCount; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        EXPECT_EQ(host.sends[p * 9], kMarker);
        EXPECT_EQ(sizesOf(chunksOf(p)), kChunkSizes);
        const std::string wire = pageOnWire(p);
        ASSERT_EQ(wire.size(), PageTransfer::kPageWireLength);
        // The page number travels as one raw byte, not as hex digits like the data.
        EXPECT_EQ(wire.front(), static_cast<char>(p));
        EXPECT_EQ(wire.back(), static_cast<char>(p));
        EXPECT_EQ(wire.substr(1, 2 * kPageSize), hexText(image.page(p)));
        EXPECT_EQ(checksumDigits(p).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }

    // One progress report for each accepted page, 0 to 29 in order.
    std::vector<int> gauge(30);
    std::iota(gauge.begin(), gauge.end(), 0);
    EXPECT_EQ(host.progress, gauge);
    EXPECT_EQ(host.completions, Pieces{kCompleted});
    EXPECT_FALSE(host.flashingAtCompletion) << "the flag is cleared before the message";
    EXPECT_EQ(host.flashingChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(transfer.flashing());
    // The single empty text comes from start() clearing the status; an error answer would have
    // added another.
    EXPECT_EQ(host.statusTexts, Pieces{""});
    EXPECT_TRUE(host.diagnosticTexts.empty()) << "addresses only in the service mode";
}

TEST_F(FullTransfer, wholeTransferIs31080WireBytes)
{
    runTransfer(false);
    std::size_t total = 0;
    for (const std::string& piece : host.sends)
        total += piece.size();
    EXPECT_EQ(total, 31080u) << "30 pages of 4 marker bytes and 1032 page bytes";
}

TEST_F(FullTransfer, pageZeroStartsWithItsNumberAndCarriesUpperCaseHex)
{
    runTransfer(false);
    const Pieces chunks = chunksOf(0);
    EXPECT_EQ(chunks[0][0], '\x00');
    // The bytes 0..255 twice, as stored: no lower-case digit may appear.
    const std::string expected = hexText(image.page(0));
    // Two digits a byte put byte 10 at offset 0x14, so these twelve digits are the bytes 0x0A to
    // 0x0F.
    EXPECT_EQ(expected.substr(0x14, 12), "0A0B0C0D0E0F");
    EXPECT_EQ(chunks[0].substr(1), expected.substr(0, 128));
    // Chunk k starts at data digit k * 128, hence 384 here and 896 for the last chunk.
    EXPECT_EQ(chunks[3], expected.substr(384, 128));
    EXPECT_EQ(chunks[7].substr(0, 128), expected.substr(896));
}

// Both pages are needed. Page 0 has the same sum stored or descrambled, and its digits read the
// same in either byte order; page 29 tells both apart.
TEST_F(FullTransfer, checksumDigitsAreTheScrambledBytesOfTheDescrambledPageSum)
{
    runTransfer(false);
    // Page 0: the bytes 0..255 twice descramble to 0..255 twice, sum 0x00FF00; scrambled
    // lowest byte first: 0x52, 0xAD, 0x52.
    EXPECT_EQ(checksumDigits(0), "52AD52");
    // Page 29: 512 erased bytes descramble to 0xB3 each, sum 0x016600 (the stored bytes would
    // give 0x01FE00); scrambled: 0x52, 0x61, 0x5A.
    EXPECT_EQ(checksumDigits(29), "52615A");
}

TEST_F(FullTransfer, pageTwentyNineIsFramedByByte1D)
{
    runTransfer(false);
    const Pieces chunks = chunksOf(29);
    EXPECT_EQ(chunks.front().front(), '\x1D');
    EXPECT_EQ(chunks.back().back(), '\x1D');
}

// The address is the page number times 0x200, in four upper-case digits: page 20 gives 20 * 512 =
// 10240 = 0x2800.
TEST_F(FullTransfer, serviceModeShowsEachPagesStartAddress)
{
    runTransfer(true);
    ASSERT_EQ(host.diagnosticTexts.size(), 30u);
    EXPECT_EQ(host.diagnosticTexts[0], "$0000");
    EXPECT_EQ(host.diagnosticTexts[1], "$0200");
    EXPECT_EQ(host.diagnosticTexts[20], "$2800");
    EXPECT_EQ(host.diagnosticTexts[29], "$3A00");
}

TEST_F(FullTransfer, nothingIsSentAfterTheCompletion)
{
    runTransfer(false);
    const std::size_t sent = host.sends.size();
    for (const char* block : {"a", "O", "o", "c"})
        transfer.onData(block);
    // Called directly, because after the run the host has no pending event left to deliver.
    transfer.onDataSent();
    EXPECT_EQ(host.sends.size(), sent);
    EXPECT_EQ(host.completions.size(), 1u);
    EXPECT_EQ(host.progress.size(), 30u);
}

// Runs all four combinations of delivery and event order on the same image, each with a new host
// and transfer; the first run becomes the reference. The characters before each answer letter
// arrive as blocks of their own in byte-by-byte delivery and must change nothing.
TEST(Pacing, byteByByteAndBlockDeliveryGiveTheSameWireBytes)
{
    ImageBuffer image;
    fillTestImage(image);
    std::optional<Pieces> reference;
    for (auto delivery :
         {BootloaderDriver::Delivery::OneBlock, BootloaderDriver::Delivery::ByteByByte}) {
        for (auto order :
             {BootloaderDriver::Order::DataSentFirst, BootloaderDriver::Order::AnswersFirst}) {
            FakeTransferHost host;
            PageTransfer transfer(image, host);
            transfer.start();
            BootloaderDriver(transfer, host, delivery, order, "\r\n*a", "\r\n*O").run();
            // Rules out a run that stalled halfway, which could otherwise match an equally short
            // reference.
            ASSERT_EQ(host.completions.size(), 1u);
            if (!reference)
                reference = host.sends;
            EXPECT_EQ(host.sends, *reference);
        }
    }
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->size(), 30u * 9);
}

// Where the page stands when the answer arrives.
enum class Stage {
    AwaitingAcknowledgement, // the marker has gone out
    AllChunksOut,            // the eight chunks have gone out, the verdict is due
};

struct AnswerCase
{
    // Also becomes part of the test's name, so it must be unique and hold only characters
    // GoogleTest accepts there.
    const char* name;
    Stage stage;
    std::string block;
    std::vector<std::size_t> sent; // sizes of what goes out afterwards
    std::vector<int> progress;
    Pieces status;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class Answers : public testing::TestWithParam<AnswerCase>
{
};

// Brings page 0 to the wanted stage, forgets what was recorded on the way, then delivers the block
// and all data-sent events that follow, so a row lists only the effects of its answer.
TEST_P(Answers, actOnTheLastByteOfTheBlock)
{
    const AnswerCase& c = GetParam();
    ImageBuffer image;
    FakeTransferHost host;
    PageTransfer transfer(image, host);
    transfer.start();
    if (c.stage == Stage::AllChunksOut) {
        transfer.onData("a");
        // Each event releases the next chunk; the one after the eighth sends nothing, which ends
        // the loop.
        while (host.deliverDataSent(transfer)) {
        }
        ASSERT_EQ(host.sends.size(), 9u);
    }
    host.sends.clear();
    host.statusTexts.clear();

    transfer.onData(c.block);
    while (host.deliverDataSent(transfer)) {
    }
    EXPECT_EQ(sizesOf(host.sends), c.sent);
    EXPECT_EQ(host.progress, c.progress);
    EXPECT_EQ(host.statusTexts, c.status);
    // No answer in the table ends the transfer, not even an error: page 0 is the first of thirty.
    EXPECT_TRUE(transfer.flashing());
}

// After an accepted page only the next marker goes out; the chunks wait for its acknowledgement.
const std::vector<std::size_t> kMarkerOnly = {4};

INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    testing::Values(
        AnswerCase{"acknowledgementSendsThePageInPacedChunks",
                   Stage::AwaitingAcknowledgement,
                   "\r\na",
                   kChunkSizes,
                   {},
                   {}},
        AnswerCase{
            "acknowledgementAfterAllChunksSendsNothing", Stage::AllChunksOut, "a", {}, {}, {}},
        AnswerCase{"oAsLastByteAcceptsWhateverPrecedesIt",
                   Stage::AllChunksOut,
                   "xcaO",
                   kMarkerOnly,
                   {0},
                   {}},
        AnswerCase{"lowerCaseOAcceptsToo", Stage::AllChunksOut, "o", kMarkerOnly, {0}, {}},
        AnswerCase{"blockContainingOButEndingOtherwiseIsNoVerdict",
                   Stage::AllChunksOut,
                   "O\r\n",
                   {},
                   {},
                   {}},
        AnswerCase{
            "oBeforeTheAcknowledgementIsIgnored", Stage::AwaitingAcknowledgement, "O", {}, {}, {}},
        AnswerCase{"checksumError", Stage::AllChunksOut, "c", {}, {}, {"Fehler in Checksumme!"}},
        AnswerCase{"nibbleError",
                   Stage::AllChunksOut,
                   "n",
                   {},
                   {},
                   {"Nibble - Fehler, Bereichsüberschreitung!"}},
        AnswerCase{
            "pageCodingError", Stage::AllChunksOut, "p", {}, {}, {"Fehler in Page-Kodierung!"}},
        AnswerCase{"unassignedError", Stage::AllChunksOut, "r", {}, {}, {"Fehler nicht belegt!"}},
        AnswerCase{"otherLettersDoNothing", Stage::AllChunksOut, "ACNPRk", {}, {}, {}},
        AnswerCase{"emptyBlockDoesNothing", Stage::AllChunksOut, "", {}, {}, {}}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(ErrorAnswers, stopNothingAndALaterVerdictGoesOn)
{
    ImageBuffer image;
    FakeTransferHost host;
    PageTransfer transfer(image, host);
    transfer.start();
    transfer.onData("a");
    // The acknowledgement sent the first chunk and this event the second. The host keeps one
    // pending flag, so the marker's own event has merged with the first chunk's.
    host.deliverDataSent(transfer);
    ASSERT_EQ(host.sends.size(), 3u) << "marker and two chunks";

    transfer.onData("p");
    while (host.deliverDataSent(transfer)) {
    }
    EXPECT_EQ(host.sends.size(), 9u) << "the page's other chunks still go out";
    EXPECT_EQ(host.statusTexts.back(), "Fehler in Page-Kodierung!");

    // The error left the page open, so this verdict still accepts it and moves on to page 1.
    transfer.onData("O");
    EXPECT_EQ(host.progress, std::vector<int>{0});
    EXPECT_EQ(host.sends.back(), kMarker);
    EXPECT_EQ(transfer.pageCounter(), 1);
}

TEST(Abandon, stopsAtOnceAndTheNextStartBeginsAgainAtPageZero)
{
    ImageBuffer image;
    fillTestImage(image);
    FakeTransferHost host;
    PageTransfer transfer(image, host);
    transfer.start();
    transfer.onData("a");
    host.deliverDataSent(transfer);
    // Six chunks of page 0 are still unsent; the verdict counts all the same, and the marker for
    // page 1 goes out at once.
    transfer.onData("O");
    ASSERT_EQ(host.progress, std::vector<int>{0}) << "page 0 accepted early, page 1 begun";

    transfer.abandon();
    EXPECT_EQ(host.flashingChanges, (std::vector<bool>{true, false}));
    const std::size_t sent = host.sends.size();
    // The event for page 1's marker was still pending when the transfer was abandoned; arriving
    // late, it must send nothing, and neither may the answers.
    host.deliverDataSent(transfer);
    transfer.onData("a");
    transfer.onData("O");
    EXPECT_EQ(host.sends.size(), sent);
    EXPECT_EQ(host.progress, std::vector<int>{0});

    transfer.start();
    EXPECT_EQ(host.statusTexts, (Pieces{"", ""}));
    EXPECT_EQ(host.sends.back(), kMarker);
    // The first chunk goes out directly on the acknowledgement, and its first byte is the page
    // number.
    transfer.onData("a");
    EXPECT_EQ(host.sends.back().front(), '\x00') << "page 0 again";
    EXPECT_EQ(host.progress, std::vector<int>{0}) << "the gauge keeps its value meanwhile";
}

TEST(ImageChanges, eachPageIsReadWhenItIsPrepared)
{
    ImageBuffer image;
    FakeTransferHost host;
    PageTransfer transfer(image, host);
    transfer.start();
    // start() has already prepared page 0, so only the change to page 1 can reach the wire.
    image.bytes()[0] = 0xAB;
    image.bytes()[kPageSize] = 0xCD;
    BootloaderDriver(transfer, host, BootloaderDriver::Delivery::OneBlock).run();
    // Index 1 is page 0's first chunk and index 10 is page 1's, after the marker at 9; offset 1
    // skips the page number to the first data byte.
    EXPECT_EQ(host.sends[1].substr(1, 2), "00") << "page 0 was prepared before the change";
    EXPECT_EQ(host.sends[10].substr(1, 2), "CD") << "page 1 after it";
}

} // namespace
} // namespace pageflash
