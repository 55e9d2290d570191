// kit-tool run: the kit's runner. It makes a work folder, asks the system what it must
// change for the tests (and records each change in the run's journal first), runs every
// test program in a job of its own, runs the smoke when asked, puts every change back,
// prints the totals and writes the results zip.

#include "changes.hpp"
#include "run_options.hpp"

#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>

namespace kelvora::kit {

std::optional<std::wstring> userSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t* text = nullptr;
    const bool ok =
        GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
    CloseHandle(token);
    if (!ok) return std::nullopt;
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

namespace {

const wchar_t* const chromeKey =
    L"Software\\Google\\Chrome\\NativeMessagingHosts\\vn.kelvora.windows";
const wchar_t* const edgeKey =
    L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\vn.kelvora.windows";
// Where Wine keeps a prefix's choice of a DLL file or its own built-in copy.
const wchar_t* const overridesKey = L"Software\\Wine\\DllOverrides";
// One run at a time on this computer: the second would save the first one's changes as
// the user's own state.
const wchar_t* const lockName = L"Local\\kelvora-tests-runner";
const wchar_t* const smokeProgram = L"real_tools_tests.exe";
constexpr DWORD probeMs = 60 * 1000;
// Someone to read the last lines: at most an hour, then the window closes all the same.
constexpr DWORD holdMs = 60 * 60 * 1000;

const char* const usage =
    "usage: run-tests.cmd [--real-tools] [--time-limit SECONDS] [PROGRAM.exe ...]\r\n"
    "       run-tests.cmd --restore FOLDER\r\n"
    "Runs every tests\\*_tests.exe of this kit (or the programs named), each for at most\r\n"
    "SECONDS (default 1800). --real-tools adds the smoke run against the real reg.exe\r\n"
    "and Task Scheduler. --restore puts back what an unfinished run changed (FOLDER is its\r\n"
    "work folder, %TEMP%\\kelvora-tests-<random>).\r\n";

// Set by Ctrl+C, Ctrl+Break or the console window closing; `finished` once everything is
// put back, which a closing window must wait for.
HANDLE interruptEvent = nullptr;
HANDLE finishedEvent = nullptr;
volatile LONG interruptKind = -1;

BOOL WINAPI onControl(DWORD type) {
    InterlockedExchange(&interruptKind, static_cast<LONG>(type));
    SetEvent(interruptEvent);
    // The process is ended when this returns (Windows waits 5 s for it at most).
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(finishedEvent, 4500);
    return TRUE;
}

bool interrupted() {
    return WaitForSingleObject(interruptEvent, 0) == WAIT_OBJECT_0;
}

std::wstring env(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    return n == 0 || n >= value.size() ? std::wstring() : value.substr(0, n);
}

// A variable set for the span of one step, then as it was.
class Setting {
public:
    Setting(const wchar_t* name, const std::wstring& value)
        : name_(name), had_(GetEnvironmentVariableW(name, nullptr, 0) > 0), old_(env(name)) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
    ~Setting() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    bool had_;
    std::wstring old_;
};

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring ownFolder() {
    std::wstring path(32767, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring ownPath() {
    return ownFolder() + L"\\kit-tool.exe";
}

std::vector<std::wstring> namesIn(const std::wstring& pattern, bool folders) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        const std::wstring name = found.cFileName;
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (name != L"." && name != L".." && folder == folders) out.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::ranges::sort(
        out, [](const std::wstring& a, const std::wstring& b) { return lower(a) < lower(b); });
    return out;
}

bool copyTree(const std::wstring& from, const std::wstring& to) {
    if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    for (const auto& name : namesIn(from + L"\\*", false))
        if (!CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE))
            return false;
    for (const auto& name : namesIn(from + L"\\*", true))
        if (!copyTree(from + L"\\" + name, to + L"\\" + name)) return false;
    return true;
}

std::optional<std::wstring> randomName() {
    std::wstring out;
    for (int i = 0; i < 3; ++i) {
        unsigned int r = 0;
        if (rand_s(&r) != 0) return std::nullopt;
        static constexpr wchar_t digits[] = L"0123456789abcdef";
        for (int d = 0; d < 4; ++d) out += digits[(r >> (4 * d)) & 0xF];
    }
    return out;
}

// Started by a double-click, the window would close before anyone read the last lines.
// Explorer starts a .cmd file as "cmd.exe /c "...run-tests.cmd" ", on a console of its
// own, whether that is conhost or Windows Terminal; run-tests.cmd passes that command line
// on, without its quotes. A prompt's own cmd.exe has no /c. Input from a pipe, a file or
// NUL, or CI (which always sets CI), has no one to press a key. (A "cmd /c run-tests.cmd"
// typed at a prompt holds too, and asks for one key more.)
bool startedByDoubleClick(const std::wstring& startedBy) {
    if (GetEnvironmentVariableW(L"CI", nullptr, 0) > 0) return false;
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return false;
    return lower(L" " + startedBy + L" ").find(L" /c ") != std::wstring::npos;
}

void holdWindow() {
    say("Press a key to close this window.\r\n");
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    const ULONGLONG end = GetTickCount64() + holdMs;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        if (WaitForSingleObject(input, static_cast<DWORD>(end - now)) != WAIT_OBJECT_0) return;
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got)) return;
        if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

struct Run {
    RunOptions options;
    std::wstring kit, work, console, copy, random;
    std::optional<Journal> journal;
    std::vector<int> standIn; // the journal's entries of the stand-in schtasks.exe
    std::vector<int> givenUp; // entries whose put-back failed once already in this run
    std::wstring reports;     // the results folder, as the test programs are told it
    Outcome outcome;
    CaseCounts totals;
    bool ranAny = false;

