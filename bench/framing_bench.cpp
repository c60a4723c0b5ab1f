// Throughput of the response line framing: a long stream of random 64-byte input reports
// through ResponseLineRing::appendReport, with the pump's take in between as a console
// would. Prints MB/s (report bytes per second) for a few runs.
#include "responselinering.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

int main()
{
    constexpr std::size_t kReportSize = 64;
    constexpr std::size_t kReports = 1 << 20; // 64 MiB of report text per run
    constexpr int kRuns = 5;

    // Text-like bytes with line ends now and then, and fully random reports mixed in.
    std::mt19937 random(20261215);
    std::vector<std::uint8_t> stream(kReports * kReportSize);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const int pick = byte(random);
        stream[i] = pick < 4    ? 0x0D
                    : pick < 8  ? 0x0A
                    : pick < 32 ? static_cast<std::uint8_t>(byte(random))
                                : static_cast<std::uint8_t>(printable(random));
    }

    std::vector<double> rates;
    std::size_t lines = 0;
    for (int run = 0; run < kRuns; ++run) {
        linkpanel::ResponseLineRing ring;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t r = 0; r < kReports; ++r) {
            ring.appendReport(stream.data() + r * kReportSize, kReportSize);
            while (ring.pending()) {
                lines += ring.peek().size() > 0;
                ring.take();
            }
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(stream.size()) / elapsed.count() / 1e6);
    }
    std::sort(rates.begin(), rates.end());
    std::printf("framing: %zu reports of %zu bytes per run, %d runs\n", kReports, kReportSize,
                kRuns);
    std::printf("framing: median %.0f MB/s, best %.0f MB/s (%zu non-empty lines)\n",
                rates[rates.size() / 2], rates.back(), lines);
    return 0;
}
