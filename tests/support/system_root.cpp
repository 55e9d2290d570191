#include "support/system_root.hpp"

#include "support/windows.hpp"

namespace kelvora::test {

std::string systemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    return narrow(std::wstring(folder, n < MAX_PATH ? n : 0));
}

const std::string& standInSystemRoot() {
    struct Root {
        TempDir dir;
        Root() {
            makeDirs(dir / "System32");
            copyFile(standIn("schtasks.exe"), dir / "System32\\schtasks.exe");
            copyFile(standIn("system-tool.exe"), dir / "System32\\reg.exe");
        }
    };
    static const Root root;
    return root.dir.path();
}

} // namespace kelvora::test