    void line(const std::string& text) { say(text + "\r\n", console); }
    void stop(const std::string& text) {
        line(text);
        outcome.setUpFailed = true;
    }
    // A change made for the run; false (and the run stops) when it could not be made.
    bool changed(const std::optional<Failure>& failed) {
        if (!failed) return true;
        stop("Could not set up: " + failed->what + " (error " + std::to_string(failed->code) +
             "); no test was run.");
        return false;
    }
    std::wstring in(const wchar_t* name) const { return work + L"\\" + name; }
};

// Whether a path comes through the ANSI code page unchanged.
bool survivesAnsi(const std::wstring& path) {
    const int size = static_cast<int>(path.size());
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), size, nullptr, 0,
                                      nullptr, &lost);
    return n > 0 && !lost;
}

// The results folder as a GoogleTest program can be told it: it reads its arguments, and
// names its report file, in the ANSI code page. A folder whose name has letters outside
// it (C:\Users\Nguyễn Văn\...) is given by its short name, where the file system has one.
std::wstring folderForReports(Run& run) {
    const std::wstring results = run.in(L"results");
    if (survivesAnsi(results)) return results;
    std::wstring shortName(32767, L'\0');
    const DWORD n =
        GetShortPathNameW(results.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
    if (n > 0 && n < shortName.size() && survivesAnsi(shortName.substr(0, n)))
        return shortName.substr(0, n);
    run.line("The work folder's path has letters outside this system's code page, and no short "
             "name: the test programs cannot write their reports there, and each counts as 1 "
             "failed. Set TEMP to a folder such as C:\\Temp for the run.");
    return results;
}

// A program of the kit that did not start: Windows' refusal says what to do about it.
void blockedOrFailed(Run& run, const std::string& program, DWORD error) {
    if (error == errorBlockedByPolicy || error == ERROR_ACCESS_DENIED)
        run.line(program + ": blocked by Windows (error " + std::to_string(error) +
                 "). Unblock the zip (Properties, Unblock) before extracting it; with Smart App "
                 "Control on, unsigned programs cannot run (README.txt).");
    else
        run.line(program + ": could not start (error " + std::to_string(error) + ").");
}

// --- The probes -------------------------------------------------------------------------

// What SystemRoot a child gets when this process sets it, as the child reports it itself.
std::optional<std::wstring> childSystemRoot(Run& run, const std::wstring& root) {
    const std::wstring report = run.in(L"probe-env.txt");
    Ended ended;
    {
        const Setting systemRoot(L"SystemRoot", root);
        ended = runToFile(ownPath(), {"report-env", "SystemRoot", utf8(report)},
                          run.in(L"probe-env.log"), probeMs);
    }
    if (!ended.started) {
        blockedOrFailed(run, "runner\\kit-tool.exe", ended.error);
        return std::nullopt;
    }
    const std::string bytes = readWholeFile(report).value_or("");
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                        bytes.size() / sizeof(wchar_t));
}

