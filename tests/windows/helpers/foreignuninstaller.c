/* Another product's uninstaller as it may lie in a folder the user picks: when run, it leaves
   a file "ran.txt" beside itself to show that it was. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(void)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    if (length == 0 || slash == NULL)
        return 1;
    strcpy(slash + 1, "ran.txt");
    FILE* mark = fopen(path, "w");
    if (mark == NULL)
        return 1;
    fputs("run\n", mark);
    fclose(mark);
    return 0;
}
