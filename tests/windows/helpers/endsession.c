/* Ends the session for one program as Windows does at log off, shut down or an update's
   restart: asks its window (WM_QUERYENDSESSION), tells it the session ends (WM_ENDSESSION),
   then ends its process without waiting for anything more. Closes no window; wine's own
   session end does, which hides what a program leaves undone.
   Usage: endsession WINDOW-TITLE   (exit code 3 when the program asked to wait) */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: endsession WINDOW-TITLE\n");
        return 2;
    }
    const HWND window = FindWindowA(NULL, argv[1]);
    if (window == NULL) {
        fprintf(stderr, "endsession: no window \"%s\"\n", argv[1]);
        return 1;
    }
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process == NULL) {
        fprintf(stderr, "endsession: cannot reach the program: error %lu\n", GetLastError());
        return 1;
    }
    const LRESULT mayEnd = SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    SendMessageA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    printf("the program %s\n", mayEnd ? "let the session end" : "asked to wait");
    return mayEnd ? 0 : 3;
}
