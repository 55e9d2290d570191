#include "support/capabilities.hpp"

#include "core/replace_steps.hpp"
#include "support/priority.hpp"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <vector>

namespace kelvora::test {

namespace {

// FileRenameInfoEx, which the headers name only for builds that require Windows from
// replacing::posixRenameFirstBuild.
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

// A child of this very program, started suspended so that it never runs, with the class
// flag given; what `look` reads of it, before it is ended.
template <class Look>
auto ofSuspendedChild(DWORD flags, Look look) -> decltype(look(HANDLE{})) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"probe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, flags | CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &child))
        return {};
    const auto seen = look(child.hProcess);
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 10000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return seen;
}

DWORD classOf(HANDLE process) {
    return GetPriorityClass(process);
}

} // namespace

PriorityInheritance priorityInheritance() {
    PriorityInheritance found;
    const HANDLE self = GetCurrentProcess();
    found.classRequested =
        ofSuspendedChild(BELOW_NORMAL_PRIORITY_CLASS, classOf) == BELOW_NORMAL_PRIORITY_CLASS;
    const DWORD ownClass = GetPriorityClass(self);
    if (SetPriorityClass(self, BELOW_NORMAL_PRIORITY_CLASS)) {
        found.classInherited = ofSuspendedChild(0, classOf) == BELOW_NORMAL_PRIORITY_CLASS;
        SetPriorityClass(self, ownClass);
    }
    const auto ownIo = ioPriorityOf(self);
    found.ioSettable =
        ofSuspendedChild(0, [](HANDLE child) { return setIoPriority(child, ioPriorityLow); });
    if (ownIo && setIoPriority(self, ioPriorityLow)) {
        found.ioInherited = ofSuspendedChild(0, ioPriorityOf) == ioPriorityLow;
        setIoPriority(self, *ownIo);
    }
    const auto ownMemory = memoryPriorityOf(self);
    found.memorySettable = ofSuspendedChild(
        0, [](HANDLE child) { return setMemoryPriority(child, memoryPriorityLow); });
    if (ownMemory && setMemoryPriority(self, memoryPriorityLow)) {
        found.memoryInherited = ofSuspendedChild(0, memoryPriorityOf) == memoryPriorityLow;
        setMemoryPriority(self, *ownMemory);
    }
    return found;
}

void note(const PriorityInheritance& found) {
    const auto yes = [](bool b) { return b ? "yes" : "no"; };
    std::printf("[   NOTE   ] a child inherits a lowered class: %s; gets the class it is "
                "started with: %s; I/O priority settable: %s, inherited: %s; memory priority "
                "settable: %s, inherited: %s\n",
                yes(found.classInherited), yes(found.classRequested), yes(found.ioSettable),
                yes(found.ioInherited), yes(found.memorySettable), yes(found.memoryInherited));
}

Capability posixRenameOverAHeldFile(const std::string& folder) {
    static LONG counter = 0;
    const std::string base = folder + "\\capability-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(InterlockedIncrement(&counter));
    const std::string held = base + ".held", replacing = base + ".new";
    writeFile(held, "old");
    writeFile(replacing, "new");
    Capability found;
    {
        const HeldFile reader(held, shareAll);
        const DWORD error =
            reader.held() ? renameWithPosixSemantics(replacing, held) : GetLastError();
        found.available = error == ERROR_SUCCESS;
        found.error = error;
    }
    DeleteFileW(wide(replacing).c_str());
    DeleteFileW(wide(held).c_str());
    return found;
}

bool posixRenameDocumented(const std::string& folder) {
    wchar_t fileSystem[MAX_PATH + 1] = L"";
    DWORD flags = 0; // told in the note only: its POSIX flag has no documented first build
    const HANDLE handle = CreateFileW(wide(folder).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, fileSystem,
                                           MAX_PATH + 1))
            fileSystem[0] = L'\0';
        CloseHandle(handle);
    }
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto getVersion = reinterpret_cast<GetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!getVersion || getVersion(&version) < 0) version = {};
    const bool ntfs = std::wstring(fileSystem) == L"NTFS";
    const bool recent =
        version.dwMajorVersion > 10 ||
        (version.dwMajorVersion == 10 && version.dwBuildNumber >= replacing::posixRenameFirstBuild);
    std::printf("[   NOTE   ] %s: file system \"%s\" (flags 0x%08lx), Windows %lu.%lu build %lu: "
                "the rename with POSIX semantics is %sdocumented there\n",
                folder.c_str(), narrow(fileSystem).c_str(), flags, version.dwMajorVersion,
                version.dwMinorVersion, version.dwBuildNumber, ntfs && recent ? "" : "not ");
    return ntfs && recent;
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

} // namespace kelvora::test
