#pragma once
// What the Windows tests share: temporary folders, files, the environment, and starting
// programs (the agent, stand-ins) the way the browser or Task Scheduler would.

#include <map>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace kelvora::test {

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// The folder that holds the running test program.
std::string programDir();
// The built agent, found next to the test programs, or the copy that KELVORA_AGENT_EXE
// names; and a stand-in program, found next to the test programs.
std::string agentExe();
std::string standIn(const std::string& fileName);

// A new empty folder under the temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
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

// A file held open by "another program" (a reader, a scanner) until close() or the end.
class HeldFile {
public:
    HeldFile(const std::string& path, DWORD share, DWORD access = GENERIC_READ);
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { close(); }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void close();

private:
    HANDLE handle_;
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

// Changes to the environment a child gets: a value, or nullopt to leave the variable out.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct Launch {
    std::string program;
    // The whole command line, program included, exactly as given.
    std::string commandLine;
    EnvChanges env;
    std::string workingDir;           // empty: this process's
    std::optional<std::string> input; // with a value: standard input and output are pipes
    // When set (and input is not): the child's standard input, which the caller feeds;
    // standard output is a pipe as with input.
    HANDLE standardInput = nullptr;
    DWORD timeoutMs = 60000;
    // When set: after the child has ended, wait for this event (at most 30 s) before its
    // job, and so anything it started, is ended.
    HANDLE awaitAfterExit = nullptr;
};

struct Outcome {
    bool started = false;
    bool finished = false; // ended before the timeout (it is killed otherwise)
    DWORD exitCode = 0;
    std::string output; // standard output, when pipes were asked for
    // Processes that ran in the child's job: 1 means it started no other program.
    DWORD processes = 0;
    // Input bytes the child left unread in its standard input.
    DWORD unreadInput = 0;
    // Processes of the job still running when the child had ended.
    DWORD stillRunning = 0;
    bool awaited = false; // awaitAfterExit was signalled
};

// The current environment with the changes applied, as CreateProcessW takes it
// (CREATE_UNICODE_ENVIRONMENT).
std::wstring environmentBlock(const EnvChanges& changes);

// CreateProcessW, tried once more when it fails. Now and then a Wine start ends before the
// program runs (ERROR_INTERNAL_ERROR): the new process's heap came to lie over the page at
// 0x7ffe0000 that every Windows process maps (tests/wine/loader). The suite runs Wine with a
// fixed address layout, which prevents that; the second try is for systems that do not
// allow the fixed layout. A second failure is a real one. Only for the tests' own starts:
// the agent never starts anything twice, and a tool it could not start is its error.
bool createProcess(const std::string& program, std::wstring& commandLine, bool inheritHandles,
                   DWORD flags, void* environment, const std::wstring& workingDir,
                   STARTUPINFOW& startup, PROCESS_INFORMATION& child);

// Whether the process with this id has ended, or ends within ms.
bool processEnds(DWORD id, DWORD ms);

// Starts the program in a job of its own, writes the input (then closes it), reads the
// whole output and waits for the end.
Outcome run(const Launch& launch);

} // namespace kelvora::test