// Whether System32's schtasks.exe is the stand-in: it logs its runs to KELVORA_SCHTASKS.
bool standInAnswers(Run& run, const wchar_t* folder) {
    const std::wstring log = run.in(folder);
    CreateDirectoryW(log.c_str(), nullptr);
    const Setting where(L"KELVORA_SCHTASKS", log);
    runToFile(systemTool(L"schtasks.exe"), {"/Query", "/TN", "kelvora-kit-probe"},
              log + L"\\output.txt", probeMs);
    return exists(log + L"\\log.txt");
}

// The tests reach the stand-in schtasks.exe through SystemRoot, which names a folder of
// their own with System32\schtasks.exe in it. A system that sets SystemRoot in every
// process itself (Wine does) gives a child its own value instead: there the stand-in
// goes into the system's System32 for the run. Windows passes the value on, so this copy,
// which would need an administrator, never happens there.
bool standInReachable(Run& run) {
    const std::wstring root = run.in(L"probe-root");
    CreateDirectoryW(root.c_str(), nullptr);
    const auto child = childSystemRoot(run, root);
    if (!child) {
        run.stop("The probe of SystemRoot did not run; no test was run.");
        return false;
    }
    const std::wstring& seen = *child;
    if (samePath(seen, root)) return true;
    const std::wstring system32 = systemTool(L"schtasks.exe");
    run.line("SystemRoot does not reach a child here (it gets " + utf8(seen) +
             "), so the stand-in schtasks.exe goes into " + utf8(system32) + " for the run.");
    int id = 0;
    if (!run.changed(replaceFile(*run.journal, system32, run.copy + L"\\doubles\\schtasks.exe",
                                 run.in(L"saved\\schtasks.exe"), &id)))
        return false;
    run.standIn.push_back(id);
    if (standInAnswers(run, L"probe-schtasks")) return true;
    // The file is there, but the system starts its own tool of that name.
    if (!run.changed(setValue(*run.journal, overridesKey, L"schtasks.exe", L"native", &id)))
        return false;
    run.standIn.push_back(id);
    if (standInAnswers(run, L"probe-schtasks-2")) return true;
    run.stop("The stand-in schtasks.exe in " + utf8(system32) +
             " is not what starts there; no test was run.");
    return false;
}

// The planting test's control, loading a planted version.dll from its own folder; the
// DLL leaves version.dll.loaded when it is what loaded.
bool plantedLoads(Run& run, const wchar_t* name) {
    const std::wstring folder = run.in(name);
    CreateDirectoryW(folder.c_str(), nullptr);
    CopyFileW((run.copy + L"\\doubles\\planted.dll").c_str(), (folder + L"\\version.dll").c_str(),
              FALSE);
    const std::wstring control = folder + L"\\planting-control.exe";
    CopyFileW((run.copy + L"\\doubles\\planting-control.exe").c_str(), control.c_str(), FALSE);
    const Ended ended =
        runToFile(control, {"version.dll"}, folder + L"\\output.txt", probeMs, {folder, nullptr});
    if (!ended.started) blockedOrFailed(run, "doubles\\planting-control.exe", ended.error);
    return exists(folder + L"\\version.dll.loaded");
}

