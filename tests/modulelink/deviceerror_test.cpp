/*
 * Checks which system error codes of a failed write count as the loss of the device, with one
 * table for Windows and one for other systems. On Windows it also checks the console line made
 * from such an error.
 */
#include "deviceerror.h"
#include "systemmessage.h"
#include "writeerror.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace linkpanel {
namespace {

struct Row
{
    const char* name;
    int code;
    bool lost;
};

#ifdef _WIN32
// Only the first two codes mean that the device is gone; a stall, a timeout or a short write must
// leave it bound.
const Row kRows[] = {
    {"not connected", ERROR_DEVICE_NOT_CONNECTED, true},
    {"no longer available", ERROR_DEV_NOT_EXIST, true},
    {"not functioning (a stall)", ERROR_GEN_FAILURE, false},
    {"i/o device error", ERROR_IO_DEVICE, false},
    {"access denied", ERROR_ACCESS_DENIED, false},
    {"write timed out in hidapi", ERROR_IO_PENDING, false},
    {"short write", ERROR_WRITE_FAULT, false},
};
#else
const Row kRows[] = {
    {"no device", ENODEV, true},          {"i/o error", EIO, false},     {"stalled", EPIPE, false},
    {"permission denied", EACCES, false}, {"interrupted", EINTR, false},
};
#endif

TEST(DeviceError, onlyTheCodesOfAGoneDeviceMakeAFailedWriteALoss)
{
    for (const Row& row : kRows) {
        // Adds the row's name to a failure message, which would otherwise not tell the rows apart.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(writeMeansDeviceGone(row.code), row.lost);
    }
    // A write refused for want of a report length keeps the device.
    EXPECT_NE(unknownReportLengthError(), 0);
    EXPECT_FALSE(writeMeansDeviceGone(unknownReportLengthError()));
}

#ifdef _WIN32
// The console's line for a write to a module that was pulled: Windows' own text and code.
TEST(DeviceError, aVanishedDeviceHasTheSystemsTextInTheWriteErrorLine)
{
    const std::string text = systemMessage(ERROR_DEVICE_NOT_CONNECTED);
    ASSERT_GT(text.size(), 3u);
    // Cuts the full stop, spaces and line end that may close the system's text, since the expected
    // line goes on with the code, 1167 in hexadecimal: 48F.
    const std::string trimmed = text.substr(0, text.find_last_not_of(". \r\n") + 1);
    EXPECT_EQ(writeErrorLine(ERROR_DEVICE_NOT_CONNECTED, text),
              "WRITE ERROR: " + trimmed + " (48F)");
}
#endif

} // namespace
} // namespace linkpanel
