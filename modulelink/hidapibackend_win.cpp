#include "hidapibackend.h"
#include "hidapierror_win.h"
#include "hiddevicenotifier_win.h"
#include "hidinterface_win.h"

#include <algorithm>
#include <hidapi.h>
#include <windows.h>

namespace linkpanel {

namespace {

struct HidCloser
{
    void operator()(hid_device* device) const { hid_close(device); }
};
using HidHandle = std::unique_ptr<hid_device, HidCloser>;

// The error code of hidapi's last failed call on device (null: of its last failed open). Read
// straight after that call: GetLastError() serves where hidapi's text has no code.
int hidapiFailure(hid_device* device)
{
    const DWORD lastError = ::GetLastError();
    const unsigned long code = hidapiErrorCode(hid_error(device)).value_or(lastError);
    // A failure must never read as success.
    return static_cast<int>(code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE);
}

// Device paths compare without regard to case: the device-change messages and hidapi's list
// may spell the same path differently.
std::string pathKey(std::string path)
{
    std::transform(path.begin(), path.end(), path.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return path;
}

// An open HID device. Reads and writes go through separate hidapi handles: hidapi keeps a
// per-handle error text that both hid_read_timeout() and hid_write() replace, so one handle
// must not serve the reader thread and the GUI thread at once.
class HidapiConnection final : public HidConnection
{
public:
    HidapiConnection(HidHandle reader, HidHandle writer, bool prependReportId)
        : m_reader(std::move(reader)), m_writer(std::move(writer)),
          m_prependReportId(prependReportId)
    {
    }

    int write(const std::uint8_t* report, std::size_t size) override
    {
        const int written = hid_write(m_writer.get(), report, size);
        if (written < 0)
            return hidapiFailure(m_writer.get());
        // The HID class driver sends a report whole or not at all; wine 10 leaves the report
        // id byte out of the count of a whole report.
        const auto count = static_cast<std::size_t>(written);
        return count == size || count + 1 == size ? 0 : ERROR_WRITE_FAULT;
    }

    int read(std::uint8_t* buffer, std::size_t size, int timeoutMs) override
    {
        if (size == 0)
            return -1; // no report could ever be stored
        // hidapi leaves out the report id 0 of a device that numbers no reports.
        const std::size_t offset = m_prependReportId ? 1 : 0;
        const int count =
            hid_read_timeout(m_reader.get(), buffer + offset, size - offset, timeoutMs);
        if (count < 0)
            return -1;
        if (count == 0)
            return 0;
        if (offset != 0)
            buffer[0] = 0;
        return count + static_cast<int>(offset);
    }

private:
    HidHandle m_reader;
    HidHandle m_writer;
    bool m_prependReportId;
};

HidHandle openPath(const std::string& path, int& error)
{
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr)
        error = hidapiFailure(nullptr);
    return HidHandle(device);
}

} // namespace

HidapiBackend::HidapiBackend(HidDeviceFilter ofInterest, QObject* parent)
    : HidBackend(parent), m_ofInterest(std::move(ofInterest))
{
    // No hid_exit() to match: other backends in the process may still use hidapi.
    hid_init();
    // Without the notices the list is still read on request; only hot plug goes unnoticed.
    m_notifier = std::make_unique<HidDeviceNotifier>(
        [this](HidDeviceNotifier::Change change, const std::wstring& path) {
            interfaceChanged(change == HidDeviceNotifier::Change::Removal, path);
        });
}

HidapiBackend::~HidapiBackend() = default;

std::vector<HidDeviceInfo> HidapiBackend::devices()
{
    std::vector<HidDeviceInfo> present;
    // Listed through the setup API, not hid_enumerate(): see listHidInterfaces().
    for (HidInterfaceEntry& entry : listHidInterfaces(m_ofInterest)) {
        if (std::any_of(present.begin(), present.end(),
                        [&entry](const HidDeviceInfo& info) { return info.path == entry.path; }))
            continue;
        HidDeviceInfo info;
        info.path = std::move(entry.path);
        info.vendorId = entry.vendorId;
        info.productId = entry.productId;
        info.serialNumber = std::move(entry.serialNumber);
        if (m_ofInterest(info.vendorId, info.productId)) {
            unsigned long error = 0;
            if (const auto lengths = readHidCapabilities(info.path, error)) {
                info.inputReportLength = lengths->input;
                info.outputReportLength = lengths->output;
            }
        }
        // A module unplugged and plugged in again comes back at the same path.
        if (const auto removals = m_removals.find(pathKey(info.path)); removals != m_removals.end())
            info.identity = std::to_string(removals->second);
        present.push_back(std::move(info));
    }

    m_order.arrange(present);
    return present;
}

std::unique_ptr<HidConnection> HidapiBackend::open(const std::string& path, int& error)
{
    unsigned long failure = 0;
    const auto lengths = readHidCapabilities(path, failure);
    // hidapi would open a device that the system keeps for itself (keyboards, mice) without
    // read and write access, and every read would then fail: such a device counts as one
    // that cannot be opened, as on Linux.
    if (lengths)
        failure = checkReadWriteAccess(path);
    if (failure != 0) {
        error = static_cast<int>(failure);
        return nullptr;
    }
    HidHandle reader = openPath(path, error);
    if (!reader)
        return nullptr;
    HidHandle writer = openPath(path, error);
    if (!writer)
        return nullptr;
    return std::make_unique<HidapiConnection>(std::move(reader), std::move(writer),
                                              !lengths->numberedReports);
}

void HidapiBackend::interfaceChanged(bool removed, const std::wstring& path)
{
    // Counted at once, so that the list read next tells a device that came back from the
    // one that went, however late it is read.
    if (removed)
        ++m_removals[pathKey(utf8Text(path))];
    // The list is read after the window procedure has returned: its handlers may open
    // dialogs, which must not run inside a message the system is waiting for.
    if (m_changeQueued)
        return;
    m_changeQueued = true;
    QMetaObject::invokeMethod(this, &HidapiBackend::announceChange, Qt::QueuedConnection);
}

void HidapiBackend::announceChange()
{
    m_changeQueued = false;
    emit devicesChanged();
}

} // namespace linkpanel
