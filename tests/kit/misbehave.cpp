// A test program that goes wrong on purpose, for the checks of the kit's runner; it is
// never part of the kit. Copied into the kit's tests\ folder, it does what its file name
// says: "crash" writes both native-messaging keys with values of its own and then
// crashes, as a test program that dies halfway through the registry tests would; "hang"
// never ends; "spawn" starts a copy of itself that never ends either, and then hangs;
// "real_tools", in the smoke's place, lends a configuration to the user's agent folder
// where there is none, as the smoke's wake cases do, and crashes before taking it away.

#include <windows.h>

#include <shlobj.h>

#include <string>

namespace {

void overwrite(const wchar_t* key) {
    const wchar_t value[] = L"C:\\crashed\\native-host.json";
    RegSetKeyValueW(HKEY_CURRENT_USER, key, nullptr, REG_SZ, value, sizeof value);
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"LeftByACrash", REG_SZ, value, sizeof value);
}

void lendAgentFolder() {
    wchar_t* local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) != S_OK) return;
    const std::wstring top = std::wstring(local) + L"\\Kelvora";
    CoTaskMemFree(local);
    const std::wstring folder = top + L"\\Windows";
    if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    CreateDirectoryW(top.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const HANDLE f = CreateFileW((folder + L"\\config.json").c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const char text[] = R"({"Enabled":true})";
    DWORD written = 0;
    WriteFile(f, text, sizeof text - 1, &written, nullptr);
    CloseHandle(f);
}

void crash() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int wmain() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring name(path, n);
    const std::wstring file = name.substr(name.find_last_of(L'\\') + 1);
    if (file.find(L"spawn") != std::wstring::npos) {
        std::wstring line = L"\"" + name + L"\" --child";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (wcsstr(GetCommandLineW(), L"--child") == nullptr &&
            CreateProcessW(name.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &child)) {
            CloseHandle(child.hThread);
            CloseHandle(child.hProcess);
        }
        Sleep(INFINITE);
    }
    if (file.find(L"real_tools") != std::wstring::npos) {
        lendAgentFolder();
        crash();
    }
    if (file.find(L"hang") != std::wstring::npos) Sleep(INFINITE);
    if (file.find(L"crash") != std::wstring::npos) {
        overwrite(L"Software\\Google\\Chrome\\NativeMessagingHosts\\vn.kelvora.windows");
        overwrite(L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\vn.kelvora.windows");
        crash();
    }
    return 3;
}
