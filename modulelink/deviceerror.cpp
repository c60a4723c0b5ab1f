#include "deviceerror.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace linkpanel {

int unknownReportLengthError()
{
#ifdef _WIN32
    return ERROR_BAD_LENGTH;
#else
    return EPROTO;
#endif
}

bool writeMeansDeviceGone(int code)
{
#ifdef _WIN32
    // The HID class driver fails the handles of a removed device with "not connected" or "no
    // such device"; the general device errors come from a device still there (a stall).
    return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_DEV_NOT_EXIST;
#else
    // hidraw fails a write to a removed device with ENODEV; EIO and EPIPE are a USB transfer
    // that failed or stalled on a module that is still plugged in.
    return code == ENODEV;
#endif
}

} // namespace linkpanel
