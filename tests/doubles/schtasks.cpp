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
//   tasks\<name>   the tasks that exist, created by /Create and removed by /Delete; each
//                  holds the bytes of the task file it was created from (empty without /XML)
//   gate.txt       optional "<semaphore>\t<event>[\t<verb>]": each run of the verb (/Create
//                  when none is named) first releases the named semaphore once and then waits
//                  (at most 60 s) for the named event, before it reads its task file or
//                  changes anything, so that a test can act while Task Scheduler "runs"; an
//                  event never set fails the run
//   run-N          for a /Run, besides: command (the command line it started the task's
//                  program with) and started (that program's process id, 0 when it could
//                  not be started)
//   script.txt     optional lines "<first argument>\t<exit code>\t<stdout filler bytes>\t
//                  <stderr filler bytes>\t<text>[\t<behaviour>]"; the first line whose
//                  first field is the run's first argument, or its first two with a space
//                  between ("/Query /XML"), or "*", decides the answer
//                  instead of the defaults: /Create and /Delete succeed, /Query succeeds
//                  when the task exists, /Delete of a task that does not exist fails with
//                  exit code 1. The behaviour: "hang" never answers; "answer-hang" answers
//                  and then never ends; "child" starts a program that holds the output
//                  open and never ends, then answers; "child-hang" starts it and never
//                  answers. A tool that hangs is ended by whoever started it. The agent
//                  ended at the moment that matters: "end-parent-before" ends the program
//                  that started this run (found by its parent process id) and waits for it
//                  to be gone, then ends without changing anything; "end-parent-after"
//                  makes the run's change (the task created or deleted, by the exit code),
//                  then ends its parent the same way. Either adds "ended=<parent's id>" to
//                  run-N first. (The agent's job may end the stand-in with it; by then
//                  nothing more is to be done.) "once" answers the first run that the
//                  line matches, and no later one: the next line that matches does
//                  (the folder once-<line number> marks it used).
// /Run /TN <name> starts what Task Scheduler would start for a task that exists: the
// Command and Arguments of the document its latest /Create was given (created-N.xml), the
// Command's environment variables expanded and the path in double quotes when it holds a
// space, as Windows quotes a program path; in the task's WorkingDirectory, else the
// system folder. The program runs detached, with this tool's environment and in its job,
// if any (the real Task Scheduler gives it the user's own environment and a job of its
// own), and is not waited for. A task that does not exist fails with exit code 1.
// A /Create whose /XML file cannot be opened fails with exit code 1, script or not, as
// the real tool does. The file is opened sharing nothing, the strictest way the real tool
// might open it: a run fails while anyone else holds it. Runs may overlap; each has its own
// number all the same. Without KELVORA_SCHTASKS it fails, so that a test that forgot to
// set it sees it.

#include "text.hpp"

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>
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

// The text between <name> and </name> in a task document, its entities replaced.
std::wstring element(const std::wstring& document, const std::wstring& name) {
    const std::wstring open = L"<" + name + L">", close = L"</" + name + L">";
    const std::size_t start = document.find(open);
    if (start == std::wstring::npos) return L"";
    const std::size_t from = start + open.size();
    const std::size_t end = document.find(close, from);
    if (end == std::wstring::npos) return L"";
    std::wstring text = document.substr(from, end - from), out;
    const std::pair<const wchar_t*, wchar_t> entities[] = {
        {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}};
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : entities)
            if (text.compare(at, std::wcslen(entity), entity) == 0) {
                out += c;
                at += std::wcslen(entity);
                replaced = true;
                break;
            }
        if (!replaced) out += text[at++];
    }
    return out;
}

// The task document that the latest /Create of this task handed over, as text; empty when
// there is none.
std::wstring lastDocument(const std::wstring& dir, const std::string& task) {
    const std::string log = readAll(dir + L"\\log.txt");
    std::wstring document;
    std::size_t run = 0;
    for (std::size_t at = 0; at < log.size(); ++run) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const auto f = fields(log.substr(at, end - at));
        at = end + 1;
        bool named = false;
        for (std::size_t i = 0; i + 1 < f.size(); ++i)
            named = named || (f[i] == "/TN" && f[i + 1] == task);
        if (f.empty() || f[0] != "/Create" || !named) continue;
        const auto bytes = readFile(dir + L"\\created-" + std::to_wstring(run) + L".xml");
        if (!bytes) continue;
        // UTF-16 with its byte order mark, as the agent writes it; else UTF-8.
        if (bytes->size() >= 2 && bytes->starts_with("\xFF\xFE")) {
            document.assign((bytes->size() - 2) / 2, L'\0');
            std::memcpy(document.data(), bytes->data() + 2, document.size() * sizeof(wchar_t));
        } else {
            document = wide(*bytes);
        }
    }
    return document;
}

