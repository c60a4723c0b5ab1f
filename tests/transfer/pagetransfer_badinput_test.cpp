#include "bootloaderdriver.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace pageflash {
namespace {

// What a transfer of the image sends to a well-behaved bootloader: 30 markers and 240 chunks.
std::vector<std::string> wellBehavedTransfer(const ImageBuffer& image)
{
    FakeTransferHost host;
    host.service = true;
    PageTransfer transfer(image, host);
    transfer.start();
    BootloaderDriver(transfer, host, BootloaderDriver::Delivery::OneBlock).run();
    return host.sends;
}

TEST(TransferBadInput, anyAnswerStreamKeepsTheTransferInsideTheProtocol)
{
    ImageBuffer image;
    fillTestImage(image);
    const std::vector<std::string> reference = wellBehavedTransfer(image);
    ASSERT_EQ(reference.size(), 30u * 9);
    // Every piece the protocol allows for this image.
    const std::set<std::string> allowed(reference.begin(), reference.end());

    // The answer letters far more often than chance, and any byte now and then.
    const std::string letters = "aaaOoOocnpr\r\n";
    std::mt19937 random(17);
    std::uniform_int_distribution<int> event(0, 99);
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() + 2);
    std::uniform_int_distribution<std::size_t> blockSize(0, 6);
    std::uniform_int_distribution<int> byte(0, 255);

    FakeTransferHost host;
    PageTransfer transfer(image, host);
    std::size_t checked = 0;
    for (int step = 0; step < 200000; ++step) {
        const int next = event(random);
        if (next < 45) {
            host.deliverDataSent(transfer);
        } else if (next < 98) {
            std::string block(blockSize(random), '\0');
            for (char& c : block) {
                const std::size_t i = pick(random);
                c = i < letters.size() ? letters[i] : static_cast<char>(byte(random));
            }
            transfer.onData(block);
        } else if (next < 99) {
            transfer.abandon();
        } else if (!transfer.flashing()) {
            host.service = step % 2 == 0;
            transfer.start();
        }

        for (; checked < host.sends.size(); ++checked)
            ASSERT_TRUE(allowed.contains(host.sends[checked])) << "piece " << checked;
        ASSERT_GE(transfer.pageCounter(), 0);
        ASSERT_LE(transfer.pageCounter(), 30);
        ASSERT_EQ(host.flashing, transfer.flashing());
        if (!host.progress.empty()) {
            ASSERT_GE(host.progress.back(), 0);
            ASSERT_LE(host.progress.back(), 29);
        }
    }
    // The stream must have driven the transfer deep enough to mean something.
    EXPECT_GT(host.progress.size(), 100u);
    EXPECT_FALSE(host.completions.empty());
}

} // namespace
} // namespace pageflash