// The planting test needs a system that loads a DLL file from the program's folder before
// its own copy of that name, as Windows does. Where the system prefers its built-in
// copies (Wine does), they are told to prefer the file for the run.
bool plantingReady(Run& run) {
    if (plantedLoads(run, L"probe-plant")) return true;
    for (const wchar_t* name : {L"uxtheme", L"imm32", L"cryptbase", L"bcrypt", L"version"})
        if (!run.changed(setValue(*run.journal, overridesKey, name, L"native,builtin")))
            return false;
    if (plantedLoads(run, L"probe-plant-2"))
        run.line("This system prefers its own libraries to planted ones; for the run it is told "
                 "to load the planted files, as Windows does.");
    else
        run.line("A planted version.dll does not load here even when preferred; the planting "
                 "test will fail.");
    return true;
}

// --- The programs -----------------------------------------------------------------------

ProgramRun runOne(Run& run, const std::wstring& name) {
    const std::wstring stem = name.substr(0, name.find_last_of(L'.'));
    const std::wstring folder = run.in(L"cwd") + L"\\" + stem;
    CreateDirectoryW(folder.c_str(), nullptr);
    ProgramRun r = runTestProgram(
        name, run.copy + L"\\tests\\" + name,
        {run.in(L"results") + L"\\" + stem + L".xml", run.reports + L"\\" + stem + L".xml"},
        run.in(L"results") + L"\\" + stem + L".log", run.options.timeLimitSeconds,
        {folder, interruptEvent});
    run.line(r.line);
    run.ranAny = true;
    run.totals.passed += r.counts.passed;
    run.totals.failed += r.counts.failed;
    run.totals.skipped += r.counts.skipped;
    if (r.blocked) run.outcome.setUpFailed = true;
    if (r.interrupted) run.outcome.interrupted = true;
    return r;
}

void runPrograms(Run& run) {
    std::vector<std::wstring> names;
    for (const auto& p : run.options.programs) names.push_back(wide(p));
    if (names.empty())
        for (const auto& n : namesIn(run.copy + L"\\tests\\*_tests.exe", false))
            if (!samePath(n, smokeProgram)) names.push_back(n);
    for (const auto& name : names) {
        if (interrupted()) return;
        runOne(run, name);
    }
}

// The smoke program itself. It writes the user's own keys and task, so it runs only when
// told (KELVORA_REAL_TOOLS=1) that they have been saved.
ProgramRun startSmoke(Run& run) {
    const Setting told(L"KELVORA_REAL_TOOLS", L"1");
    return runOne(run, smokeProgram);
}

bool madeForTheSmoke(const Entry& e) {
    return e.kind == Change::Task || e.kind == Change::Folder;
}

// A wake that Task Scheduler starts reads its configuration from the user's own agent
// folder, so the smoke's wake cases lend theirs there, only where the user has none. The
// folder goes in the journal first, so that it goes again however the run ends.
bool lendUsersAgentFolder(Run& run) {
    wchar_t* local = nullptr;
    std::wstring folder;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) == S_OK)
        folder = std::wstring(local) + L"\\Kelvora\\Windows";
    CoTaskMemFree(local);
    // Without one, the wake cases skip and say why.
    if (folder.empty()) return true;
    bool recorded = false;
    if (!run.changed(lendFolder(*run.journal, folder, recorded))) return false;
    run.line(recorded ? "Saved: there is no folder " + utf8(folder) +
                            "; the smoke may lend it a configuration, and it is deleted after "
                            "the run."
                      : "Your agent folder " + utf8(folder) +
                            " exists: the smoke leaves it alone, and its wake cases skip.");
    return true;
}

