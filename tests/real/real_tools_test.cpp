// The built agent against the real reg.exe and the real Task Scheduler, driven as the user
// and the browser drive it: installed through its window for a stand-in Chrome profile
// (with LOCALAPPDATA in a folder of the test whose path has a space and Vietnamese
// letters), turned on and off through host requests, woken by Task Scheduler itself
// (schtasks /Run, and once by the task's own trigger) against the stand-in browser, and
// removed through its window again. The registered task is read back with schtasks.exe
// and compared by meaning with the document the agent wrote (task_meaning.hpp).
//
// Task Scheduler starts the task's program with the user's own environment, so a wake it
// starts reads its configuration from the user's own agent folder, whatever LOCALAPPDATA
// the test gave the install. A wake case lends the case's configuration there only where
// the user has no agent folder, and takes the folder away again at its end; where the
// user has one, the case is skipped and says so. The kit's runner records that folder in
// its journal before this program starts, so it goes again however a case ends. The
// stand-in browser, started with that environment too, reads the test's settings from a
// file beside it. What it recorded (its command line, priorities and job) is kept beside
// the JUnit report, which the kit's results zip carries, and printed into the program's
// log.
//
// It writes the current user's two native-messaging keys and the user's one Kelvora
// task. It runs only when KELVORA_REAL_TOOLS=1 says that whoever started it (the kit's
// run-tests.cmd --real-tools) has saved the user's own keys and task first and puts them
// back after. Where Task Scheduler is not real (Wine's schtasks.exe, or the tests'
// stand-in in the system folder), every case is skipped with the reason.

#include "core/config_schema.hpp"
#include "core/framing.hpp"
#include "core/messages.hpp"
#include "core/task_xml.hpp"
#include "support/account.hpp"
#include "support/agent_home.hpp"
#include "support/frame.hpp"
#include "support/record.hpp"
#include "support/stand_ins.hpp"
#include "support/system_root.hpp"
#include "task_meaning.hpp"

#include <gtest/gtest.h>

#include <sddl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kelvora {

// What the browser reads of the manifest that a key names.
struct ReadManifest {
    std::vector<std::string> AllowedOrigins;
    std::string Name;
    std::string Path;
    std::string Type;
};

template <>
struct json::Schema<ReadManifest> {
    static constexpr auto fields = std::tuple{
        json::field("allowed_origins", &ReadManifest::AllowedOrigins),
        json::field("name", &ReadManifest::Name), json::field("path", &ReadManifest::Path),
        json::field("type", &ReadManifest::Type)};
};

