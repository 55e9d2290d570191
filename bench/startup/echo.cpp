// The floor for one host run: a program that reads one native-messaging frame from its
// standard input and writes it back, nothing else. Built like the agent (static, GUI
// subsystem); with KELVORA_ECHO_ADVAPI it also imports ADVAPI32 as the agent does, with
// KELVORA_ECHO_UI USER32 and GDI32, to show what libraries cost a process that starts once
// per message.

#include <windows.h>

#if defined(KELVORA_ECHO_ADVAPI)
// The agent's own imports: ADVAPI32 for the user's SID and the random source.
void* volatile keepImports[] = {reinterpret_cast<void*>(&OpenProcessToken)};
#elif defined(KELVORA_ECHO_UI)
// Referenced so that the linker keeps both imports; never called.
void* volatile keepImports[] = {reinterpret_cast<void*>(&GetSystemMetrics),
                                reinterpret_cast<void*>(&GetStockObject)};
#endif

namespace {

bool readExactly(HANDLE in, char* buf, DWORD n) {
    while (n > 0) {
        DWORD got = 0;
        if (!ReadFile(in, buf, n, &got, nullptr) || got == 0) return false;
        buf += got;
        n -= got;
    }
    return true;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    unsigned char length[4];
    if (!readExactly(in, reinterpret_cast<char*>(length), 4)) return 0;
    const DWORD n =
        length[0] | length[1] << 8 | length[2] << 16 | static_cast<DWORD>(length[3]) << 24;
    if (n == 0 || n > 8192) return 0;
    char body[8192];
    if (!readExactly(in, body, n)) return 0;
    DWORD written = 0;
    WriteFile(out, length, 4, &written, nullptr);
    WriteFile(out, body, n, &written, nullptr);
    return 0;
}
