/* Holds a file open with no sharing, as a running program holds its own file, until its
   standard input ends: a file Windows refuses to let anyone else replace or remove.
   Usage: holdfile FILE  (prints "held" once it holds it) */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: holdfile FILE\n");
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "holdfile: cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    while (getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}