namespace test {
namespace {

// Chrome's extension IDs are 32 letters from a to p.
const std::string id = "kelokelokelokelokelokelokeloabcd";
const std::string origin = "chrome-extension://" + id + "/";
const std::vector<std::string> times = {"06:30:00", "18:45:00"};
const std::string on = R"({"action":"configure","enabled":true,"times":["06:30:00","18:45:00"]})";
const std::string off = R"({"action":"configure","enabled":false,"times":["06:30:00","18:45:00"]})";
const char* const keys[] = {R"(Software\Google\Chrome\NativeMessagingHosts\vn.kelvora.windows)",
                            R"(Software\Microsoft\Edge\NativeMessagingHosts\vn.kelvora.windows)"};

// A tool of the system folder, run for real; standard output only.
Outcome tool(const std::string& name, const std::vector<std::string>& args) {
    Launch launch;
    launch.program = systemFolder() + "\\" + name;
    launch.commandLine = "\"" + launch.program + "\"";
    for (const auto& a : args)
        launch.commandLine += a.find(' ') == std::string::npos ? " " + a : " \"" + a + "\"";
    launch.input = "";
    return run(launch);
}

struct Finding {
    bool real = false;
    std::string reason;
};

// Asked once, by the first case that runs.
const Finding& realTaskScheduler() {
    static const Finding found = []() -> Finding {
        const char* saved = std::getenv("KELVORA_REAL_TOOLS");
        if (!saved || std::string(saved) != "1")
            return {false, "started without KELVORA_REAL_TOOLS=1: run it through run-tests.cmd "
                           "--real-tools, which saves the user's own Kelvora keys and task "
                           "first and puts them back after"};
        const auto system = readFile(systemFolder() + "\\schtasks.exe");
        const auto standIn = readFile(test::standIn("schtasks.exe"));
        if (system && standIn && system == standIn)
            return {false, "no real Task Scheduler: the system folder's schtasks.exe is the "
                           "tests' stand-in"};
        const std::string missing = "Kelvora-probe-" + std::to_string(GetCurrentProcessId()) + "-" +
                                    std::to_string(GetTickCount64());
        const Outcome query = tool("schtasks.exe", {"/Query", "/TN", missing});
        if (!query.finished)
            return {false, "no real Task Scheduler: schtasks.exe /Query did not run to its end"};
        if (query.exitCode == 0)
            return {false, "no real Task Scheduler: schtasks.exe /Query /TN " + missing +
                               " reports success for a task that cannot exist"};
        const Outcome listing = tool("schtasks.exe", {"/Query", "/FO", "CSV", "/NH"});
        if (!listing.finished || listing.exitCode != 0 ||
            listing.output.find("\\Microsoft\\Windows\\") == std::string::npos)
            return {false, "no real Task Scheduler: schtasks.exe /Query lists none of Windows' "
                           "own tasks"};
        return {true, ""};
    }();
    return found;
}

// What a tool wrote, as UTF-8: UTF-16 when it wrote that, else UTF-8 when it is that, else
// the console's code page (schtasks.exe writes its XML so when its output is a pipe).
std::string toolText(const std::string& bytes) {
    std::wstring text;
    if (bytes.size() >= 2 && bytes.size() % 2 == 0 &&
        ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || bytes[1] == '\0')) {
        const std::size_t skip = bytes[0] == '\xFF' ? 2 : 0;
        text.resize((bytes.size() - skip) / 2);
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] =
                static_cast<wchar_t>(static_cast<unsigned char>(bytes[skip + 2 * i]) |
                                     static_cast<unsigned char>(bytes[skip + 2 * i + 1]) << 8);
        return narrow(text);
    }
    const int size = static_cast<int>(bytes.size());
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0) > 0)
        return bytes;
    const UINT page = GetConsoleOutputCP() ? GetConsoleOutputCP() : GetOEMCP();
    text.resize(
        static_cast<std::size_t>(MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0)));
    MultiByteToWideChar(page, 0, bytes.data(), size, text.data(), static_cast<int>(text.size()));
    return narrow(text);
}

// An account by its SID text, or by its name through the system's look-up.
std::string sidOf(const std::string& user) {
    if (user.starts_with("S-1-") || user.starts_with("s-1-")) return user;
    DWORD sidSize = 0, domainLength = 0;
    SID_NAME_USE use{};
    LookupAccountNameW(nullptr, wide(user).c_str(), nullptr, &sidSize, nullptr, &domainLength,
                       &use);
    std::vector<unsigned char> sid(sidSize);
    std::wstring domain(domainLength, L'\0');
    wchar_t* text = nullptr;
    if (sidSize == 0 ||
        !LookupAccountNameW(nullptr, wide(user).c_str(), sid.data(), &sidSize, domain.data(),
                            &domainLength, &use) ||
        !ConvertSidToStringSidW(sid.data(), &text))
        return "";
    const std::string out = narrow(text);
    LocalFree(text);
    return out;
}

bool sameUser(const std::string& a, const std::string& b) {
    const std::string x = sidOf(a), y = sidOf(b);
    return !x.empty() &&
           CompareStringOrdinal(wide(x).c_str(), -1, wide(y).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The key's default value, read with the registry API so that every character counts.
std::optional<std::string> defaultValue(const char* key) {
    wchar_t buffer[4096];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, wide(key).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return narrow(std::wstring(buffer, size / sizeof(wchar_t) - 1));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        at = end + 1;
    }
    return out;
}

// The user's own local application data folder, which the programs that Task Scheduler
// starts for the user are given; empty when the system does not say.
std::string usersLocalAppData() {
    wchar_t* path = nullptr;
    std::string out;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path) == S_OK) out = narrow(path);
    CoTaskMemFree(path);
    return out;
}

