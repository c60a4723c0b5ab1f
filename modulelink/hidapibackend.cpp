#include "hidapibackend.h"

#include "reportdescriptor.h"

#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <linux/hid.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace linkpanel {

namespace {

// Right after a plug notice udev may not have granted access to the node yet.
constexpr int kOpenAttempts = 10;
constexpr std::chrono::milliseconds kOpenRetryDelay{10};
// A write interrupted by a signal is tried again, but not for ever.
constexpr int kWriteAttempts = 10;
// Exists while a udev daemon runs; without one only the kernel's notices come.
constexpr const char* kUdevControl = "/run/udev/control";

bool retryable(int error)
{
    return error == EINTR || error == EAGAIN;
}

struct HidCloser
{
    void operator()(hid_device* device) const { hid_close(device); }
};
using HidHandle = std::unique_ptr<hid_device, HidCloser>;

struct EnumerationFree
{
    void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};

struct UdevDeviceUnref
{
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

// An open hidraw node. Reads and writes go through separate hidapi handles: hidapi keeps a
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
        for (int attempt = 1;; ++attempt) {
            errno = 0;
            const int written = hid_write(m_writer.get(), report, size);
            const int error = errno;
            if (written >= 0)
                return static_cast<std::size_t>(written) == size ? 0 : EIO;
            if (!retryable(error) || attempt == kWriteAttempts)
                return error != 0 ? error : EIO;
        }
    }

    int read(std::uint8_t* buffer, std::size_t size, int timeoutMs) override
    {
        if (size == 0)
            return -1; // no report could ever be stored
        // hidraw leaves out the report id of a device that numbers no reports.
        const std::size_t offset = m_prependReportId ? 1 : 0;
        errno = 0;
        const int count =
            hid_read_timeout(m_reader.get(), buffer + offset, size - offset, timeoutMs);
        if (count < 0)
            return retryable(errno) ? 0 : -1; // hidapi leaves errno 0 on a hang-up: lost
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
    for (int attempt = 1;; ++attempt) {
        errno = 0;
        hid_device* device = hid_open_path(path.c_str());
        const int openError = errno;
        if (device != nullptr)
            return HidHandle(device);
        error = openError != 0 ? openError : EIO;
        if (error != EACCES || attempt == kOpenAttempts)
            return nullptr;
        std::this_thread::sleep_for(kOpenRetryDelay);
    }
}

using UdevDevice = std::unique_ptr<udev_device, UdevDeviceUnref>;

// The udev device of the hidraw node at path; null with error set when there is none.
// hid_open_path() of hidapi 0.13 crashes on a node that is not hidraw, so open() asks first.
UdevDevice hidrawNode(udev* context, const std::string& path, int& error)
{
    struct stat node = {};
    if (::stat(path.c_str(), &node) != 0) {
        error = errno;
        return nullptr;
    }
    UdevDevice device;
    if (context != nullptr && S_ISCHR(node.st_mode))
        device.reset(udev_device_new_from_devnum(context, 'c', node.st_rdev));
    const char* subsystem = device ? udev_device_get_subsystem(device.get()) : nullptr;
    if (subsystem == nullptr || std::strcmp(subsystem, "hidraw") != 0) {
        error = ENODEV;
        return nullptr;
    }
    return device;
}

// The report lengths from the descriptor that the node's HID device shows in sysfs (hidapi
// 0.13 offers no call for the descriptor).
std::optional<ReportLengths> readReportLengths(udev_device* hidraw)
{
    // Owned by hidraw, not to be released on its own.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    const char* sysPath = hid != nullptr ? udev_device_get_syspath(hid) : nullptr;
    if (sysPath == nullptr)
        return std::nullopt;

    std::ifstream file(std::string(sysPath) + "/report_descriptor", std::ios::binary);
    std::vector<char> bytes(HID_MAX_DESCRIPTOR_SIZE);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad() || file.gcount() <= 0)
        return std::nullopt;
    return parseReportDescriptor(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 static_cast<std::size_t>(file.gcount()));
}

} // namespace

void HidapiBackend::UdevDeleter::operator()(udev* context) const
{
    udev_unref(context);
}

