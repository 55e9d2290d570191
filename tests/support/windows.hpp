#pragma once
// What the Windows tests share: temporary folders, files, the environment, and where the
// programs they start (the agent, stand-ins) are found.

#include "platform/handle.hpp"

#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace kelvora::test {

// The one owner of a handle, the agent's own.
using Handle = platform::Handle;

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// The folder that holds the running test program.
std::string programDir();
// The built agent, found next to the test programs, or the copy that KELVORA_AGENT_EXE
// names; and a stand-in program, found next to the test programs.
std::string agentExe();
std::string standIn(const std::string& fileName);

// A new empty folder under the temporary folder (or the folder given), removed with
// everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& under = "");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

bool exists(const std::string& path);
std::optional<std::string> readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// A file of that size that takes no disk space: the bytes start, then a hole to the end.
void writeSparseFile(const std::string& path, unsigned long long size,
                     const std::string& start = "");
void makeDirs(const std::string& path);
void copyFile(const std::string& from, const std::string& to);
void removeTree(const std::string& path);
// The names in a folder, "." and ".." left out.
std::vector<std::string> listDir(const std::string& path);
// Dates the file's last write that many seconds before now (after now when negative).
void setWrittenSecondsAgo(const std::string& path, long long seconds);

// A named manual-reset event, made unset, that a program the test starts can open by its
// name to say it is ready or to wait for its release.
class Event {
public:
    explicit Event(const std::string& name)
        : handle_(CreateEventW(nullptr, TRUE, FALSE, wide(name).c_str())) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { CloseHandle(handle_); }
    HANDLE get() const { return handle_; }
    void set() { SetEvent(handle_); }

private:
    HANDLE handle_;
};

// A file held open by "another program" (a reader, a scanner) until close() or the end.
class HeldFile {
public:
    HeldFile(const std::string& path, DWORD share, DWORD access = GENERIC_READ);
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { close(); }
    bool held() const { return static_cast<bool>(handle_); }
    void close() { handle_.reset(); }
    // The whole file from its start, as this handle sees it, whatever has become of the
    // name since (a reader that shares delete keeps the file it opened).
    std::optional<std::string> read() const;

private:
    Handle handle_;
};
// How the agent's own readFile opens a file.
inline constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Watches a folder from its construction on for new files, by the folder's change
// notifications, so that a file that comes and goes at once is seen all the same.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder);
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();
    // Waits until a file whose name starts with prefix and ends with suffix has been
    // created (or renamed to such a name) since the watch began; false after timeoutMs.
    bool awaitCreated(const std::string& prefix, const std::string& suffix,
                      DWORD timeoutMs = 60000) {
        return awaitName(prefix, suffix, timeoutMs).has_value();
    }
    // The same, giving the first such name.
    std::optional<std::string> awaitName(const std::string& prefix, const std::string& suffix,
                                         DWORD timeoutMs = 60000);

private:
    bool arm();
    HANDLE folder_;
    OVERLAPPED overlapped_{};
    alignas(DWORD) char buffer_[64 * 1024];
    std::vector<std::string> created_;
};

// Sets or (with nullopt) removes a variable in this process for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace kelvora::test
