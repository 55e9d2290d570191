// The built agent against the real reg.exe and the real Task Scheduler, driven as the user
// and the browser drive it: installed through its window for a stand-in Chrome profile
// (with LOCALAPPDATA in a folder of the test, never the user's own agent folder), turned
// on and off through host requests, woken with --run against the stand-in browser, and
// removed through its window again. The registered task is read back with schtasks.exe
// and compared by meaning with the document the agent wrote (task_meaning.hpp).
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
#include "support/frame.hpp"
#include "support/stand_ins.hpp"
#include "support/system_root.hpp"
#include "task_meaning.hpp"

#include <gtest/gtest.h>

#include <sddl.h>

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

const std::string id = "kelvorakelvorakelvorakelvoraabcd";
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

class RealTools : public ::testing::Test {
protected:
    TempDir root;
    std::string local = root / "Local";
    std::string programFiles = root / "Program Files";
    std::string programFilesX86 = root / "Program Files (x86)";
    std::string browser = programFiles + "\\Google\\Chrome\\Application\\chrome.exe";
    std::string agentDir = local + "\\Kelvora\\Windows";
    std::string installed = agentDir + "\\Kelvora-Windows.exe";
    std::string manifest = agentDir + "\\native-host.json";
    std::string sid;
    std::string task;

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
        if (task.empty()) return;
        tool("schtasks.exe", {"/Delete", "/TN", task, "/F"});
        for (const char* key : keys) tool("reg.exe", {"delete", std::string("HKCU\\") + key, "/f"});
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

TEST_F(RealTools, AWakeRunStartsTheBrowserOnTheWakePage) {
    ASSERT_TRUE(install());
    const Response answer = ask(on);
    ASSERT_TRUE(answer.OK) << answer.Error;
    const std::string events = "kelvora-real-" + std::to_string(GetCurrentProcessId());
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, wide(events + "-ready").c_str());
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, wide(events + "-release").c_str());
    Launch launch;
    launch.program = installed;
    launch.commandLine = "\"" + installed + "\" --run";
    launch.env = {{"LOCALAPPDATA", local},
                  {"KELVORA_BROWSER_LOG", root / "browser.log"},
                  {"KELVORA_BROWSER_EVENTS", events}};
    launch.awaitAfterExit = ready;
    const Outcome woken = run(launch);
    SetEvent(release);
    CloseHandle(ready);
    CloseHandle(release);
    EXPECT_TRUE(woken.finished);
    EXPECT_TRUE(woken.awaited) << "the browser was not started";
    std::vector<std::string> args;
    for (const auto& line : lines(readFile(root / "browser.log").value_or("")))
        if (line.starts_with("arg=")) args.push_back(line.substr(4));
    EXPECT_EQ(args, (std::vector<std::string>{browser, "--profile-directory=Default",
                                              "--new-window", "--start-minimized",
                                              origin + "windows-wake.html#wake=" + answer.Token}));
    EXPECT_FALSE(exists(agentDir + "\\last-error.txt"));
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
