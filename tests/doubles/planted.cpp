// A DLL that a web page might have dropped into a Downloads folder, under the name of a
// library that Windows searches for. All it does is leave a mark: when a process loads it,
// it writes "<its own path>.loaded", holding the path of the program that loaded it (UTF-8).

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t mark[MAX_PATH + 8];
    const DWORD n = GetModuleFileNameW(self, mark, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return TRUE;
    lstrcatW(mark, L".loaded");
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    char text[4 * MAX_PATH];
    const int size = WideCharToMultiByte(CP_UTF8, 0, program, static_cast<int>(length), text,
                                         sizeof text, nullptr, nullptr);
    const HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(size > 0 ? size : 0), &written, nullptr);
    CloseHandle(file);
    return TRUE;
}
