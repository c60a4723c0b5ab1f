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

bool meansDeviceLost(int code)
{
#ifdef _WIN32
    // The HID class driver fails the handles of a removed device with "not connected"; a
    // device that stopped working (a stalled or broken USB transfer) fails with the general
    // device errors, as hidraw does with EIO and EPIPE.
    return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_DEV_NOT_EXIST ||
           code == ERROR_GEN_FAILURE || code == ERROR_IO_DEVICE;
#else
    return code == ENODEV || code == EIO || code == EPIPE;
#endif
}

} // namespace linkpanel