// Waits, at most timeoutMs, until no process runs the program at this path.
bool awaitNoneRunning(const std::string& program, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // The system names a process's program by its long path; a TEMP given in 8.3 names
    // would otherwise match nothing, and the wait would pass at once.
    wchar_t longPath[32768];
    const DWORD length = GetLongPathNameW(wide(program).c_str(), longPath, 32768);
    const std::wstring path =
        length > 0 && length < 32768 ? std::wstring(longPath, length) : wide(program);
    std::vector<HANDLE> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                           entry.th32ProcessID);
        if (!process) continue;
        wchar_t image[32768];
        DWORD size = 32768;
        if (QueryFullProcessImageNameW(process, 0, image, &size) &&
            CompareStringOrdinal(image, static_cast<int>(size), path.c_str(), -1, TRUE) ==
                CSTR_EQUAL)
            found.push_back(process);
        else
            CloseHandle(process);
    }
    CloseHandle(snapshot);
    bool ended = true;
    for (const HANDLE process : found) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        ended = WaitForSingleObject(process, left) == WAIT_OBJECT_0 && ended;
        CloseHandle(process);
    }
    return ended;
}

// "HH:MM:00" at least `ahead` from now, in UTC+07:00, the zone of the task document's
// times.
std::string clockInTaskZone(std::chrono::seconds ahead) {
    using namespace std::chrono;
    const auto at = ceil<minutes>(system_clock::now() + hours{7} + ahead);
    const hh_mm_ss clock{at - floor<days>(at)};
    char text[9];
    std::snprintf(text, sizeof text, "%02d:%02d:00", static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()));
    return text;
}

// The record the stand-in browser wrote, kept among the results: beside the JUnit report
// (the folder the kit's runner packs into its results zip), else in the working folder;
// and printed, so that the program's log holds it too.
void keepRecord(const std::string& caseName, const std::string& record) {
    std::string report = GTEST_FLAG_GET(output);
    if (report.starts_with("xml:")) report = report.substr(4);
    const std::size_t slash = report.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : report.substr(0, slash);
    writeFile(folder + "\\real_tools_tests." + caseName + ".browser.txt", record);
    std::printf("[  RECORD  ] the stand-in browser, %s:\n%s", caseName.c_str(), record.c_str());
}

std::string value(const std::string& record, const std::string& key) {
    const auto found = recordValues(record, key);
    return found.empty() ? "" : found.front();
}

