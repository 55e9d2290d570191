#include "support/capabilities.hpp"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <vector>

namespace kelvora::test {

namespace {

// FileRenameInfoEx, which the headers name for Windows 10 1607 builds only.
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

DWORD renameWithPosixSemantics(const std::string& from, const std::string& to) {
    const HANDLE file = CreateFileW(wide(from).c_str(), DELETE | SYNCHRONIZE, shareAll, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    const std::wstring target = wide(to);
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t);
    std::vector<FILE_RENAME_INFO> buffer(size / sizeof(FILE_RENAME_INFO) + 1);
    FILE_RENAME_INFO& info = buffer.front();
    info.Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info.RootDirectory = nullptr;
    info.FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info.FileName, target.c_str(), nameBytes + sizeof(wchar_t));
    const DWORD error =
        SetFileInformationByHandle(file, fileRenameInfoEx, &info, static_cast<DWORD>(size))
            ? ERROR_SUCCESS
            : GetLastError();
    CloseHandle(file);
    return error;
}

} // namespace

Capability posixRenameOverAHeldFile(const std::string& folder) {
    static LONG counter = 0;
    const std::string base = folder + "\\capability-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(InterlockedIncrement(&counter));
    const std::string held = base + ".held", replacing = base + ".new";
    writeFile(held, "old");
    writeFile(replacing, "new");
    Capability found;
    {
        const StayingReader reader(held);
        const DWORD error =
            reader.open() ? renameWithPosixSemantics(replacing, held) : GetLastError();
        found.available = error == ERROR_SUCCESS;
        found.error = error;
    }
    DeleteFileW(wide(replacing).c_str());
    DeleteFileW(wide(held).c_str());
    return found;
}

std::vector<std::string> knownDlls() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t value[256], data[MAX_PATH];
        DWORD valueLength = 256, dataSize = sizeof data, type = 0;
        const LSTATUS status = RegEnumValueW(key, i, value, &valueLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_SZ || dataSize < sizeof(wchar_t)) continue;
        std::wstring name(data, dataSize / sizeof(wchar_t));
        while (!name.empty() && name.back() == L'\0') name.pop_back();
        for (auto& c : name) c = static_cast<wchar_t>(towlower(c));
        names.push_back(narrow(name));
    }
    RegCloseKey(key);
    return names;
}

void note(const std::string& what, const Capability& found) {
    std::printf("[   NOTE   ] %s: %s\n", what.c_str(),
                found.available
                    ? "available"
                    : ("not available (error " + std::to_string(found.error) + ")").c_str());
}

StayingReader::StayingReader(const std::string& path)
    : handle_(CreateFileW(wide(path).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, 0,
                          nullptr)) {}

StayingReader::~StayingReader() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

std::optional<std::string> StayingReader::read() const {
    LARGE_INTEGER start{};
    if (handle_ == INVALID_HANDLE_VALUE || !SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN))
        return std::nullopt;
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(handle_, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    return bytes;
}

} // namespace kelvora::test