void HidapiBackend::UdevDeleter::operator()(udev_monitor* monitor) const
{
    udev_monitor_unref(monitor);
}

HidapiBackend::EventSource HidapiBackend::systemEventSource()
{
    return ::access(kUdevControl, F_OK) == 0 ? EventSource::Udev : EventSource::Kernel;
}

HidapiBackend::HidapiBackend(EventSource source, QObject* parent)
    : HidBackend(parent), m_udev(udev_new())
{
    // No hid_exit() to match: other backends in the process may still use hidapi, and for
    // hidraw it would only free the last error text.
    hid_init();
    if (!m_udev)
        return;
    // Without a monitor the list is still read on request; only hot plug goes unnoticed.
    m_monitor.reset(udev_monitor_new_from_netlink(m_udev.get(),
                                                  source == EventSource::Udev ? "udev" : "kernel"));
    if (!m_monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor.get()) < 0) {
        m_monitor.reset();
        return;
    }
    // A child, so that it follows the backend to another thread.
    m_notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor.get()),
                                                   QSocketNotifier::Read, this);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &HidapiBackend::drainMonitor);
}

HidapiBackend::~HidapiBackend() = default;

std::vector<HidDeviceInfo> HidapiBackend::devices()
{
    std::vector<HidDeviceInfo> present;
    const std::unique_ptr<hid_device_info, EnumerationFree> list(hid_enumerate(0, 0));
    for (const hid_device_info* entry = list.get(); entry != nullptr; entry = entry->next) {
        // hidapi lists a node once per top-level usage.
        if (entry->path == nullptr ||
            std::any_of(present.begin(), present.end(),
                        [entry](const HidDeviceInfo& info) { return info.path == entry->path; }))
            continue;
        HidDeviceInfo info;
        info.path = entry->path;
        info.vendorId = entry->vendor_id;
        info.productId = entry->product_id;
        int error = 0;
        const UdevDevice node = hidrawNode(m_udev.get(), info.path, error);
        if (const auto lengths = node ? readReportLengths(node.get()) : std::nullopt) {
            info.inputReportLength = lengths->input;
            info.outputReportLength = lengths->output;
        }
        // The HID device's sysfs name counts up with every device the kernel adds, so a
        // module that comes back at the same node is told from the one that went.
        if (const char* sysPath = node ? udev_device_get_syspath(node.get()) : nullptr)
            info.identity = sysPath;
        if (entry->serial_number != nullptr)
            info.serialNumber = QString::fromWCharArray(entry->serial_number).toStdString();
        // Parents belong to their child: not unreferenced here.
        udev_device* usb =
            node ? udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device")
                 : nullptr;
        if (const char* port = usb != nullptr ? udev_device_get_sysname(usb) : nullptr)
            info.portPath = port;
        present.push_back(std::move(info));
    }

    m_order.arrange(present);
    return present;
}

std::unique_ptr<HidConnection> HidapiBackend::open(const std::string& path, int& error)
{
    const UdevDevice node = hidrawNode(m_udev.get(), path, error);
    if (!node)
        return nullptr;
    HidHandle reader = openPath(path, error);
    if (!reader)
        return nullptr;
    HidHandle writer = openPath(path, error);
    if (!writer)
        return nullptr;
    // Without a readable descriptor the reports are passed on as hidraw delivers them.
    const auto lengths = readReportLengths(node.get());
    const bool prependReportId = lengths && !lengths->numberedReports;
    return std::make_unique<HidapiConnection>(std::move(reader), std::move(writer),
                                              prependReportId);
}

void HidapiBackend::drainMonitor()
{
    bool listChanged = false;
    while (udev_device* device = udev_monitor_receive_device(m_monitor.get())) {
        const char* action = udev_device_get_action(device);
        if (action != nullptr &&
            (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
            listChanged = true;
        udev_device_unref(device);
    }
    // An overrun socket has lost notices: the list may have changed all the same.
    if (errno == ENOBUFS)
        listChanged = true;
    if (listChanged)
        emit devicesChanged();
}

} // namespace linkpanel
