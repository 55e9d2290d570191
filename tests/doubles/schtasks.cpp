// Stand-in for schtasks.exe, so that no test touches a real Task Scheduler.
//
// Everything lives in the folder named by KELVORA_SCHTASKS:
//   log.txt        one line per run: the arguments, separated by tabs
//   created-N.xml  for a /Create with /XML: the bytes of the task file (N counts runs)
//   deletable-N    for such a run: present when the task file could have been deleted
//                  (opened for deletion) while the tool ran; it is not deleted
//   run-N          for every run: how it was started, one "key=value" a line: pid (its
//                  process id), exe (its own path), cwd (its current folder), consoles (the
//                  processes on its console, 0 for none), window (1 when its console has a
//                  window), job (1 when it runs in a job) and child (the id of the program
//                  it started, for the script's child; the event named by
//                  KELVORA_SCHTASKS_CHILD_EVENT, if any, is set once it is written)
//   tasks\<name>   the tasks that exist, created by /Create and removed by /Delete
//   gate.txt       optional "<semaphore>\t<event>": each /Create first releases the named
//                  semaphore once and then waits (at most 60 s) for the named event, before
//                  it reads its task file, so that a test can act while Task Scheduler
//                  "runs"; an event never set fails the run
//   script.txt     optional lines "<first argument>\t<exit code>\t<stdout filler bytes>\t
//                  <stderr filler bytes>\t<text>[\t<behaviour>]"; the first line whose
//                  first field is the run's first argument, or its first two with a space
//                  between ("/Query /XML"), or "*", decides the answer
//                  instead of the defaults: /Create and /Delete succeed, /Query succeeds
//                  when the task exists, /Delete of a task that does not exist fails with
//                  exit code 1. The behaviour: "hang" never answers; "answer-hang" answers
//                  and then never ends; "child" starts a program that holds the output
//                  open and never ends, then answers; "child-hang" starts it and never
//                  answers. A tool that hangs is ended by whoever started it.
// A /Create whose /XML file cannot be opened fails with exit code 1, script or not, as
// the real tool does. The file is opened sharing nothing, the strictest way the real tool
// might open it: a run fails while anyone else holds it. Runs may overlap; each has its own
// number all the same. Without KELVORA_SCHTASKS it fails, so that a test that forgot to
// set it sees it.

#include "text.hpp"

#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kelvora::stand_in;

// The whole file; nothing when it cannot be opened with that sharing.
std::optional<std::string> readFile(const std::wstring& path,
                                    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
    const HANDLE f =
        CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(f);
    return bytes;
}

std::string readAll(const std::wstring& path) {
    return readFile(path).value_or("");
}

void writeAll(HANDLE h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                       nullptr))
            return;
        done += written;
    }
}

void save(const std::wstring& path, const std::string& bytes, DWORD disposition) {
    const HANDLE f =
        CreateFileW(path.c_str(), disposition == OPEN_ALWAYS ? FILE_APPEND_DATA : GENERIC_WRITE,
                    FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    writeAll(f, bytes);
    CloseHandle(f);
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) return out;
        at = tab + 1;
    }
}

int answer(DWORD exitCode, std::size_t outFill, std::size_t errFill, const std::string& text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    writeAll(out, std::string(outFill, 'o'));
    writeAll(err, std::string(errFill, 'e'));
    writeAll(exitCode == 0 ? out : err, text + "\r\n");
    return static_cast<int>(exitCode);
}

} // namespace

// A program the stand-in leaves behind: it inherits the output and holds it open.
DWORD startHolder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --hold";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child))
        return 0;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return child.dwProcessId;
}

// Whether this process runs in a job.
bool inJob() {
    BOOL in = FALSE;
    return IsProcessInJob(GetCurrentProcess(), nullptr, &in) && in;
}

