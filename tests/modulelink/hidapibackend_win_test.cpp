#include "devicebroadcast_win.h"
#include "hidapibackend.h"
#include "hiddevicenotifier_win.h"

#include <QSignalSpy>
#include <QTest>
#include <thread>

using namespace linkpanel;

namespace {

const std::wstring kModulePath =
    L"\\\\?\\HID#VID_10C4&PID_83B4#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// The interface class of USB devices, which the system announces beside their HID interfaces.
constexpr GUID kUsbDeviceClass = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

HWND notifierWindow()
{
    return ::FindWindowExW(HWND_MESSAGE, nullptr, HidDeviceNotifier::kWindowClass, nullptr);
}

void send(HWND window, WPARAM event, std::vector<std::byte>* data)
{
    ::SendMessageW(window, WM_DEVICECHANGE, event,
                   reinterpret_cast<LPARAM>(data != nullptr ? data->data() : nullptr));
}

bool everyDevice(std::uint16_t, std::uint16_t)
{
    return true;
}

} // namespace

// The backend's plug and unplug notices on Windows, from the device-change messages of its
// notifier window.
class HidapiBackendWinTest : public QObject
{
    Q_OBJECT

private slots:
    void hidArrivalAndRemovalAreAnnouncedAfterTheMessage()
    {
        HidapiBackend backend(everyDevice);
        const HWND window = notifierWindow();
        QVERIFY(window != nullptr);
        QSignalSpy changes(&backend, &HidBackend::devicesChanged);
        std::vector<std::byte> data = interfaceBroadcast(hidInterfaceClass(), kModulePath);

        // Not from inside the window procedure: a handler may open a dialog.
        send(window, DBT_DEVICEARRIVAL, &data);
        QCOMPARE(changes.count(), 0);
        QTRY_COMPARE(changes.count(), 1);

        // Notices that come together are one change.
        send(window, DBT_DEVICEREMOVECOMPLETE, &data);
        send(window, DBT_DEVICEARRIVAL, &data);
        QTRY_COMPARE(changes.count(), 2);
        QTest::qWait(50);
        QCOMPARE(changes.count(), 2);

        // The system sends them from a thread of its own.
        std::thread system([&] { send(window, DBT_DEVICEREMOVECOMPLETE, &data); });
        QTRY_COMPARE(changes.count(), 3);
        system.join();
    }

    void otherDeviceChangesAreNotAnnounced()
    {
        HidapiBackend backend(everyDevice);
        const HWND window = notifierWindow();
        QVERIFY(window != nullptr);
        QSignalSpy changes(&backend, &HidBackend::devicesChanged);
        std::vector<std::byte> usb = interfaceBroadcast(kUsbDeviceClass, kModulePath);
        std::vector<std::byte> hid = interfaceBroadcast(hidInterfaceClass(), kModulePath);
        send(window, DBT_DEVICEARRIVAL, &usb);
        send(window, DBT_DEVICEQUERYREMOVE, &hid);
        send(window, DBT_DEVNODES_CHANGED, nullptr);
        QTest::qWait(50);
        QCOMPARE(changes.count(), 0);
    }
};

QTEST_GUILESS_MAIN(HidapiBackendWinTest)
#include "hidapibackend_win_test.moc"