class RealTools : public ::testing::Test {
protected:
    TempDir root;
    // As under C:\Users\<name>: the task's command holds a space and letters outside
    // every console code page.
    std::string local = root / "Nguyễn Văn Thử\\AppData\\Local";
    std::string programFiles = root / "Program Files";
    std::string programFilesX86 = root / "Program Files (x86)";
    std::string browser = programFiles + "\\Google\\Chrome\\Application\\chrome.exe";
    std::string agentDir = local + "\\" + std::string(relativeAgentFolder);
    std::string installed = agentDir + "\\Kelvora-Windows.exe";
    std::string manifest = agentDir + "\\native-host.json";
    std::string sid;
    std::string task;
    // The folder lent among the user's own (lend()), removed at the end of the case.
    std::string lent;
    std::string usersAgentDir;
    std::string events = "kelvora-real-" + std::to_string(GetCurrentProcessId()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, wide(events + "-ready").c_str());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, wide(events + "-release").c_str());
    std::string browserLog = root / "browser.log";

    void SetUp() override {
        const Finding& found = realTaskScheduler();
        if (!found.real) GTEST_SKIP() << found.reason;
        sid = userSidByName();
        ASSERT_FALSE(sid.empty());
        task = "Kelvora-AutoSync-" + sid;
        makeDirs(programFiles + "\\Google\\Chrome\\Application");
        makeDirs(programFilesX86);
        copyFile(standIn("chrome.exe"), browser);
        const std::string profile = local + "\\Google\\Chrome\\User Data\\Default";
        makeDirs(profile);
        writeFile(profile + "\\Preferences",
                  R"({"extensions":{"settings":{")" + id +
                      R"(":{"path":"x","manifest":{"name":"Kelvora","version":"1.0"}}}}})");
    }

    // Whatever a case left: the task and the keys it made. The user's own come back from
    // whoever saved them.
    void TearDown() override {
        SetEvent(release);
        CloseHandle(ready);
        CloseHandle(release);
        if (task.empty()) return;
        tool("schtasks.exe", {"/Delete", "/TN", task, "/F"});
        for (const char* key : keys) tool("reg.exe", {"delete", std::string("HKCU\\") + key, "/f"});
        if (!lent.empty()) removeTree(lent);
    }

    // The case's configuration, as turning on left it, lent to the user's own agent
    // folder, where a wake that Task Scheduler starts reads it; only where that folder
    // does not exist. Why not, or empty.
    std::string lend() {
        const std::string users = usersLocalAppData();
        if (users.empty()) return "the system names no local application data folder";
        const std::string top = users + "\\Kelvora";
        usersAgentDir = users + "\\" + std::string(relativeAgentFolder);
        if (exists(usersAgentDir))
            return "the user's own agent folder " + usersAgentDir +
                   " exists: a wake that Task Scheduler starts would read its configuration, "
                   "which this case leaves alone";
        lent = exists(top) ? usersAgentDir : top;
        makeDirs(usersAgentDir);
        copyFile(agentDir + "\\config.json", usersAgentDir + "\\config.json");
        return "";
    }

    // The stand-in browser's settings, beside it: Task Scheduler gives it none of ours.
    void tellTheBrowser(unsigned holdSeconds) const {
        writeFile(programFiles + "\\Google\\Chrome\\Application\\browser-settings.txt",
                  "KELVORA_BROWSER_LOG=" + browserLog + "\r\nKELVORA_BROWSER_EVENTS=" + events +
                      "\r\nKELVORA_BROWSER_HOLD_SECONDS=" + std::to_string(holdSeconds) + "\r\n");
    }

    // Once the browser is ready: its record, kept among the results, and its process.
    struct Woken {
        std::string record;
        HANDLE process = nullptr;
    };
    Woken woken(const std::string& caseName) const {
        Woken out;
        out.record = readFile(browserLog).value_or("");
        keepRecord(caseName, out.record);
        const std::string pid = value(out.record, "pid");
        if (!pid.empty())
            out.process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid)));
        return out;
    }

    std::vector<std::string> browserArguments(const std::string& record,
                                              const std::string& token) const {
        std::vector<std::string> args = recordValues(record, "arg");
        EXPECT_EQ(args, (std::vector<std::string>{browser, "--profile-directory=Default",
                                                  "--new-window", "--start-minimized",
                                                  origin + "windows-wake.html#wake=" + token}));
        return args;
    }

    // The installer window of the built agent, its buttons pressed by the driver; the
    // status line it shows at the end.
    std::string window(const std::string& button) {
        Outcome installer;
        std::thread shown(
            [&] { installer = run(installerWindow(local, programFiles, programFilesX86)); });
        const Outcome driven = run(installerDriver({"click", button, "text", "104"}));
        shown.join();
        EXPECT_TRUE(installer.finished);
        const auto out = lines(driven.output);
        return out.size() >= 2 && out[1].starts_with("text ") ? out[1].substr(5) : driven.output;
    }

    bool install() {
        const std::string status = window("102");
        EXPECT_EQ(status, messages::installed);
        return status == messages::installed;
    }

    // One request, to the program the manifest names, as Chrome sends it.
    Response ask(const std::string& body) const {
        Launch launch;
        launch.program = installed;
        launch.commandLine = "\"" + installed + "\" " + origin + " --parent-window=0";
        launch.env = {{"LOCALAPPDATA", local}};
        launch.input = frame(body);
        const Outcome outcome = run(launch);
        EXPECT_TRUE(outcome.finished);
        Response response;
        EXPECT_TRUE(outcome.output.size() > 4 && json::decode(outcome.output.substr(4), response))
            << outcome.output;
        return response;
    }

    bool taskRegistered() const {
        return tool("schtasks.exe", {"/Query", "/TN", task}).exitCode == 0;
    }
};