// The smoke run against the real reg.exe and Task Scheduler, with the user's own task
// saved first and put back after, and the user's agent folder as it was.
void smokeWithSavedTask(Run& run) {
    const std::string smoke = utf8(smokeProgram);
    run.line("");
    // Without a Task Scheduler behind it, a query for a task that cannot exist succeeds
    // (Wine's schtasks.exe only notes that it cannot query).
    const Ended probe = runToFile(systemTool(L"schtasks.exe"),
                                  {"/Query", "/TN", "Kelvora-kit-probe-" + utf8(run.random)},
                                  run.in(L"probe-scheduler.txt"), probeMs);
    if (!probe.started || probe.stopped) {
        run.stop(smoke + ": not run: schtasks /Query " +
                 (probe.stopped
                      ? "gave no answer within 60 s"
                      : "could not be started (error " + std::to_string(probe.error) + ")"));
        return;
    }
    if (probe.exitCode == 0) {
        run.outcome.smokeRanNoCase = true;
        run.line(smoke + ": skipped: schtasks.exe answered a query for a task that does not "
                         "exist, so there is no real Task Scheduler here. Not counted as passed.");
        return;
    }
    const auto sid = userSid();
    if (!sid) {
        run.stop(smoke + ": not run: the user's SID was not found.");
        return;
    }
    const std::wstring task = L"Kelvora-AutoSync-" + *sid;
    const TaskQuery saved = queryTask(task, probeMs / 1000, run.in(L"task-query.txt"));
    if (saved.kind == TaskQuery::Failed) {
        run.stop(smoke + ": not run: your own task " + utf8(task) +
                 " could not be saved first, so nothing was changed: " + saved.why);
        return;
    }
    if (!run.changed(saveUserTask(*run.journal, task, saved, run.in(L"saved\\user-task.xml"))))
        return;
    run.line(saved.kind == TaskQuery::Saved
                 ? "Saved: your task " + utf8(task) + ", to " +
                       utf8(run.in(L"saved\\user-task.xml"))
                 : "Saved: there is no task " + utf8(task) + "; it is deleted after the run.");
    if (!lendUsersAgentFolder(run)) return;
    if (interrupted()) return;
    const ProgramRun r = startSmoke(run);
    if (!r.interrupted && r.counts.passed + r.counts.failed == 0) {
        run.outcome.smokeRanNoCase = true;
        run.line(smoke + ": every case skipped, so the smoke ran no case. Not counted as passed.");
    }
    const bool back = putBack(
        *run.journal, [&](const std::string& l) { run.line(l); }, madeForTheSmoke);
    if (!back) {
        run.outcome.putBackFailed = true;
        for (const Entry& e : pendingEntries(run.journal->entries()))
            if (madeForTheSmoke(e)) run.givenUp.push_back(e.id);
    }
}

// --- Before and after -------------------------------------------------------------------

// Every earlier run under this TEMP whose journal still holds a change not put back.
std::vector<std::pair<std::wstring, std::vector<std::string>>>
unfinishedRuns(const std::wstring& temp) {
    std::vector<std::pair<std::wstring, std::vector<std::string>>> out;
    for (const auto& name : namesIn(temp + L"\\kelvora-tests-*", true)) {
        const std::wstring folder = temp + L"\\" + name;
        if (!exists(folder + L"\\journal.txt")) continue;
        const auto journal = Journal::open(folder + L"\\journal.txt");
        std::vector<std::string> what;
        if (!journal)
            what.push_back("its journal cannot be read");
        else
            for (const Entry& e : pendingEntries(journal->entries())) what.push_back(describe(e));
        if (!what.empty()) out.emplace_back(folder, std::move(what));
    }
    return out;
}

void saySummary(Run& run) {
    run.line("");
    if (run.outcome.interrupted)
        run.line(std::string("The run was interrupted (") +
                 (interruptKind == CTRL_C_EVENT       ? "Ctrl+C"
                  : interruptKind == CTRL_BREAK_EVENT ? "Ctrl+Break"
                                                      : "the window was closed") +
                 "): what had not run yet did not run" +
                 (run.outcome.putBackFailed ? "; not everything could be put back (above)."
                                            : "; everything it changed is put back."));
    if (run.ranAny)
        run.line(std::to_string(run.totals.passed) + " passed, " +
                 std::to_string(run.totals.failed) + " failed, " +
                 std::to_string(run.totals.skipped) + " skipped");
    else if (!run.outcome.setUpFailed && !run.outcome.interrupted)
        run.stop("No test program ran.");
    run.outcome.failed = run.totals.failed;
}

