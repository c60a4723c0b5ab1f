#include "devicebroadcast_win.h"
#include "hiddevicenotifier_win.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace linkpanel {
namespace {

using Change = HidDeviceNotifier::Change;

struct Notice
{
    Change change;
    std::wstring path;
    DWORD thread = ::GetCurrentThreadId(); // where the handler ran
};

const std::wstring kModulePath =
    L"\\\\?\\HID#VID_10C4&PID_83B4#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// The interface class of USB devices, which the system announces beside their HID interfaces.
constexpr GUID kUsbDeviceClass = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

class NotifierTest : public ::testing::Test
{
protected:
    std::vector<Notice> notices;
    HidDeviceNotifier notifier{[this](Change change, const std::wstring& path) {
        notices.push_back({change, path});
    }};

    void send(WPARAM event, std::vector<std::byte>* data)
    {
        ::SendMessageW(notifier.window(), WM_DEVICECHANGE, event,
                       reinterpret_cast<LPARAM>(data != nullptr ? data->data() : nullptr));
    }
};

TEST_F(NotifierTest, registersForTheHidInterfaceClass)
{
    EXPECT_EQ(notifier.error(), 0u);
    ASSERT_NE(notifier.window(), nullptr);
    // A message-only window: the program's top-level windows do not count it.
    wchar_t className[64] = {};
    ASSERT_GT(::GetClassNameW(notifier.window(), className, 64), 0);
    EXPECT_EQ(::FindWindowExW(HWND_MESSAGE, nullptr, className, nullptr), notifier.window());
}

TEST_F(NotifierTest, onlyArrivalAndRemovalOfHidInterfacesReachTheHandler)
{
    struct Row
    {
        const char* name;
        WPARAM event;
        std::optional<GUID> interfaceClass; // none: no broadcast with the message
        std::optional<Change> expected;
    };
    const GUID hid = hidInterfaceClass();
    for (const Row& row : {
             Row{"hid arrival", DBT_DEVICEARRIVAL, hid, Change::Arrival},
             Row{"hid removal", DBT_DEVICEREMOVECOMPLETE, hid, Change::Removal},
             Row{"usb arrival", DBT_DEVICEARRIVAL, kUsbDeviceClass, std::nullopt},
             Row{"usb removal", DBT_DEVICEREMOVECOMPLETE, kUsbDeviceClass, std::nullopt},
             Row{"hid query remove", DBT_DEVICEQUERYREMOVE, hid, std::nullopt},
             Row{"hid remove pending", DBT_DEVICEREMOVEPENDING, hid, std::nullopt},
             Row{"hid custom event", DBT_CUSTOMEVENT, hid, std::nullopt},
             Row{"nodes changed", DBT_DEVNODES_CHANGED, std::nullopt, std::nullopt},
             Row{"arrival without data", DBT_DEVICEARRIVAL, std::nullopt, std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        notices.clear();
        std::vector<std::byte> data;
        if (row.interfaceClass)
            data = interfaceBroadcast(*row.interfaceClass, kModulePath);
        send(row.event, row.interfaceClass ? &data : nullptr);
        if (row.expected) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].change, *row.expected);
            EXPECT_EQ(notices[0].path, kModulePath);
        } else {
            EXPECT_TRUE(notices.empty());
        }
    }
}

TEST_F(NotifierTest, broadcastsOfOtherDeviceTypesAreIgnored)
{
    // A volume's broadcast: no interface class to read, and shorter than one with it.
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << 4;
    ::SendMessageW(notifier.window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                   reinterpret_cast<LPARAM>(&volume));

    // An interface broadcast whose size does not even cover the class.
    std::vector<std::byte> cut = interfaceBroadcast(hidInterfaceClass(), kModulePath);
    reinterpret_cast<DEV_BROADCAST_HDR*>(cut.data())->dbch_size = sizeof(DEV_BROADCAST_HDR);
    send(DBT_DEVICEARRIVAL, &cut);

    EXPECT_TRUE(notices.empty());
}

// The name is read no further than the size the message gives, null or not.
TEST_F(NotifierTest, aNameWithoutItsNullIsCutAtTheSizeGiven)
{
    std::vector<std::byte> data = interfaceBroadcast(hidInterfaceClass(), kModulePath);
    auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(data.data());
    header->dbch_size -= 5 * sizeof(wchar_t); // the null and the last four characters
    send(DBT_DEVICEREMOVECOMPLETE, &data);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].path, kModulePath.substr(0, kModulePath.size() - 4));
}

// The system sends the messages from a thread of its own; they reach the window when the
// notifier's thread runs its message loop, and the handler runs on that thread.
TEST_F(NotifierTest, messagesFromAnotherThreadArriveThroughTheMessageLoop)
{
    std::vector<std::byte> data = interfaceBroadcast(hidInterfaceClass(), kModulePath);
    std::thread system([&] {
        ::SendMessageW(notifier.window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                       reinterpret_cast<LPARAM>(data.data()));
    });
    // Bounded: the loop ends after five seconds without the message.
    const ULONGLONG deadline = ::GetTickCount64() + 5000;
    while (notices.empty() && ::GetTickCount64() < deadline) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
    }
    system.join();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].change, Change::Arrival);
    EXPECT_EQ(notices[0].thread, ::GetCurrentThreadId());
}

TEST(HidDeviceNotifier, eachNotifierHasItsOwnWindow)
{
    std::vector<Notice> first;
    std::vector<Notice> second;
    HidDeviceNotifier a([&](Change change, const std::wstring& path) {
        first.push_back({change, path});
    });
    HidDeviceNotifier b([&](Change change, const std::wstring& path) {
        second.push_back({change, path});
    });
    ASSERT_EQ(a.error(), 0u);
    ASSERT_EQ(b.error(), 0u);
    ASSERT_NE(a.window(), b.window());

    std::vector<std::byte> data = interfaceBroadcast(hidInterfaceClass(), kModulePath);
    ::SendMessageW(b.window(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                   reinterpret_cast<LPARAM>(data.data()));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.size(), 1u);
}

// What the registration was asked for, seen by a registrar that refuses it.
struct Registration
{
    HANDLE recipient = nullptr;
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    DWORD flags = 0;
    bool called = false;
};
Registration registration;

HDEVNOTIFY WINAPI refuseRegistration(HANDLE recipient, LPVOID filter, DWORD flags)
{
    registration.called = true;
    registration.recipient = recipient;
    std::memcpy(&registration.filter, filter, sizeof registration.filter);
    registration.flags = flags;
    ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return nullptr;
}

TEST(HidDeviceNotifier, aRefusedRegistrationLeavesNoWindowAndSaysWhy)
{
    registration = {};
    bool called = false;
    {
        HidDeviceNotifier notifier([&](Change, const std::wstring&) { called = true; },
                                   &refuseRegistration);
        ASSERT_TRUE(registration.called);
        EXPECT_EQ(registration.flags, static_cast<DWORD>(DEVICE_NOTIFY_WINDOW_HANDLE));
        EXPECT_EQ(registration.filter.dbcc_devicetype,
                  static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
        EXPECT_TRUE(::IsEqualGUID(registration.filter.dbcc_classguid, hidInterfaceClass()));

        EXPECT_EQ(notifier.error(), static_cast<unsigned long>(ERROR_NOT_ENOUGH_QUOTA));
        EXPECT_EQ(notifier.window(), nullptr);
        EXPECT_FALSE(::IsWindow(static_cast<HWND>(registration.recipient)));
    }
    EXPECT_FALSE(called);
}

} // namespace
} // namespace linkpanel