TEST_F(RealTools, InstallWritesBothKeysNamingTheManifest) {
    ASSERT_TRUE(install());
    for (const char* key : keys) {
        const auto named = defaultValue(key);
        ASSERT_EQ(named, manifest) << key;
        ReadManifest read;
        ASSERT_TRUE(json::decode(readFile(*named).value_or(""), read)) << *named;
        EXPECT_EQ(read.AllowedOrigins, std::vector<std::string>{origin});
        EXPECT_EQ(read.Name, "vn.kelvora.windows");
        EXPECT_EQ(read.Type, "stdio");
        EXPECT_EQ(read.Path, installed);
        EXPECT_EQ(readFile(read.Path), readFile(agentExe()));
    }
    Config saved;
    ASSERT_TRUE(json::decode(readFile(agentDir + "\\config.json").value_or(""), saved));
    EXPECT_EQ(saved, (Config{browser, "Default", id, {"11:59:59", "23:59:59"}, "", false}));
}

// The task as Task Scheduler holds it, read back, means what the agent's document said;
// the agent deletes its task file after /Create, so the document is made again from the
// same inputs.
TEST_F(RealTools, TurningOnRegistersTheTaskTheAgentWrote) {
    ASSERT_TRUE(install());
    const Response answer = ask(on);
    ASSERT_TRUE(answer.OK) << answer.Error;
    const Outcome query = tool("schtasks.exe", {"/Query", "/XML", "/TN", task});
    ASSERT_EQ(query.exitCode, 0u) << query.output;
    const auto registered = readDocument(toolText(query.output));
    ASSERT_TRUE(registered) << query.output;
    const auto document = taskXML(installed, sid, Config{"", "", "", times, "", true});
    ASSERT_TRUE(document);
    const auto written = readDocument(*document);
    ASSERT_TRUE(written);
    const Comparison compared = compareTasks(*written, *registered, sameUser);
    for (const auto& note : compared.notes) std::printf("[   NOTE   ] %s\n", note.c_str());
    for (const auto& difference : compared.differences) ADD_FAILURE() << difference;
    for (const auto& name : listDir(agentDir)) EXPECT_FALSE(name.starts_with("task-")) << name;
}

// Started on demand, as the task's own command line: the agent under a path with a space
// and Vietnamese letters, and the browser still running once the agent has ended.
TEST_F(RealTools, TaskSchedulerStartsTheWakeAndTheBrowserOutlivesTheAgent) {
    ASSERT_TRUE(install());
    const Response answer = ask(on);
    ASSERT_TRUE(answer.OK) << answer.Error;
    if (const std::string why = lend(); !why.empty()) GTEST_SKIP() << why;
    tellTheBrowser(60);
    const Outcome started = tool("schtasks.exe", {"/Run", "/TN", task});
    ASSERT_EQ(started.exitCode, 0u) << toolText(started.output);
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0)
        << "the browser was not started within 60 s; the agent's error: "
        << readFile(usersAgentDir + "\\last-error.txt").value_or("(none)");
    const Woken browserRun = woken("TaskSchedulerStartsTheWakeAndTheBrowserOutlivesTheAgent");
    browserArguments(browserRun.record, answer.Token);
    ASSERT_TRUE(browserRun.process) << browserRun.record;
    EXPECT_TRUE(awaitNoneRunning(installed, 60000)) << "the agent still runs after 60 s";
    EXPECT_EQ(WaitForSingleObject(browserRun.process, 5000), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the browser ended within 5 s of the agent";
    CloseHandle(browserRun.process);
    EXPECT_FALSE(exists(usersAgentDir + "\\last-error.txt"));
}