// /Run: the task's program started as Task Scheduler starts it; its command line and
// process id go into the run's record.
int runTask(const std::wstring& dir, const std::string& task, const std::wstring& marker,
            const std::wstring& record) {
    const std::string missing = "ERROR: The system cannot find the file specified.";
    if (GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES)
        return answer(1, 0, 0, missing);
    const std::wstring document = lastDocument(dir, task);
    std::wstring program = element(document, L"Command");
    if (program.empty()) return answer(1, 0, 0, "ERROR: The task has no program to run.");
    wchar_t expanded[32768];
    const DWORD n = ExpandEnvironmentStringsW(program.c_str(), expanded, 32768);
    if (n > 0 && n <= 32768) program = expanded;
    std::wstring line =
        program.find(L' ') == std::wstring::npos ? program : L"\"" + program + L"\"";
    const std::wstring arguments = element(document, L"Arguments");
    if (!arguments.empty()) line += L" " + arguments;
    std::wstring folder = element(document, L"WorkingDirectory");
    if (folder.empty()) {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        folder.assign(system, length < MAX_PATH ? length : 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::wstring commandLine = line;
    // No program name of its own: the system reads it from the command line, so that a
    // path with a space that is not quoted starts the wrong program, as it would there.
    const bool started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                       nullptr, folder.c_str(), &startup, &child);
    save(record,
         "command=" + utf8(line) + "\nstarted=" + std::to_string(started ? child.dwProcessId : 0) +
             "\n",
         OPEN_ALWAYS);
    if (!started) return answer(1, 0, 0, "ERROR: The task's program could not be started.");
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return answer(0, 0, 0, "SUCCESS: Attempted to run the scheduled task \"" + task + "\".");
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

// The id of the process that started this one, 0 when it cannot be found.
DWORD parentId() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !parent;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return parent;
}

// Ends the program that started this run, as a browser, a log-off or a power cut ends an
// agent between two of its steps, and returns once it is gone (at most 60 s).
void endParent(const std::wstring& record) {
    const DWORD parent = parentId();
    save(record, "ended=" + std::to_string(parent) + "\n", OPEN_ALWAYS);
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parent);
    if (!process) return;
    if (TerminateProcess(process, 1)) WaitForSingleObject(process, 60000);
    CloseHandle(process);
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
    {
        const auto gate = fields(readAll(dir + L"\\gate.txt"));
        if (gate.size() >= 2 && verb == (gate.size() > 2 ? gate[2] : "/Create")) {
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
    std::string taskDocument;
    if (verb == "/Create" && !xml.empty()) {
        // As the real tool does, a task file that cannot be read fails the run.
        const auto document = readFile(wide(xml), 0);
        if (!document) return answer(1, 0, 0, missing);
        taskDocument = *document;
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
    for (std::size_t at = 0, number = 1; at < script.size(); ++number) {
        std::size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        std::string entry = script.substr(at, end - at);
        at = end + 1;
        if (!entry.empty() && entry.back() == '\r') entry.pop_back();
        const auto f = fields(entry);
        const std::string verbAndMore = args.size() > 1 ? verb + " " + args[1] : verb;
        if (f.size() < 5 || (f[0] != verb && f[0] != verbAndMore && f[0] != "*")) continue;
        const std::string behaviour = f.size() > 5 ? f[5] : "";
        if (behaviour == "once" &&
            !CreateDirectoryW((dir + L"\\once-" + std::to_wstring(number)).c_str(), nullptr))
            continue;
        if (behaviour.starts_with("child")) {
            save(record, "child=" + std::to_string(startHolder()) + "\n", OPEN_ALWAYS);
            if (const HANDLE written = OpenEventW(EVENT_MODIFY_STATE, FALSE,
                                                  env(L"KELVORA_SCHTASKS_CHILD_EVENT").c_str())) {
                SetEvent(written);
                CloseHandle(written);
            }
        }
        if (behaviour.ends_with("hang") && behaviour != "answer-hang") Sleep(INFINITE);
        if (behaviour == "end-parent-before") {
            endParent(record);
            return 1;
        }
        const DWORD code = std::stoul(f[1]);
        if (verb == "/Create" && code == 0) save(marker, taskDocument, CREATE_ALWAYS);
        if (verb == "/Delete" && code == 0) DeleteFileW(marker.c_str());
        if (behaviour == "end-parent-after") endParent(record);
        const int exitCode = answer(code, std::stoul(f[2]), std::stoul(f[3]), f[4]);
        if (behaviour == "answer-hang") Sleep(INFINITE);
        return exitCode;
    }

    const bool exists = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (verb == "/Create") {
        save(marker, taskDocument, CREATE_ALWAYS);
        return answer(
            0, 0, 0, "SUCCESS: The scheduled task \"" + task + "\" has successfully been created.");
    }
    if (verb == "/Query") return exists ? answer(0, 0, 0, task) : answer(1, 0, 0, missing);
    if (verb == "/Run") return runTask(dir, task, marker, record);
    if (verb == "/Delete") {
        if (!exists) return answer(1, 0, 0, missing);
        DeleteFileW(marker.c_str());
        return answer(0, 0, 0,
                      "SUCCESS: The scheduled task \"" + task + "\" was successfully deleted.");
    }
    return answer(1, 0, 0, "ERROR: Invalid argument/option - '" + verb + "'.");
}