void writeResults(Run& run) {
    const std::wstring zip = run.in(L"kelvora-test-results.zip");
    if (zipInto(zip, run.in(L"results"))) {
        say("Results to send back: \"" + utf8(zip) + "\"\r\n");
    } else {
        say("The results zip could not be written; the results are in \"" +
            utf8(run.in(L"results")) + "\".\r\n");
        run.outcome.setUpFailed = true;
    }
}

bool makeWork(Run& run, const std::wstring& temp) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto random = randomName();
        if (!random) return false;
        const std::wstring work = temp + L"\\kelvora-tests-" + *random;
        if (!CreateDirectoryW(work.c_str(), nullptr)) continue;
        run.work = work;
        run.random = *random;
        for (const wchar_t* sub : {L"results", L"saved", L"temp", L"cwd"})
            if (!CreateDirectoryW(run.in(sub).c_str(), nullptr)) return false;
        run.console = run.in(L"results\\console.txt");
        run.copy = run.in(L"kit");
        return true;
    }
    return false;
}

void setUpAndRun(Run& run) {
    run.line("Kelvora Windows tests");
    if (const auto kitText = readWholeFile(run.kit + L"\\KIT.txt"))
        for (std::size_t at = 0; at < kitText->size();) {
            std::size_t end = kitText->find('\n', at);
            if (end == std::string::npos) end = kitText->size();
            std::string l = kitText->substr(at, end - at);
            if (l.ends_with('\r')) l.pop_back();
            run.line(l);
            at = end + 1;
        }
    run.line("Work folder: " + utf8(run.work));
    run.reports = folderForReports(run);
    run.journal = Journal::open(run.in(L"journal.txt"));
    if (!run.journal) return run.stop("Could not write the journal in " + utf8(run.work) + ".");
    // The kit runs from a copy here, so that a read-only or synced folder cannot change
    // what the tests see.
    if (!copyTree(run.kit, run.copy))
        return run.stop("Could not copy the kit to " + utf8(run.copy) + " (error " +
                        std::to_string(GetLastError()) + ").");
    // The user's native-messaging keys, which the registry tests write.
    for (const wchar_t* key : {chromeKey, edgeKey}) {
        if (!run.changed(saveKey(*run.journal, key))) return;
        const Entry& e = run.journal->entries().back();
        run.line(e.existed
                     ? "Saved: HKCU\\" + e.where + ", in " + utf8(run.journal->path())
                     : "Saved: HKCU\\" + e.where + " does not exist; it is deleted after the run.");
    }
    if (interrupted() || !standInReachable(run)) return;
    if (interrupted() || !plantingReady(run)) return;
    {
        const std::wstring temp = run.in(L"temp");
        const Setting tempVariable(L"TEMP", temp), tmpVariable(L"TMP", temp);
        runPrograms(run);
        // The stand-in goes before the smoke, which needs the system's own tool.
        if (!putBack(
                *run.journal, [&](const std::string& l) { run.line(l); },
                [&](const Entry& e) {
                    return std::ranges::find(run.standIn, e.id) != run.standIn.end();
                }))
            run.outcome.putBackFailed = true;
        if (run.options.realTools && !interrupted()) smokeWithSavedTask(run);
    }
}

int restoreRun(const std::wstring& folder) {
    const std::wstring path = folder + L"\\journal.txt";
    if (!exists(path)) {
        say(utf8(folder) + " holds no journal of a run of this kit: nothing to put back.\r\n");
        return 2;
    }
    auto journal = Journal::open(path);
    if (!journal) {
        say("The journal " + utf8(path) +
            " cannot be read; README.txt says how to put back by "
            "hand.\r\n");
        return 2;
    }
    const std::wstring console = folder + L"\\results\\console.txt";
    const auto line = [&](const std::string& l) { say(l + "\r\n", console); };
    if (pendingEntries(journal->entries()).empty()) {
        line("Nothing left to put back from " + utf8(folder) + ".");
        return 0;
    }
    line("");
    line("Putting back what the run in " + utf8(folder) + " changed:");
    return putBack(*journal, line) ? 0 : 2;
}