// How the run was started, as the agent set it up.
std::string startedAs() {
    wchar_t cwd[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    DWORD processes[8];
    const DWORD consoles = GetConsoleProcessList(processes, 8);
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return "pid=" + std::to_string(GetCurrentProcessId()) +
           "\nexe=" + utf8(std::wstring(self, length < MAX_PATH ? length : 0)) +
           "\ncwd=" + utf8(std::wstring(cwd, n < MAX_PATH ? n : 0)) +
           "\nconsoles=" + std::to_string(consoles) +
           "\nwindow=" + (GetConsoleWindow() ? "1" : "0") + "\njob=" + (inJob() ? "1" : "0") + "\n";
}

int wmain() {
    if (std::wstring(GetCommandLineW()).ends_with(L" --hold")) Sleep(INFINITE);
    const std::wstring dir = env(L"KELVORA_SCHTASKS");
    if (dir.empty()) return answer(1, 0, 0, "ERROR: KELVORA_SCHTASKS is not set.");

    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(utf8(argv[i]));
    LocalFree(argv);

    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) line += (i ? "\t" : "") + args[i];
    const std::wstring log = dir + L"\\log.txt";
    // One run at a time counts the runs before it and adds its line.
    std::wstring lockName = L"kelvora-schtasks-" + dir;
    for (auto& c : lockName)
        if (c == L'\\') c = L'/';
    const HANDLE lock = CreateMutexW(nullptr, FALSE, lockName.c_str());
    const bool locked = lock && WaitForSingleObject(lock, 60000) != WAIT_TIMEOUT;
    std::string previous = readAll(log);
    std::size_t run = 0;
    for (char c : previous) run += c == '\n';
    save(log, line + "\n", OPEN_ALWAYS);
    const std::wstring record = dir + L"\\run-" + std::to_wstring(run);
    save(record, startedAs(), CREATE_ALWAYS);
    if (locked) ReleaseMutex(lock);
    if (lock) CloseHandle(lock);

    const std::string verb = args.empty() ? "" : args[0];
    std::string task, xml;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "/TN") task = args[i + 1];
        if (args[i] == "/XML") xml = args[i + 1];
    }
    const std::string missing = "ERROR: The system cannot find the file specified.";
    if (verb == "/Create") {
        const auto gate = fields(readAll(dir + L"\\gate.txt"));
        if (gate.size() == 2) {
            const HANDLE arrived =
                OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, wide(gate[0]).c_str());
            const HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, wide(gate[1]).c_str());
            if (arrived) ReleaseSemaphore(arrived, 1, nullptr);
            const bool opened = go && WaitForSingleObject(go, 60000) == WAIT_OBJECT_0;
            if (arrived) CloseHandle(arrived);
            if (go) CloseHandle(go);
            if (!opened) return answer(1, 0, 0, "ERROR: the gate was never opened.");
        }
    }
    if (verb == "/Create" && !xml.empty()) {
        // As the real tool does, a task file that cannot be read fails the run.
        const auto document = readFile(wide(xml), 0);
        if (!document) return answer(1, 0, 0, missing);
        save(dir + L"\\created-" + std::to_wstring(run) + L".xml", *document, CREATE_ALWAYS);
        // Opened for deletion, and closed again without deleting it: this fails while the
        // file is held open without delete sharing.
        const HANDLE probe = CreateFileW(wide(xml).c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            save(dir + L"\\deletable-" + std::to_wstring(run), "", CREATE_ALWAYS);
        }
    }

    CreateDirectoryW((dir + L"\\tasks").c_str(), nullptr);
    const std::wstring marker = dir + L"\\tasks\\" + wide(task);
    const std::string script = readAll(dir + L"\\script.txt");
    for (std::size_t at = 0; at < script.size();) {
        std::size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        std::string entry = script.substr(at, end - at);
        at = end + 1;
        if (!entry.empty() && entry.back() == '\r') entry.pop_back();
        const auto f = fields(entry);
        const std::string verbAndMore = args.size() > 1 ? verb + " " + args[1] : verb;
        if (f.size() < 5 || (f[0] != verb && f[0] != verbAndMore && f[0] != "*")) continue;
        const std::string behaviour = f.size() > 5 ? f[5] : "";
        if (behaviour.starts_with("child")) {
            save(record, "child=" + std::to_string(startHolder()) + "\n", OPEN_ALWAYS);
            if (const HANDLE written = OpenEventW(EVENT_MODIFY_STATE, FALSE,
                                                  env(L"KELVORA_SCHTASKS_CHILD_EVENT").c_str())) {
                SetEvent(written);
                CloseHandle(written);
            }
        }
        if (behaviour.ends_with("hang") && behaviour != "answer-hang") Sleep(INFINITE);
        const DWORD code = std::stoul(f[1]);
        if (verb == "/Create" && code == 0) save(marker, "", CREATE_ALWAYS);
        if (verb == "/Delete" && code == 0) DeleteFileW(marker.c_str());
        const int exitCode = answer(code, std::stoul(f[2]), std::stoul(f[3]), f[4]);
        if (behaviour == "answer-hang") Sleep(INFINITE);
        return exitCode;
    }

    const bool exists = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (verb == "/Create") {
        save(marker, "", CREATE_ALWAYS);
        return answer(
            0, 0, 0, "SUCCESS: The scheduled task \"" + task + "\" has successfully been created.");
    }
    if (verb == "/Query") return exists ? answer(0, 0, 0, task) : answer(1, 0, 0, missing);
    if (verb == "/Delete") {
        if (!exists) return answer(1, 0, 0, missing);
        DeleteFileW(marker.c_str());
        return answer(0, 0, 0,
                      "SUCCESS: The scheduled task \"" + task + "\" was successfully deleted.");
    }
    return answer(1, 0, 0, "ERROR: Invalid argument/option - '" + verb + "'.");
}
