#include "hidinterface_win.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <windows.h>

namespace linkpanel {
namespace {

namespace fs = std::filesystem;

const std::string kAbsentModule =
    "\\\\?\\hid#vid_10c4&pid_83b4#9&ffffffff&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(HidInterface, anAbsentDeviceHasNoCapabilitiesAndNoAccess)
{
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
    EXPECT_EQ(checkReadWriteAccess(file.string()), 0u);
    fs::remove(file);
}

TEST(HidInterface, aPathThatIsNoUtf8IsRefused)
{
    const std::string broken = "\\\\?\\hid#\xC3";
    unsigned long error = 0;
    EXPECT_FALSE(readHidCapabilities(broken, error));
    EXPECT_EQ(error, static_cast<unsigned long>(ERROR_INVALID_NAME));
    EXPECT_EQ(checkReadWriteAccess(broken), static_cast<unsigned long>(ERROR_INVALID_NAME));
}

} // namespace
} // namespace linkpanel