// Started by the task's own trigger, two minutes ahead: only then does the task's
// ExecutionTimeLimit (two minutes) apply. Whether Task Scheduler ends the browser with
// the task is not documented, so the results say whether the browser ran in a job and
// whether it outlived the limit.
TEST_F(RealTools, TheTriggerStartsTheWakeAndTheBrowserOutlivesTheTimeLimit) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(install());
    const std::string first = clockInTaskZone(120s);
    const std::string second = clockInTaskZone(120s + 12h);
    const Response answer = ask(R"({"action":"configure","enabled":true,"times":[")" + first +
                                R"(",")" + second + R"("]})");
    ASSERT_TRUE(answer.OK) << answer.Error;
    if (const std::string why = lend(); !why.empty()) GTEST_SKIP() << why;
    tellTheBrowser(480);
    std::printf("[   NOTE   ] turned on for %s (UTC+07:00); waiting for the trigger\n",
                first.c_str());
    // Two minutes ahead, rounded up to the minute: at most three, and two more for a
    // Task Scheduler that starts the task late.
    ASSERT_EQ(WaitForSingleObject(ready, 300000), WAIT_OBJECT_0)
        << "the trigger at " << first << " (UTC+07:00) started no browser within 5 minutes; the "
        << "agent's error: " << readFile(usersAgentDir + "\\last-error.txt").value_or("(none)");
    const Woken browserRun = woken("TheTriggerStartsTheWakeAndTheBrowserOutlivesTheTimeLimit");
    browserArguments(browserRun.record, answer.Token);
    ASSERT_TRUE(browserRun.process) << browserRun.record;
    EXPECT_TRUE(awaitNoneRunning(installed, 60000)) << "the agent still runs after 60 s";
    const bool outlived =
        WaitForSingleObject(browserRun.process, 180000) == static_cast<DWORD>(WAIT_TIMEOUT);
    CloseHandle(browserRun.process);
    const std::string inJob = value(browserRun.record, "in-job");
    RecordProperty("browser_in_job", inJob);
    RecordProperty("browser_outlived_the_time_limit", outlived ? "yes" : "no");
    std::printf("[   NOTE   ] the browser ran in a job: %s; still ran 3 minutes after the "
                "trigger's wake: %s\n",
                inJob.c_str(), outlived ? "yes" : "no");
    EXPECT_TRUE(outlived) << "the browser ended within 3 minutes of the wake (in a job: " << inJob
                          << ")";
}

TEST_F(RealTools, TurningOffRemovesTheTask) {
    ASSERT_TRUE(install());
    ASSERT_TRUE(ask(on).OK);
    ASSERT_TRUE(taskRegistered());
    const Response answer = ask(off);
    EXPECT_TRUE(answer.OK) << answer.Error;
    EXPECT_FALSE(answer.Enabled);
    EXPECT_FALSE(taskRegistered());
}

TEST_F(RealTools, RemoveTakesTheTaskTheKeysAndTheConfiguration) {
    ASSERT_TRUE(install());
    ASSERT_TRUE(ask(on).OK);
    ASSERT_TRUE(taskRegistered());
    EXPECT_EQ(window("103"), messages::removed);
    EXPECT_FALSE(taskRegistered());
    for (const char* key : keys) EXPECT_EQ(defaultValue(key), std::nullopt) << key;
    EXPECT_FALSE(exists(agentDir + "\\config.json"));
    // The program and its manifest stay, for a later install.
    EXPECT_TRUE(exists(installed));
    EXPECT_TRUE(exists(manifest));
}

} // namespace
} // namespace test
} // namespace kelvora