int runOrRestore(Run& run) {
    const std::wstring kit = run.kit;
    for (const wchar_t* part : {L"\\runner\\kit-tool.exe", L"\\Kelvora-Windows.exe", L"\\tests",
                                L"\\doubles\\schtasks.exe"})
        if (!exists(kit + part)) {
            say("This is not a whole kit: \"" + utf8(kit) +
                "\" lacks runner\\kit-tool.exe, Kelvora-Windows.exe, tests\\ or doubles\\. "
                "Extract the whole kelvora-windows-tests.zip, then run run-tests.cmd from the "
                "extracted folder.\r\n");
            return 2;
        }
    const HANDLE lock = CreateMutexW(nullptr, FALSE, lockName);
    const DWORD got = lock != nullptr ? WaitForSingleObject(lock, 0) : WAIT_FAILED;
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        say("Another run of the kit is going on on this computer (it holds the lock " +
            utf8(lockName) +
            "); a second one would take its changes for your own state. Wait for it to end, "
            "then start again.\r\n");
        return 2;
    }
    if (run.options.restore) return restoreRun(wide(*run.options.restore));
    run.outcome.smokeAsked = run.options.realTools;

    const std::wstring temp = env(L"TEMP");
    const auto unfinished = unfinishedRuns(temp);
    if (!unfinished.empty()) {
        say("An earlier run did not finish, and what it changed is not back yet:\r\n");
        for (const auto& [folder, what] : unfinished) {
            say("    \"" + utf8(folder) + "\":\r\n");
            for (const auto& w : what) say("        " + w + "\r\n");
        }
        for (const auto& [folder, what] : unfinished)
            say("Put it back first:  run-tests.cmd --restore \"" + utf8(folder) + "\"\r\n");
        return 2;
    }
    if (!makeWork(run, temp)) {
        say("Could not make a work folder under \"" + utf8(temp) + "\" (error " +
            std::to_string(GetLastError()) + ").\r\n");
        return 2;
    }
    setUpAndRun(run);
    if (run.journal && !putBack(
                           *run.journal, [&](const std::string& l) { run.line(l); },
                           [&](const Entry& e) {
                               return std::ranges::find(run.givenUp, e.id) == run.givenUp.end();
                           }))
        run.outcome.putBackFailed = true;
    if (interrupted()) run.outcome.interrupted = true;
    saySummary(run);
    writeResults(run);
    return exitCode(run.outcome);
}

} // namespace

int runKit(const Args& args) {
    std::vector<std::string> arguments;
    for (const auto& a : args) arguments.push_back(utf8(a));
    const std::wstring startedBy = env(L"KELVORA_KIT_STARTED_BY");
    SetEnvironmentVariableW(L"KELVORA_KIT_STARTED_BY", nullptr);
    // Only the runner tells the smoke that the user's state is saved.
    SetEnvironmentVariableW(L"KELVORA_REAL_TOOLS", nullptr);
    interruptEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    finishedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onControl, TRUE);

    int code = 2;
    const auto parsed = parseRunOptions(arguments);
    if (const auto* why = std::get_if<std::string>(&parsed)) {
        say("run-tests.cmd: " + *why + "; nothing was run.\r\n" + usage);
    } else if (std::get<RunOptions>(parsed).help) {
        say(usage);
    } else {
        Run run;
        run.options = std::get<RunOptions>(parsed);
        const std::wstring runner = ownFolder();
        run.kit = runner.substr(0, runner.find_last_of(L'\\'));
        code = runOrRestore(run);
    }
    SetEvent(finishedEvent);
    if (interruptKind < 0 && startedByDoubleClick(startedBy)) holdWindow();
    return code;
}

} // namespace kelvora::kit
