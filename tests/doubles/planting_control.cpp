// The planting test's control: a program that loads libraries by bare name with the search
// Windows gives a program that never confines it, the program's own folder first. Started
// from the Downloads folder that holds the planted DLLs, it loads them, and each leaves its
// mark. That shows the trap armed: without it, a run that leaves no mark proves nothing.
// usage: planting-control.exe NAME...   exit code: how many of the names did not load

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    int missing = 0;
    for (int i = 1; i < argc; ++i)
        if (!LoadLibraryW(argv[i])) ++missing;
    return missing;
}
