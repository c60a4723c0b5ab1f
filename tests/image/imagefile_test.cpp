/*
 * Tests LoadImage, which copies a file's bytes into an ImageBuffer and decides whether they are a
 * valid image. For that the read must be complete, the size exactly kImageFileSize, and the sum of
 * the data bytes equal to the checksum stored behind them. The helpers build such files and spoil
 * them in one place. A table checks validity and status text, the LoaderBuffer tests check what
 * the buffer holds afterwards, and the last test compares the verdict on random files with one
 * worked out here.
 */
#include "imagefile.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace pageflash {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An image file with the given data bytes and the little-endian sum behind them.
Bytes imageFile(const Bytes& data)
{
    // Cannot overflow for an image: 15360 data bytes of 255 add up to 3916800.
    std::uint32_t sum = 0;
    for (std::uint8_t b : data)
        sum += b;
    Bytes file = data;
    // Low byte first: a sum of 0x3C00 is stored as 00 3C 00 00.
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    return file;
}

Bytes filled(std::uint8_t value)
{
    return imageFile(Bytes(kImageDataSize, value));
}

Bytes withChange(Bytes file, std::size_t index, std::uint8_t value)
{
    file[index] = value;
    return file;
}

// Cuts the file or pads it with zeros. Padding lies behind the checksum of a whole image, so both
// sums still agree and only the size is wrong.
Bytes resized(Bytes file, std::size_t size)
{
    file.resize(size, 0x00);
    return file;
}

struct LoadCase
{
    const char* name;
    Bytes file;
    // Selects the long status with the last index and both sums in place of the plain one.
    bool serviceMode;
    bool valid;
    std::string status;
};

void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class Loader : public testing::TestWithParam<LoadCase>
{
};

TEST_P(Loader, decidesValidityAndStatus)
{
    const LoadCase& c = GetParam();
    ImageBuffer buffer;
    const LoadResult result = LoadImage(buffer, c.file, FileRead::Complete, c.serviceMode);
    EXPECT_EQ(result.valid, c.valid);
    EXPECT_EQ(result.status, c.status);
}

const std::string kCorrect = "Image geladen und korrekt!";

