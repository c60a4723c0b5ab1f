#include "portnumbers.h"
#include "win32serialline.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

// The serial line against the far end that tests/serial/serial_peer.py serves on a
// pseudo-terminal, which wine takes for the COM port named in FERROLINK_PEER_PORT. The cases
// share the one peer and run in the order written: the last one hangs it up.

namespace pageflash {
namespace {

using namespace std::chrono_literals;

std::wstring deviceName(int number)
{
    const std::string name = comDeviceName(number);
    return std::wstring(name.begin(), name.end());
}

std::string withLength(char command, const std::string& bytes)
{
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::string frame(1, command);
    for (int shift = 0; shift < 32; shift += 8)
        frame += static_cast<char>((size >> shift) & 0xFF);
    return frame + bytes;
}

// What the line reported, from its worker thread.
struct Reports
{
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    int allSent = 0;
    int lost = 0;
    bool fromCallersThread = false;
    std::thread::id caller = std::this_thread::get_id();

    void note(const std::function<void()>& change)
    {
        {
            const std::lock_guard lock(mutex);
            change();
            fromCallersThread |= std::this_thread::get_id() == caller;
        }
        changed.notify_all();
    }

    // Waits up to 10 s for the condition, which runs under the lock.
    template <typename Condition> bool waitFor(Condition condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, condition);
    }

    // Takes what was received once it holds count bytes.
    std::string take(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return received.size() >= count; });
        std::string taken = received.substr(0, count);
        received.erase(0, taken.size());
        return taken;
    }
};

class Win32SerialLinePeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* port = std::getenv("FERROLINK_PEER_PORT");
        if (port == nullptr)
            GTEST_SKIP() << "no peer: run through tests/serial/with-serial-peer.sh";
        m_port = std::stoi(port);
        ASSERT_TRUE(m_line.open(deviceName(m_port), 9600));
    }

    void TearDown() override
    {
        m_line.close();
        EXPECT_FALSE(m_reports.fromCallersThread);
    }

    std::string settingsAnswer()
    {
        EXPECT_TRUE(m_line.send("S"));
        std::unique_lock lock(m_reports.mutex);
        m_reports.changed.wait_for(
            lock, 10s, [&] { return m_reports.received.find('\n') != std::string::npos; });
        const std::size_t end = m_reports.received.find('\n');
        std::string answer = m_reports.received.substr(0, end);
        m_reports.received.clear();
        return answer;
    }

    int m_port = 0;
    Reports m_reports;
    Win32SerialLine m_line{{
        [this](std::string_view bytes) { m_reports.note([&] { m_reports.received += bytes; }); },
        [this] { m_reports.note([&] { ++m_reports.allSent; }); },
        [this] { m_reports.note([&] { ++m_reports.lost; }); },
    }};
};

TEST_F(Win32SerialLinePeer, everyByteValueGoesBothWaysInOrder)
{
    std::string all;
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);
    const std::string frame = withLength('E', all + all);
    // Queued in pieces of odd sizes, the length split too.
    for (std::size_t at = 0; at < frame.size(); at += 3)
        ASSERT_TRUE(m_line.send(std::string_view(frame).substr(at, 3)));
    EXPECT_EQ(m_reports.take(512), all + all);
}

TEST_F(Win32SerialLinePeer, opensAt8N1WithoutFlowControlAndTakesNewRatesWhileOpen)
{
    EXPECT_EQ(settingsAnswer(), "9600 8N1 none");
    // Not 28800: wine sets a rate without a Bnnn constant through a UART's custom divisor,
    // which a pseudo-terminal has not, so it shows as 38400 there.
    for (const int rate : {115200, 57600, 38400, 19200, 1200}) {
        ASSERT_TRUE(m_line.setBaudrate(rate));
        EXPECT_EQ(settingsAnswer(), std::to_string(rate) + " 8N1 none");
    }
}

TEST_F(Win32SerialLinePeer, allSentComesOnceWhenTheDriverHasPassedEverythingOn)
{
    // More than a pseudo-terminal holds, so the write cannot end before the peer reads. (Its
    // output queue is empty as soon as bytes are at the other side: a block it holds whole
    // would be all sent at once.)
    const std::string block(256 * 1024, 'B');
    EXPECT_TRUE(m_line.allSent());
    ASSERT_TRUE(m_line.send(withLength('H', block)));
    EXPECT_FALSE(m_line.allSent());
    std::this_thread::sleep_for(250ms); // the peer holds for 500 ms
    {
        const std::lock_guard lock(m_reports.mutex);
        EXPECT_EQ(m_reports.allSent, 0);
    }
    EXPECT_EQ(m_reports.take(11), "got 262144\n");
    EXPECT_TRUE(m_reports.waitFor([&] { return m_reports.allSent == 1; }));
    EXPECT_TRUE(m_line.allSent());
    std::this_thread::sleep_for(100ms);
    const std::lock_guard lock(m_reports.mutex);
    EXPECT_EQ(m_reports.allSent, 1);
}

// Some virtual-COM drivers report XON and XOFF as 0, and SetCommState then refuses the
// settings. Wine keeps the characters that were last set, so zeroes set through a handle of
// the test's own stand in for such a driver.
TEST_F(Win32SerialLinePeer, xonAndXoffAreSetWhateverTheDriverReports)
{
    m_line.close();
    const auto withPort = [&](const std::function<void(HANDLE, DCB&)>& use) {
        const HANDLE port = ::CreateFileW(deviceName(m_port).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        EXPECT_TRUE(::GetCommState(port, &dcb));
        use(port, dcb);
        ::CloseHandle(port);
    };
    withPort([](HANDLE port, DCB& dcb) {
        dcb.XonChar = 0;
        dcb.XoffChar = 0;
        EXPECT_TRUE(::SetCommState(port, &dcb));
        EXPECT_TRUE(::GetCommState(port, &dcb));
        EXPECT_EQ(dcb.XonChar, 0);
    });

    ASSERT_TRUE(m_line.open(deviceName(m_port), 9600));
    m_line.close();
    withPort([](HANDLE, DCB& dcb) {
        EXPECT_EQ(dcb.XonChar, 0x11);
        EXPECT_EQ(dcb.XoffChar, 0x13);
    });
    ASSERT_TRUE(m_line.open(deviceName(m_port), 9600));
}

TEST_F(Win32SerialLinePeer, peerGoneIsReportedOnceAsLost)
{
    // With a write under way that the hang-up breaks as well as the read.
    ASSERT_TRUE(m_line.send("X" + std::string(256 * 1024, 'x')));
    EXPECT_TRUE(m_reports.waitFor([&] { return m_reports.lost == 1; }));
    EXPECT_FALSE(m_line.send("more"));
    EXPECT_TRUE(m_line.isOpen());
    std::this_thread::sleep_for(300ms);
    {
        const std::lock_guard lock(m_reports.mutex);
        EXPECT_EQ(m_reports.lost, 1);
        EXPECT_EQ(m_reports.received, "");
    }
    m_line.close();
    EXPECT_FALSE(m_line.isOpen());
}

TEST(Win32SerialLine, missingPortDoesNotOpen)
{
    Win32SerialLine line({[](std::string_view) {}, [] {}, [] {}});
    EXPECT_FALSE(line.open(deviceName(77), 9600));
    // Not the code of a port in use, which the programs say as such.
    EXPECT_NE(line.openError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(line.openError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(line.isOpen());
    EXPECT_FALSE(line.send("x"));
    EXPECT_FALSE(line.setBaudrate(9600));
}

} // namespace
} // namespace pageflash
