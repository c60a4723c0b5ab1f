#include "hidinterface_win.h"

#include "hidsdi_win.h"

#include <memory>
#include <setupapi.h>
#include <type_traits>
#include <vector>

namespace linkpanel {

namespace {

// The owners call their deleter only for a non-null value, so INVALID_HANDLE_VALUE has to be
// sorted out before a handle is wrapped.
struct HandleCloser
{
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct PreparsedDataFree
{
    void operator()(PHIDP_PREPARSED_DATA data) const { ::HidD_FreePreparsedData(data); }
};
using PreparsedData =
    std::unique_ptr<std::remove_pointer_t<PHIDP_PREPARSED_DATA>, PreparsedDataFree>;

// The last error of a call that failed; a failure that set none is still reported as one.
unsigned long lastFailure()
{
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

// Empty for an empty path and for invalid UTF-8, which MB_ERR_INVALID_CHARS makes fail instead of
// being replaced. The first call measures and the second converts; the given length leaves out the
// terminating null, which the string adds itself.
std::wstring widePath(const std::string& path)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                             static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                          wide.data(), length);
    return wide;
}

struct DeviceInfoSetCloser
{
    void operator()(HDEVINFO set) const { ::SetupDiDestroyDeviceInfoList(set); }
};
using DeviceInfoSet = std::unique_ptr<std::remove_pointer_t<HDEVINFO>, DeviceInfoSetCloser>;

// The path of the interface at index in set; empty when there is none at that index (false)
// or its path cannot be read (true).
bool interfacePath(HDEVINFO set, const GUID& hidClass, DWORD index, std::wstring& path)
{
    path.clear();
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    if (!::SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &data))
        return false;
    // This call has no buffer and is expected to fail; it only delivers the size in bytes. The
    // buffer is then rounded up to whole DWORDs: 102 bytes need 26 of them, or 104 bytes.
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    // A size that was never set stays 0 and ends here too, so the header written below always fits
    // the buffer.
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return true;
    // The detail is a header followed by the path; the buffer keeps its alignment.
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // The call expects the size of the fixed structure here, not that of the whole buffer, which
    // it gets as an argument.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
        path = detail->DevicePath;
    // True even without a path, so that one unreadable interface does not end the caller's loop
    // over the indices.
    return true;
}

// Sets error only on failure; a successful open leaves it as it was.
Handle openInterface(const std::string& path, DWORD access, unsigned long& error)
{
    const std::wstring wide = widePath(path);
    if (wide.empty()) {
        error = ERROR_INVALID_NAME;
        return nullptr;
    }
    // Sharing for reading and writing lets the open succeed beside other handles that already use
    // the device, provided those share it as well.
    const HANDLE handle = ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastFailure();
        return nullptr;
    }
    return Handle(handle);
}

// A descriptor that declares report ids declares one for every report, so the controls of
// one report type tell.
bool numbersReports(HIDP_REPORT_TYPE type, USHORT buttonCount, USHORT valueCount,
                    PHIDP_PREPARSED_DATA data)
{
    // The count is both the room in the array and, after the call, the number of entries filled
    // in, which bounds the loop. A failed call counts as having found no report id.
    std::vector<HIDP_BUTTON_CAPS> buttons(buttonCount);
    if (buttonCount > 0 &&
        ::HidP_GetButtonCaps(type, buttons.data(), &buttonCount, data) == HIDP_STATUS_SUCCESS) {
        for (USHORT i = 0; i < buttonCount; ++i)
            if (buttons[i].ReportID != 0)
                return true;
    }
    std::vector<HIDP_VALUE_CAPS> values(valueCount);
    if (valueCount > 0 &&
        ::HidP_GetValueCaps(type, values.data(), &valueCount, data) == HIDP_STATUS_SUCCESS) {
        for (USHORT i = 0; i < valueCount; ++i)
            if (values[i].ReportID != 0)
                return true;
    }
    return false;
}

} // namespace

std::optional<ReportLengths> readHidCapabilities(const std::string& path, unsigned long& error)
{
    const Handle device = openInterface(path, 0, error);
    if (!device)
        return std::nullopt;
    PHIDP_PREPARSED_DATA raw = nullptr;
    if (!::HidD_GetPreparsedData(device.get(), &raw)) {
        error = lastFailure();
        return std::nullopt;
    }
    const PreparsedData data(raw);
    HIDP_CAPS caps = {};
    if (::HidP_GetCaps(data.get(), &caps) != HIDP_STATUS_SUCCESS) {
        // HidP_GetCaps returns its own status and does not set the last error, so a fixed code
        // stands for its failure.
        error = ERROR_INVALID_DATA;
        return std::nullopt;
    }
    ReportLengths lengths;
    lengths.input = caps.InputReportByteLength;
    lengths.output = caps.OutputReportByteLength;
    // One report type with an id is enough, and the later types are then not queried. All three
    // are tried because a device may lack controls of a given type.
    lengths.numberedReports = numbersReports(HidP_Input, caps.NumberInputButtonCaps,
                                             caps.NumberInputValueCaps, data.get()) ||
                              numbersReports(HidP_Output, caps.NumberOutputButtonCaps,
                                             caps.NumberOutputValueCaps, data.get()) ||
                              numbersReports(HidP_Feature, caps.NumberFeatureButtonCaps,
                                             caps.NumberFeatureValueCaps, data.get());
    return lengths;
}

unsigned long checkReadWriteAccess(const std::string& path)
{
    unsigned long error = 0;
    const Handle device = openInterface(path, GENERIC_READ | GENERIC_WRITE, error);
    return device ? 0 : error;
}

std::string utf8Text(const std::wstring& text)
{
    // Without flags, an unpaired surrogate is replaced rather than failing the conversion. The
    // length is in bytes and can exceed the character count: a single é takes 2. Empty text gives
    // 0 and so an empty string.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                          length, nullptr, nullptr);
    return utf8;
}

std::vector<HidInterfaceEntry> listHidInterfaces(const HidDeviceFilter& ofInterest)
{
    std::vector<HidInterfaceEntry> present;
    GUID hidClass = {};
    ::HidD_GetHidGuid(&hidClass);
    const HDEVINFO list =
        ::SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE)
        return present;
    const DeviceInfoSet set(list);
    std::wstring wide;
    for (DWORD index = 0; interfacePath(set.get(), hidClass, index, wide); ++index) {
        HidInterfaceEntry entry;
        entry.path = utf8Text(wide);
        unsigned long error = 0;
        const Handle device = entry.path.empty() ? nullptr : openInterface(entry.path, 0, error);
        HIDD_ATTRIBUTES attributes = {};
        attributes.Size = sizeof attributes;
        if (!device || !::HidD_GetAttributes(device.get(), &attributes))
            continue;
        entry.vendorId = attributes.VendorID;
        entry.productId = attributes.ProductID;
        // USB string descriptors hold at most 126 characters.
        wchar_t serial[128] = {};
        if (ofInterest(entry.vendorId, entry.productId) &&
            ::HidD_GetSerialNumberString(device.get(), serial, sizeof serial - sizeof(wchar_t)))
            entry.serialNumber = utf8Text(serial);
        present.push_back(std::move(entry));
    }
    return present;
}

} // namespace linkpanel
