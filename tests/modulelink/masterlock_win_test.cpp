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

} // namespace

TEST(MasterLock, aModuleIsLockedOnceUntilTheLockGoes)
{
    const std::string path = uniquePath();
    {
        const auto lock = MasterLock::take(path);
        ASSERT_TRUE(lock.has_value());
        EXPECT_FALSE(MasterLock::take(path).has_value());
        EXPECT_TRUE(MasterLock::take(path + "0").has_value());

        // What another process would find: the mutex of that name exists.
        const std::string objectName = "Global\\" + MasterLock::name(path);
        const std::wstring wide(objectName.begin(), objectName.end());
        HANDLE seen = ::OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
        EXPECT_NE(seen, nullptr);
        if (seen != nullptr)
            ::CloseHandle(seen);
    }
    EXPECT_TRUE(MasterLock::take(path).has_value());
}

TEST(MasterLock, theNameIsAValidObjectNameForAnyDevicePath)
{
    // Backslashes would make Windows look for a namespace of that name.
    EXPECT_EQ(MasterLock::name("\\\\?\\hid#vid_10c4&pid_83b4#7&1a2b&0&0000#{4d1e55b2}"),
              "ferrolink-____hid_vid_10c4_pid_83b4_7_1a2b_0_0000__4d1e55b2_");
}