// The status gives the last file index, then the computed and the stored sum. A whole file has
// 15364 bytes, so its last index is $3C03. In filled(0x01) the 15360 ones add up to 3C00. Index
// 15362 is the third checksum byte, so a 1 there gives 013C00. A file one byte short lacks the top
// checksum byte, which stays at the FF set beforehand: FF003C00. For the empty file all four are
// FF, yet the computed sum is 0, so that filling is not added up.
INSTANTIATE_TEST_SUITE_P(
    Files, Loader,
    testing::Values(
        LoadCase{"validFile", filled(0x01), false, true, kCorrect},
        LoadCase{"validFileInServiceMode", filled(0x01), true, true,
                 "Programm geladen bis $3C03 Prüfsumme: 003C00 003C00"},
        LoadCase{"zeroSumIsSixZeros", filled(0x00), true, true,
                 "Programm geladen bis $3C03 Prüfsumme: 000000 000000"},
        // The loader's text stands for an invalid image too; the window replaces it.
        LoadCase{"oneDataByteChanged", withChange(filled(0x01), 100, 0x02), false, false, kCorrect},
        LoadCase{"oneDataByteChangedInServiceMode", withChange(filled(0x01), 100, 0x02), true,
                 false, "Programm geladen bis $3C03 Prüfsumme: 003C01 003C00"},
        LoadCase{"checksumByteChanged", withChange(filled(0x01), 15362, 0x01), true, false,
                 "Programm geladen bis $3C03 Prüfsumme: 003C00 013C00"},
        LoadCase{"oneByteShort", resized(filled(0x01), kImageFileSize - 1), true, false,
                 "Programm geladen bis $3C02 Prüfsumme: 003C00 FF003C00"},
        LoadCase{"oneByteLongWithAgreeingSums", resized(filled(0x01), kImageFileSize + 1), true,
                 false, "Programm geladen bis $3C04 Prüfsumme: 003C00 003C00"},
        LoadCase{
            "emptyFile", {}, true, false, "Programm geladen bis $0000 Prüfsumme: 000000 FFFFFFFF"},
        LoadCase{"fileLongerThanTheBuffer", resized(filled(0x01), kImageBufferSize + 5), true,
                 false, "Programm geladen bis $10004 Prüfsumme: 003C00 003C00"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

class LoaderBuffer : public testing::Test
{
protected:
    // Marks every byte so that untouched positions are told apart from written ones.
    LoaderBuffer() { std::fill(buffer.bytes().begin(), buffer.bytes().end(), 0x11); }

    // Checks the positions from from up to, but not including, to.
    void expectRange(std::size_t from, std::size_t to, std::uint8_t value)
    {
        for (std::size_t k = from; k < to; ++k)
            ASSERT_EQ(buffer.bytes()[k], value) << "position " << k;
    }

    ImageBuffer buffer;
};

TEST(LoaderFileSize, theLengthComesFromTheFileSizeNotFromTheBytesRead)
{
    const Bytes firstBytes = resized(filled(0x01), kImageReadLimit);
    // The last index is the size less one. The two large sizes are multiples of 4 GiB, which a
    // 32-bit length would turn into 0, so the shifts are done in 64 bits.
    const std::pair<std::uint64_t, std::string> rows[] = {
        {kImageFileSize + 1, "$3C04"},
        {std::uint64_t{4} << 30, "$FFFFFFFF"},
        {std::uint64_t{1} << 40, "$FFFFFFFFFF"},
    };
    for (const auto& [size, lastIndex] : rows) {
        ImageBuffer buffer;
        const LoadResult result = LoadImage(buffer, firstBytes, FileRead::Complete, true, size);
        EXPECT_FALSE(result.valid);
        EXPECT_EQ(result.status, "Programm geladen bis " + lastIndex + " Prüfsumme: 003C00 003C00");
    }
    // A whole image is valid whichever way its size is given.
    ImageBuffer buffer;
    EXPECT_TRUE(LoadImage(buffer, filled(0x01), FileRead::Complete, false, kImageFileSize).valid);
}

TEST_F(LoaderBuffer, shortFileLeavesFfUpToTheChecksumAndTheTailUntouched)
{
    const LoadResult result = LoadImage(buffer, Bytes(100, 0x22), FileRead::Complete, false);
    EXPECT_FALSE(result.valid);
    expectRange(0, 100, 0x22);
    // The missing data and the checksum are FF, but nothing behind the image file is touched.
    expectRange(100, kImageFileSize, 0xFF);
    expectRange(kImageFileSize, kImageBufferSize, 0x11);
}

TEST_F(LoaderBuffer, failedReadKeepsTheBytesReadSoFarAndSetsNoStatus)
{
    // A failed read outweighs the content, so the third entry, a whole valid image, must be
    // refused too. For it the range checked for FF below is empty.
    for (const Bytes& readSoFar : {Bytes{}, Bytes(100, 0x22), filled(0x22)}) {
        const LoadResult result = LoadImage(buffer, readSoFar, FileRead::Failed, true);
        EXPECT_FALSE(result.valid) << "even a whole image read before the error";
        EXPECT_EQ(result.status, "");
        for (std::size_t k = 0; k < readSoFar.size(); ++k)
            ASSERT_EQ(buffer.bytes()[k], readSoFar[k]) << "position " << k;
        expectRange(readSoFar.size(), kImageFileSize, 0xFF);
    }
}

TEST_F(LoaderBuffer, longFileFillsTheBufferAndDropsWhatLiesBeyond)
{
    Bytes file(kImageBufferSize + 100);
    // Adding k / 256 makes neighbouring blocks of 256 bytes differ: position 0 holds 0 and
    // position 256 holds 1. Data copied to the wrong block would be noticed.
    for (std::size_t k = 0; k < file.size(); ++k)
        file[k] = static_cast<std::uint8_t>(k * 7 + k / 256);
    EXPECT_FALSE(LoadImage(buffer, file, FileRead::Complete, false).valid);
    for (std::size_t k = 0; k < kImageBufferSize; ++k)
        ASSERT_EQ(buffer.bytes()[k], file[k]) << "position " << k;
}

TEST_F(LoaderBuffer, validFileIsTheBuffersImage)
{
    const Bytes file = filled(0x5C);
    ASSERT_TRUE(LoadImage(buffer, file, FileRead::Complete, false).valid);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), buffer.imageFile().begin()));
    // The sum is 0x159000, which fills more than one checksum byte and so tests their order as
    // well.
    EXPECT_EQ(buffer.storedChecksum(), 0x5Cu * kImageDataSize);
    expectRange(kImageFileSize, kImageBufferSize, 0x11);
}

TEST(LoaderBadInput, anyFileLoadsWithoutHarmAndOnlyARealImageIsValid)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<std::size_t> size(0, kImageBufferSize + 1000);
    // Shared by all rounds, so what an earlier file left in it must not affect the next verdict.
    ImageBuffer buffer;
    for (int round = 0; round < 300; ++round) {
        Bytes data(kImageDataSize);
        for (std::uint8_t& b : data)
            b = static_cast<std::uint8_t>(byte(random));
        Bytes file;
        switch (kind(random)) {
        case 0: // a real image
            file = imageFile(data);
            break;
        case 1: // a real image with one byte spoilt
            // The new byte can happen to equal the old one, and then the image is still valid. The
            // expected verdict is therefore worked out from the file below, not from its kind.
            file = withChange(imageFile(data), size(random) % kImageFileSize,
                              static_cast<std::uint8_t>(byte(random)));
            break;
        case 2: // the right size, random checksum
            file = data;
            file.resize(kImageFileSize, static_cast<std::uint8_t>(byte(random)));
            break;
        default: // any size
            file.resize(size(random));
            for (std::uint8_t& b : file)
                b = static_cast<std::uint8_t>(byte(random));
            break;
        }
        // The size is compared first, because the iterators behind it would run past the end of a
        // shorter file.
        const bool isImage = file.size() == kImageFileSize &&
                             imageFile(Bytes(file.begin(), file.begin() + kImageDataSize)) == file;
        const bool serviceMode = round % 2 == 0;
        const LoadResult result = LoadImage(buffer, file, FileRead::Complete, serviceMode);
        ASSERT_EQ(result.valid, isImage) << "round " << round << ", size " << file.size();
        ASSERT_FALSE(result.status.empty());
    }
}

} // namespace
} // namespace pageflash
