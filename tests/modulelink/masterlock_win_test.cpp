#include "masterlock.h"

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

using linkpanel::MasterLock;

namespace {

// A device path no other test run uses at the same time: the lock is machine-wide.
std::string uniquePath()
{
    return "\\\\?\\hid#vid_10c4&pid_83b4#test" + std::to_string(::GetCurrentProcessId());
}

// Whether the lock of path can be taken now: held or free, never an error.
bool takes(const std::string& path)
{
    int error = -1;
    const bool taken = MasterLock::take(path, error).has_value();
    EXPECT_EQ(error, 0);
    return taken;
}

} // namespace

TEST(MasterLock, aModuleIsLockedOnceUntilTheLockGoes)
{
    const std::string path = uniquePath();
    {
        int error = -1;
        const auto lock = MasterLock::take(path, error);
        ASSERT_TRUE(lock.has_value());
        EXPECT_EQ(error, 0);
        EXPECT_FALSE(takes(path));
        EXPECT_TRUE(takes(path + "0"));

        // What another process would find: the mutex of that name exists.
        const std::string objectName = "Global\\" + MasterLock::name(path);
        const std::wstring wide(objectName.begin(), objectName.end());
        HANDLE seen = ::OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
        EXPECT_NE(seen, nullptr);
        if (seen != nullptr)
            ::CloseHandle(seen);
    }
    EXPECT_TRUE(takes(path));
}

TEST(MasterLock, theNameIsAValidObjectNameForAnyDevicePath)
{
    // Backslashes would make Windows look for a namespace of that name.
    EXPECT_EQ(MasterLock::name("\\\\?\\hid#vid_10c4&pid_83b4#7&1a2b&0&0000#{4d1e55b2}"),
              "ferrolink-____hid_vid_10c4_pid_83b4_7_1a2b_0_0000__4d1e55b2_");
}
