#include "hidinterface_win.h"
#include "hidsdi_win.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <setupapi.h>
#include <string>
#include <vector>

namespace linkpanel {
namespace {

namespace fs = std::filesystem;

bool everyDevice(std::uint16_t, std::uint16_t)
{
    return true;
}

const std::string kAbsentModule =
    "\\\\?\\hid#vid_10c4&pid_83b4#9&ffffffff&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The paths of the HID interfaces present, UTF-8, as the system lists them.
std::vector<std::string> presentHidInterfaces()
{
    GUID hid;
    ::HidD_GetHidGuid(&hid);
    std::vector<std::string> paths;
    const HDEVINFO set =
        ::SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // This call reports failure with INVALID_HANDLE_VALUE and not with null.
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVICE_INTERFACE_DATA data = {};
    // SetupAPI checks this size and refuses the structure if it is not set before the call.
    data.cbSize = sizeof data;
    for (DWORD i = 0; ::SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
        // The first detail call passes no buffer and is expected to fail; it only tells how many
        // bytes the path needs.
        DWORD size = 0;
        ::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        std::vector<char> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof *detail;
        if (size == 0 ||
            !::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
            continue;
        char path[1024];
        // The length -1 converts up to and including the null. The result is 0 if the path does
        // not fit, and the interface is then left out.
        if (::WideCharToMultiByte(CP_UTF8, 0, detail->DevicePath, -1, path, sizeof path, nullptr,
                                  nullptr) > 0)
            paths.emplace_back(path);
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// Under wine: its virtual HID mouse and keyboard.
TEST(HidInterface, theDevicesPresentHaveTheirReportLengthsRead)
{
    const std::vector<std::string> paths = presentHidInterfaces();
    if (paths.empty())
        GTEST_SKIP() << "no HID device present";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        unsigned long error = 0;
        const auto lengths = readHidCapabilities(path, error);
        ASSERT_TRUE(lengths) << "error " << error;
        // Every report has its id byte, numbered or not.
        EXPECT_GE(lengths->input + lengths->output, 2);
        // Zero means the device has no reports in that direction. Otherwise the id byte is
        // followed by at least one data byte, so a length of 1 would be wrong.
        EXPECT_TRUE(lengths->input == 0 || lengths->input >= 2);
        EXPECT_TRUE(lengths->output == 0 || lengths->output >= 2);
    }
}

// Every interface the system lists, under the same path, each with the identifiers its
// device reports: those the path names too (vid_VVVV&pid_PPPP, as USB's and wine's devices
// are named).
TEST(HidInterface, theListHoldsEveryInterfacePresentWithItsIdentifiers)
{
    std::vector<std::string> paths = presentHidInterfaces();
    if (paths.empty())
        GTEST_SKIP() << "no HID device present";
    std::vector<std::string> listed;
    for (const HidInterfaceEntry& entry : listHidInterfaces(everyDevice)) {
        std::string path = entry.path;
        std::transform(path.begin(), path.end(), path.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        char identifiers[24];
        std::snprintf(identifiers, sizeof identifiers, "vid_%04x&pid_%04x", entry.vendorId,
                      entry.productId);
        EXPECT_NE(path.find(identifiers), std::string::npos) << entry.path;
        listed.push_back(entry.path);
    }
    std::sort(paths.begin(), paths.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, paths);
}

// The serial number is a question to the device itself, which a foreign one may leave
// unanswered: only the devices of interest are asked it, all the same are listed.
TEST(HidInterface, onlyTheDevicesOfInterestAreAskedForTheirSerialNumber)
{
    const std::vector<HidInterfaceEntry> every = listHidInterfaces(everyDevice);
    if (every.empty())
        GTEST_SKIP() << "no HID device present";
    std::size_t filtered = 0;
    const std::vector<HidInterfaceEntry> none =
        listHidInterfaces([&filtered](std::uint16_t, std::uint16_t) {
            ++filtered;
            return false;
        });
    EXPECT_EQ(none.size(), every.size());
    EXPECT_EQ(filtered, every.size());
    for (const HidInterfaceEntry& entry : none)
        EXPECT_TRUE(entry.serialNumber.empty()) << entry.path;
}

TEST(HidInterface, anAbsentDeviceHasNoCapabilitiesAndNoAccess)
{
    // Starts at 0, so a nonzero value afterwards shows that the failed call stored its reason.
    unsigned long error = 0;
    EXPECT_FALSE(readHidCapabilities(kAbsentModule, error));
    EXPECT_NE(error, 0u);
    EXPECT_NE(checkReadWriteAccess(kAbsentModule), 0u);
}

// A file opens for reading and writing, but the HID class driver knows nothing of it.
TEST(HidInterface, aFileThatIsNoHidDeviceHasNoCapabilities)
{
    const fs::path file = fs::temp_directory_path() / "hidinterface-test.bin";
    std::FILE* stream = std::fopen(file.string().c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);

    unsigned long error = 0;
    EXPECT_FALSE(readHidCapabilities(file.string(), error));
    EXPECT_NE(error, 0u);
    // 0 means access was granted, so the failure above did not come from a file that cannot be
    // opened.
    EXPECT_EQ(checkReadWriteAccess(file.string()), 0u);
    fs::remove(file);
}

TEST(HidInterface, aPathThatIsNoUtf8IsRefused)
{
    // The byte C3 opens a two-byte UTF-8 sequence, but the string ends there, so it cannot be
    // converted to a wide path.
    const std::string broken = "\\\\?\\hid#\xC3";
    unsigned long error = 0;
    EXPECT_FALSE(readHidCapabilities(broken, error));
    EXPECT_EQ(error, static_cast<unsigned long>(ERROR_INVALID_NAME));
    EXPECT_EQ(checkReadWriteAccess(broken), static_cast<unsigned long>(ERROR_INVALID_NAME));
}

} // namespace
} // namespace linkpanel
