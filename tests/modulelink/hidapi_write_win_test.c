/* hidapi's hid_write on Windows when WriteFile completes at once, as it may for a HID device
   (wine's never does): the report was sent, so its length comes back, not -1. hidapi's own
   source is built in to reach its device record; a file opened without overlapped I/O stands
   in for the device, which makes WriteFile complete at once. */
#include "windows/hid.c"

#include <stdio.h>

int main(void)
{
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"hid", 0, file)) {
        fprintf(stderr, "no temporary file\n");
        return 1;
    }
    hid_device* dev = new_hid_device();
    dev->device_handle = CreateFileW(file, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                     FILE_FLAG_DELETE_ON_CLOSE, NULL);
    dev->output_report_length = 65;
    unsigned char report[65] = {1, '#', 't', 'e', 'm', '\r'};
    const int written = hid_write(dev, report, sizeof report);
    free_hid_device(dev);
    printf("hid_write of a report written at once: %d\n", written);
    return written == (int)sizeof report ? 0 : 1;
}
