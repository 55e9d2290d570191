// Installation: the copy of the running program, config.json, native-host.json, the
// stand-in Task Scheduler, and the real registry (the prefix's, under Wine) through the
// system's own reg.exe.

#include "app/install.hpp"
#include "app/leftovers.hpp"
#include "app/schedule.hpp"
#include "app/store.hpp"
#include "core/json.hpp"
#include "core/messages.hpp"
#include "platform/module.hpp"
#include "support/agent_home.hpp"
#include "support/capabilities.hpp"
#include "support/program_copies.hpp"
#include "support/rename_stop.hpp"
#include "support/scanner.hpp"
#include "support/system_root.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

namespace kelvora {
namespace {

using Args = std::vector<std::string>;

const std::string idA = "abcdefghijklmnopabcdefghijklmnop";
const std::string idB = "ponmlkjihgfedcbaponmlkjihgfedcba";
const std::string chromeKey =
    R"(HKCU\Software\Google\Chrome\NativeMessagingHosts\vn.kelvora.windows)";
const std::string edgeKey =
    R"(HKCU\Software\Microsoft\Edge\NativeMessagingHosts\vn.kelvora.windows)";

Config chosen() {
    return {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
            "Profile 2",
            idA,
            {"06:30:00", "18:45:00"},
            "",
            false};
}

// What a JSON reader takes from native-host.json.
struct HostManifest {
    std::vector<std::string> AllowedOrigins;
    std::string Name;
    std::string Path;
};

// The system's own reg.exe (not SystemRoot's, which a test may move).
test::Outcome regExe(const std::string& arguments) {
    test::Launch launch;
    launch.program = test::systemFolder() + "\\reg.exe";
    launch.commandLine = "\"" + launch.program + "\" " + arguments;
    launch.input = std::string(); // pipes, for the output
    return test::run(launch);
}

std::wstring subkey(const std::string& key) {
    return test::wide(key.substr(5)); // without "HKCU\"
}

// The key's default value, read with the registry API so that every character counts.
std::optional<std::string> defaultValue(const std::string& key) {
    wchar_t buffer[4096];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, subkey(key).c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                     buffer, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return test::narrow(std::wstring(buffer, size / sizeof(wchar_t) - 1));
}

void setDefaultValue(const std::string& key, const std::string& value) {
    const std::wstring data = test::wide(value);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, subkey(key).c_str(), nullptr, REG_SZ, data.c_str(),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

void deleteKey(const std::string& key) {
    RegDeleteKeyW(HKEY_CURRENT_USER, subkey(key).c_str());
}

std::string escapedBackslashes(std::string text) {
    for (std::size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at += 2)
        text.insert(at, 1, '\\');
    return text;
}

FILETIME lastWrite(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(test::wide(path).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

bool sameTime(FILETIME a, FILETIME b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Dates the file back to 2001, so that any later write shows.
FILETIME backdate(const std::string& path) {
    SYSTEMTIME when{2001, 1, 1, 1, 12, 0, 0, 0};
    FILETIME time{};
    SystemTimeToFileTime(&when, &time);
    const HANDLE h = CreateFileW(test::wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &time);
    CloseHandle(h);
    return time;
}

std::string runningProgram() {
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return test::narrow(std::wstring(buffer, n));
}

// A user whose local application data folder has spaces and Vietnamese letters in it.
class Install : public ::testing::Test, protected test::AgentHome {
protected:
    Install() : AgentHome("Nguyễn Thị Ánh\\AppData\\Local", test::Folder::NotYet) {}

    std::string manifest = dir + "\\native-host.json";
    std::string task;

    void SetUp() override {
        deleteKey(chromeKey);
        deleteKey(edgeKey);
        const auto name = userTask();
        ASSERT_TRUE(name) << name.error().text;
        task = *name;
    }
    void TearDown() override {
        deleteKey(chromeKey);
        deleteKey(edgeKey);
    }

    // The wake task as the extension leaves it when it turns the schedule on.
    void scheduleOn() {
        test::makeDirs(schtasks.dir() + "\\tasks");
        test::writeFile(schtasks.dir() + "\\tasks\\" + task, "");
    }

    std::string expectedManifest(const std::string& id) const {
        return "{\n"
               "  \"allowed_origins\": [\n"
               "    \"chrome-extension://" +
               id +
               "/\"\n"
               "  ],\n"
               "  \"description\": \"Kelvora Windows scheduler\",\n"
               "  \"name\": \"vn.kelvora.windows\",\n"
               "  \"path\": \"" +
               escapedBackslashes(exe) +
               "\",\n"
               "  \"type\": \"stdio\"\n"
               "}";
    }

    void expectNotRegistered() const {
        for (const std::string& key : {chromeKey, edgeKey}) {
            const auto query = regExe("query \"" + key + "\" /ve");
            EXPECT_TRUE(query.finished) << key;
            EXPECT_EQ(query.exitCode, 1u) << key << ": " << query.output;
        }
    }
};

} // namespace
} // namespace kelvora

template <>
struct kelvora::json::Schema<kelvora::HostManifest> {
    static constexpr auto fields = std::tuple{
        json::field("allowed_origins", &HostManifest::AllowedOrigins),
        json::field("name", &HostManifest::Name), json::field("path", &HostManifest::Path)};
};

namespace kelvora {
namespace {

TEST_F(Install, FromAnotherFolderCopiesTheProgramSavesAndRegistersBothBrowsers) {
    const Status status = install(chosen());
    ASSERT_TRUE(status) << status.error().text;

    EXPECT_EQ(test::readFile(exe), test::readFile(runningProgram()));
    const auto saved = loadConfig();
    ASSERT_TRUE(saved) << saved.error().text;
    EXPECT_EQ(*saved, chosen());
    EXPECT_EQ(test::readFile(manifest), expectedManifest(idA));
    // A JSON reader gets the path back exactly, spaces and Vietnamese letters included.
    HostManifest read;
    ASSERT_TRUE(json::decode(test::readFile(manifest).value_or(""), read));
    EXPECT_EQ(read.Path, exe);
    EXPECT_EQ(read.Name, "vn.kelvora.windows");
    EXPECT_TRUE(test::exists(read.Path));

    for (const std::string& key : {chromeKey, edgeKey}) {
        const auto query = regExe("query \"" + key + "\" /ve");
        EXPECT_EQ(query.exitCode, 0u) << key;
        EXPECT_NE(query.output.find("REG_SZ"), std::string::npos) << query.output;
        EXPECT_EQ(defaultValue(key), manifest) << key;
    }
    // No wake task existed, so none was deleted.
    EXPECT_EQ(schtasks.runs(), (std::vector<Args>{{"/Query", "/TN", task}}));
}

TEST_F(Install, AgainWithAnotherIdLeavesOnlyTheSecondAndTurnsTheScheduleOff) {
    ASSERT_TRUE(install(chosen()));
    // The extension turned the schedule on in between.
    scheduleOn();
    Config on = chosen();
    on.Enabled = true;
    on.Token = std::string(43, 'T');
    ASSERT_TRUE(saveConfig(on));

    Config second = chosen();
    second.ExtensionID = idB;
    second.Profile = "Default";
    second.Times = {"23:59:59", "00:00:00"};
    second.Enabled = true;
    second.Token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
    const Status status = install(second);
    ASSERT_TRUE(status) << status.error().text;

    Config expected = second;
    expected.Enabled = false;
    expected.Token = "";
    EXPECT_EQ(loadConfig().value_or(Config{}), expected);
    EXPECT_NE(
        test::readFile(configFile).value_or("").find("\"Token\": \"\",\n  \"Enabled\": false\n}"),
        std::string::npos);
    EXPECT_EQ(test::readFile(manifest), expectedManifest(idB));
    HostManifest read;
    ASSERT_TRUE(json::decode(test::readFile(manifest).value_or(""), read));
    EXPECT_EQ(read.AllowedOrigins, std::vector<std::string>{"chrome-extension://" + idB + "/"});
    EXPECT_EQ(defaultValue(chromeKey), manifest);
    EXPECT_EQ(defaultValue(edgeKey), manifest);
    EXPECT_FALSE(schtasks.taskExists(task));
    EXPECT_EQ(schtasks.runs(), (std::vector<Args>{{"/Query", "/TN", task},
                                                  {"/Query", "/TN", task},
                                                  {"/Delete", "/TN", task, "/F"}}));
}

TEST_F(Install, AnInvalidChoiceTouchesNothing) {
    const std::string invalidConfig(messages::invalidConfig);
    const std::string invalidTimes(messages::invalidTimes);
    const struct {
        std::string what;
        Config config;
        std::string error;
    } cases[] = {
        {"an id with a q",
         {chosen().Browser, "Default", "q" + idA.substr(1), chosen().Times, "", false},
         invalidConfig},
        {"an empty id",
         {chosen().Browser, "Default", "", chosen().Times, "", false},
         invalidConfig},
        {"a guest profile",
         {chosen().Browser, "Guest Profile", idA, chosen().Times, "", false},
         invalidConfig},
        {"a relative browser",
         {"chrome.exe", "Default", idA, chosen().Times, "", false},
         invalidConfig},
        {"two equal times",
         {chosen().Browser, "Default", idA, {"08:00:00", "08:00:00"}, "", false},
         invalidTimes},
    };
    for (const auto& c : cases) {
        const Status status = install(c.config);
        ASSERT_FALSE(status) << c.what;
        EXPECT_EQ(status.error().text, c.error) << c.what;
    }
    EXPECT_FALSE(test::exists(root / "Nguyễn Thị Ánh"));
    EXPECT_TRUE(schtasks.runs().empty());
    expectNotRegistered();
}

TEST_F(Install, AnAgentFolderThatCannotBeMadeStopsBeforeTheCopy) {
    test::writeFile(root / "Nguyễn Thị Ánh", "a file where a folder should be");
    const Status status = install(chosen());
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().text.starts_with("Không tạo được thư mục")) << status.error().text;
    EXPECT_TRUE(schtasks.runs().empty());
    expectNotRegistered();
}

TEST_F(Install, AnInstalledCopyThatCannotBeWrittenStopsBeforeTheTask) {
    test::makeDirs(exe); // a folder in the copy's place
    const Status status = install(chosen());
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().text.starts_with("Không thay được tệp “" + exe + "”"))
        << status.error().text;
    EXPECT_TRUE(schtasks.runs().empty());
    EXPECT_FALSE(test::exists(configFile));
    expectNotRegistered();
}

// config.json is saved off before the old task goes; when the task stays, config.json goes
// back to what it was, byte for byte, or goes when there was none.
TEST_F(Install, AWakeTaskThatCannotBeRemovedPutsTheConfigurationBack) {
    const struct {
        const char* name;
        std::optional<std::string> previous;
    } cases[] = {
        {"no configuration before", std::nullopt},
        {"a configuration turned on",
         R"({"Browser": "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",)"
         R"( "Profile": "Profile 2", "ExtensionID": "ponmlkjihgfedcbaponmlkjihgfedcba",)"
         R"( "Times": ["06:00:00", "18:00:00"],)"
         R"( "Token": "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE", "Enabled": true})"},
    };
    scheduleOn();
    schtasks.script("/Delete", 1, "ERROR: Access is denied. (0x80070005)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::makeDirs(dir);
        DeleteFileW(test::wide(configFile).c_str());
        if (c.previous) test::writeFile(configFile, *c.previous);
        const Status status = install(chosen());
        ASSERT_FALSE(status);
        ASSERT_TRUE(status.error().command);
        EXPECT_EQ(status.error().text,
                  "Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã 0x80070005).");
        EXPECT_EQ(status.error().command->Step, "WINDOWS_COMMAND");
        EXPECT_EQ(status.error().command->Code, "0x80070005");
        // The copy stays done; the task too, and the configuration is as before.
        EXPECT_EQ(test::readFile(exe), test::readFile(runningProgram()));
        EXPECT_TRUE(schtasks.taskExists(task));
        EXPECT_EQ(test::readFile(configFile), c.previous);
        EXPECT_FALSE(test::exists(manifest));
        expectNotRegistered();
    }
}

// The old task stays, and config.json, held by a program that shares nothing while the
// deletion is refused, cannot be put back either: the answer says both, with the codes of
// the refused deletion. config.json says off beside a task whose wake run does nothing.
TEST_F(Install, AConfigurationThatCannotBePutBackIsReported) {
    scheduleOn();
    test::makeDirs(dir);
    test::writeFile(configFile, "previous");
    schtasks.script("/Delete", 1, "ERROR: Access is denied. (0x80070005)");
    test::SchtasksGate gate(schtasks, "/Delete");
    Status status;
    std::thread installer([&] { status = install(chosen()); });
    const bool arrived = gate.awaitArrival();
    std::optional<test::HeldFile> held;
    held.emplace(configFile, 0);
    gate.open();
    installer.join();
    held.reset();
    ASSERT_TRUE(arrived);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().text.starts_with(
        "Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã 0x80070005). Không khôi phục "
        "được cấu hình cũ: Không thay được tệp “" +
        configFile + "”: "))
        << status.error().text;
    ASSERT_TRUE(status.error().command);
    EXPECT_EQ(status.error().command->Step, "WINDOWS_COMMAND");
    const auto saved = loadConfig();
    ASSERT_TRUE(saved) << saved.error().text;
    EXPECT_FALSE(saved->Enabled);
    EXPECT_TRUE(schtasks.taskExists(task));
    EXPECT_FALSE(test::exists(manifest));
}

TEST_F(Install, AConfigurationThatCannotBeSavedStopsBeforeTheRegistration) {
    test::makeDirs(dir);
    test::writeFile(configFile, "kept");
    SetFileAttributesW(test::wide(configFile).c_str(), FILE_ATTRIBUTE_READONLY);
    const Status status = install(chosen());
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().text.starts_with("Không thay được tệp")) << status.error().text;
    EXPECT_EQ(test::readFile(configFile), "kept");
    // The old task goes only once the configuration says off.
    EXPECT_TRUE(schtasks.runs().empty());
    EXPECT_FALSE(test::exists(manifest));
    expectNotRegistered();
}

// reg.exe is found through SystemRoot, which this process may move: a stand-in that
// records its arguments and answers as scripted (the stand-in schtasks.exe under the name
// reg.exe) takes its place. The stand-in is there under its own name too, for the query
// of an old task that comes first; both log to one folder. SystemRoot is moved after the
// stand-in is made, which names its own folder.
TEST_F(Install, AFailedChromeKeyIsReturnedAndLeavesTheEdgeKeyAlone) {
    const struct {
        unsigned long exitCode;
        std::string output;
        std::string code;
    } cases[] = {
        {1, "ERROR: Access is denied. (0x80070005)", "0x80070005"},
        {5, "ERROR: no code here", "5"},
    };
    const std::string systemRoot = root / "Windows";
    test::makeDirs(systemRoot + "\\System32");
    test::copyFile(test::standIn("schtasks.exe"), systemRoot + "\\System32\\reg.exe");
    test::copyFile(test::standIn("schtasks.exe"), systemRoot + "\\System32\\schtasks.exe");
    for (const auto& c : cases) {
        test::Schtasks reg;
        test::ScopedEnv movedRoot("SystemRoot", systemRoot);
        reg.script("add", c.exitCode, c.output);
        setDefaultValue(edgeKey, R"(C:\old\native-host.json)");

        const Status status = install(chosen());
        ASSERT_FALSE(status) << c.code;
        ASSERT_TRUE(status.error().command) << c.code;
        EXPECT_EQ(status.error().command->Step, "HOST_REGISTER");
        EXPECT_EQ(status.error().command->Code, c.code);
        EXPECT_EQ(status.error().text,
                  "Windows chưa thực hiện được thao tác HOST_REGISTER (mã " + c.code + ").");
        EXPECT_EQ(reg.runs(), (std::vector<Args>{{"/Query", "/TN", task},
                                                 {"add", chromeKey, "/ve", "/t", "REG_SZ", "/d",
                                                  manifest, "/f"}}));
        EXPECT_EQ(defaultValue(edgeKey), R"(C:\old\native-host.json)");
        EXPECT_EQ(defaultValue(chromeKey), std::nullopt);
        // The steps before it stay done.
        EXPECT_EQ(test::readFile(manifest), expectedManifest(idA));
        EXPECT_EQ(loadConfig().value_or(Config{}), chosen());
    }
}

// The text in capitals (LCMAP_UPPERCASE) or in small letters (LCMAP_LOWERCASE).
std::string inCase(const std::string& text, DWORD mapping) {
    const std::wstring wide = test::wide(text);
    std::wstring out(wide.size(), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, mapping, wide.c_str(), static_cast<int>(wide.size()),
                  out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
    return test::narrow(out);
}

std::string shortPath(const std::string& path) {
    wchar_t buffer[32768];
    const DWORD n = GetShortPathNameW(test::wide(path).c_str(), buffer, 32768);
    return n > 0 && n < 32768 ? test::narrow(std::wstring(buffer, n)) : path;
}

// A drive letter that names nothing yet, for a SUBST drive.
std::string freeDriveLetter() {
    const DWORD used = GetLogicalDrives();
    for (char letter = 'X'; letter > 'D'; --letter)
        if (!(used & (1u << (letter - 'A')))) return std::string(1, letter) + ":";
    return "";
}

// install() in a process of its own, started from the installed copy or from elsewhere.
// Whether it is the installed copy is a matter of the file, not of how it is named.
TEST_F(Install, FromTheInstalledCopyItselfNothingIsCopied) {
    const std::string runner = test::programDir() + "\\install-run.exe";
    const std::string elsewhere = root / "Tải về\\install-run.exe";
    const std::string lowerExe = local + inCase(exe.substr(local.size()), LCMAP_LOWERCASE);
    const std::string link = root / "Tải về\\Kelvora-Windows.exe";
    test::makeDirs(dir);
    test::makeDirs(root / "Tải về");
    test::copyFile(runner, elsewhere);
    test::copyFile(runner, exe);
    const std::string shortLocal = shortPath(local), shortExe = shortPath(exe);
    const std::string drive = freeDriveLetter();
    const bool substituted =
        !drive.empty() && DefineDosDeviceW(0, test::wide(drive).c_str(), test::wide(dir).c_str());
    const auto notShownHere = [](const std::string& what, const std::string& why) {
        std::printf("[   NOTE   ] not shown here: %s (%s)\n", what.c_str(), why.c_str());
        return false;
    };
    const struct {
        std::string what;
        std::string program;      // what is started
        std::string localAppData; // what the started program gets
        bool copied;
        // Makes the row's second path after the copy is in place; false when this system
        // cannot show the row.
        std::function<bool(const std::string& what)> prepare = [](const std::string&) {
            return true;
        };
    } cases[] = {
        {"the same path", exe, local, false},
        {"LOCALAPPDATA in capitals", exe, inCase(local, LCMAP_UPPERCASE), false},
        {"started by a path in small letters", lowerExe, local, false},
        {"LOCALAPPDATA by its short (8.3) name", exe, shortLocal, false,
         [&](const std::string& what) {
             return shortLocal != local || notShownHere(what, "no 8.3 names on this volume");
         }},
        {"started by its short (8.3) name", shortExe, local, false,
         [&](const std::string& what) {
             return shortExe != exe || notShownHere(what, "no 8.3 names on this volume");
         }},
        {"LOCALAPPDATA as a \\\\?\\ path", exe, "\\\\?\\" + local, false},
        {"started from a hard link to it", link, local, false,
         [&](const std::string&) {
             DeleteFileW(test::wide(link).c_str());
             return CreateHardLinkW(test::wide(link).c_str(), test::wide(exe).c_str(), nullptr) !=
                    FALSE;
         }},
        {"started from a SUBST drive of its folder", drive + "\\Kelvora-Windows.exe", local, false,
         [&](const std::string& what) {
             // Wine 8 accepts the definition but opens nothing through it.
             return (substituted && test::exists(drive + "\\Kelvora-Windows.exe")) ||
                    notShownHere(what, "DefineDosDeviceW drives do not open files here");
         }},
        {"started from another folder", elsewhere, local, true},
    };
    const auto runnerBytes = test::readFile(runner);
    for (const auto& c : cases) {
        test::copyFile(c.copied ? runningProgram() : runner, exe);
        if (!c.prepare(c.what)) continue;
        const FILETIME before = backdate(exe);
        deleteKey(chromeKey);
        deleteKey(edgeKey);

        test::Launch launch = agentLaunch(idA, c.program);
        launch.env["LOCALAPPDATA"] = c.localAppData;
        launch.input = std::string();
        const auto outcome = test::run(launch);
        ASSERT_TRUE(outcome.finished) << c.what;
        EXPECT_EQ(outcome.output, "ok") << c.what;
        EXPECT_EQ(outcome.exitCode, 0u) << c.what;
        EXPECT_EQ(sameTime(lastWrite(exe), before), !c.copied) << c.what;
        EXPECT_EQ(test::readFile(exe), runnerBytes) << c.what;
        // The other steps ran as usual, under the path as the program was told it.
        const std::string told = c.localAppData + manifest.substr(local.size());
        EXPECT_EQ(defaultValue(chromeKey), told) << c.what;
        EXPECT_EQ(defaultValue(edgeKey), told) << c.what;
        EXPECT_EQ(loadConfig().value_or(Config{}).ExtensionID, idA) << c.what;
        // Nothing was moved aside or left behind.
        for (const auto& name : test::listDir(dir))
            EXPECT_TRUE(name == "Kelvora-Windows.exe" || name == "config.json" ||
                        name == "native-host.json")
                << c.what << ": " << name;
    }
    if (substituted)
        DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                         test::wide(drive).c_str(), test::wide(dir).c_str());
}

using test::holds;
using test::movedAside;

// Windows neither overwrites nor deletes a running program, but renames it: the running
// copy is moved aside, the new one put in its place, and the old one deleted by an install
// that comes once it has ended and has been aside for more than ten minutes.
TEST_F(Install, AgainWhileAHostStartedFromTheInstalledCopyStillRuns) {
    test::makeDirs(dir);
    test::copyFile(test::agentExe(), exe);
    const FILETIME installedLongAgo = backdate(exe);
    ASSERT_TRUE(saveConfig(chosen()));
    // Started by the browser from the installed copy, and waiting for its request: its
    // standard input stays open.
    test::Launch browser = hostLaunch("chrome-extension://" + idA + "/", exe);
    browser.input = std::string();
    browser.inputEnds = false;
    browser.timeoutMs = 30000;
    test::Running host(browser);
    ASSERT_TRUE(host.started());

    const Status status = install(chosen());
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_TRUE(holds(exe, test::readFile(runningProgram())));
    EXPECT_EQ(test::readFile(manifest), expectedManifest(idA));
    EXPECT_EQ(defaultValue(chromeKey), manifest);
    // Still running from the old copy, which could not be deleted yet. It is dated when it
    // was moved aside, not when it was installed.
    const auto aside = movedAside(dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(holds(dir + "\\" + aside[0], test::readFile(test::agentExe())));
    EXPECT_FALSE(sameTime(lastWrite(dir + "\\" + aside[0]), installedLongAgo));

    // Its input ends without a request: it answers and ends, but its copy stays aside for a
    // moment only: another run's install may yet put it back.
    host.closeInput();
    ASSERT_TRUE(host.finish().finished);
    const Status again = install(chosen());
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(movedAside(dir), aside);

    test::setWrittenSecondsAgo(dir + "\\" + aside[0], 11 * 60);
    const Status later = install(chosen());
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_TRUE(movedAside(dir).empty());
    for (const auto& name : test::listDir(dir)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

// Another program reads one of the installed files at the moment it is replaced: the
// browser the manifest, a status request config.json, a scanner the program. Each is
// replaced whole once the reader lets go; the reader sees the old file or the new one.
TEST_F(Install, AgainPastReadersOfAMoment) {
    ASSERT_TRUE(install(chosen()));
    const struct {
        const char* who;
        DWORD share;
    } holders[] = {
        {"sharing everything", test::shareAll},
        {"not sharing delete", FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    Config second = chosen();
    for (const std::string name : {"config.json", "native-host.json", "Kelvora-Windows.exe"}) {
        for (const auto& holder : holders) {
            const std::string what = name + ", " + holder.who;
            second.ExtensionID = second.ExtensionID == idA ? idB : idA;
            test::FolderWatch watch(dir);
            test::HeldFile held(dir + "\\" + name, holder.share);
            ASSERT_TRUE(held.held()) << what;
            Status status = std::unexpected(Error{});
            std::thread installer([&] { status = install(second); });
            const bool replacing = watch.awaitCreated(name + ".", ".tmp");
            Sleep(200);
            held.close();
            installer.join();
            ASSERT_TRUE(replacing) << what;
            ASSERT_TRUE(status) << what << ": " << status.error().text;
            EXPECT_EQ(loadConfig().value_or(Config{}).ExtensionID, second.ExtensionID) << what;
            EXPECT_EQ(test::readFile(manifest), expectedManifest(second.ExtensionID)) << what;
            EXPECT_TRUE(holds(exe, test::readFile(runningProgram()))) << what;
            for (const auto& left : test::listDir(dir))
                EXPECT_FALSE(left.ends_with(".tmp") || left.ends_with(".old"))
                    << what << ": " << left;
        }
    }
}

// The browser, or a scanner, keeps native-host.json open for good, sharing everything,
// while the user installs again for another extension. Where the system documents a
// rename of POSIX semantics (posixRenameDocumented) the new manifest goes past it and both keys are
// written; the reader still reads the manifest it opened. Without one (Wine, FAT32, exFAT) the
// manifest cannot be replaced: the install fails at it, once it has waited out its bound, after the
// configuration was saved and before either key is written.
TEST_F(Install, AgainPastAReaderOfTheManifestThatStaysDependsOnThePosixRename) {
    ASSERT_TRUE(install(chosen()));
    const bool documented = test::posixRenameDocumented(dir);
    const test::Capability posix = test::posixRenameOverAHeldFile(dir);
    test::note("rename with POSIX semantics over a held file in " + dir, posix);
    EXPECT_EQ(posix.available, documented) << "the probe's own rename, error " << posix.error;
    deleteKey(chromeKey);
    deleteKey(edgeKey);
    Config second = chosen();
    second.ExtensionID = idB;

    const test::HeldFile reader(manifest, test::shareAll);
    ASSERT_TRUE(reader.held());
    const Status status = install(second);
    EXPECT_EQ(reader.read(), expectedManifest(idA));
    EXPECT_EQ(loadConfig().value_or(Config{}), second);
    if (documented) {
        ASSERT_TRUE(status) << status.error().text;
        EXPECT_EQ(test::readFile(manifest), expectedManifest(idB));
        EXPECT_EQ(defaultValue(chromeKey), manifest);
        EXPECT_EQ(defaultValue(edgeKey), manifest);
    } else {
        ASSERT_FALSE(status);
        EXPECT_FALSE(status.error().command);
        EXPECT_TRUE(status.error().text.starts_with("Không thay được tệp “" + manifest + "”: "))
            << status.error().text;
        EXPECT_NE(status.error().text.find("(mã "), std::string::npos) << status.error().text;
        EXPECT_EQ(test::readFile(manifest), expectedManifest(idA));
        expectNotRegistered();
    }
    for (const auto& left : test::listDir(dir))
        EXPECT_FALSE(left.ends_with(".tmp") || left.ends_with(".old")) << left;
}

// A scanner keeps the installed program open for good, sharing everything, while the user
// installs again. The outcome is the same with a rename of POSIX semantics (the new copy
// goes past it) and without one (the held copy is moved aside, which its sharing allows,
// and the new one put in its place): the install succeeds and the reader still reads the
// program it opened. Whether the moved-aside name stays visible while it is held depends
// on how the system deletes an open file, so it is looked at only once the reader has let
// go: the next install sweeps it.
TEST_F(Install, AgainPastAReaderOfTheProgramThatStays) {
    test::makeDirs(dir);
    test::copyFile(test::agentExe(), exe);
    const auto old = test::readFile(exe);
    {
        const test::HeldFile reader(exe, test::shareAll);
        ASSERT_TRUE(reader.held());
        const Status status = install(chosen());
        ASSERT_TRUE(status) << status.error().text;
        EXPECT_TRUE(holds(exe, test::readFile(runningProgram())));
        EXPECT_EQ(reader.read(), old);
    }
    const Status again = install(chosen());
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_TRUE(movedAside(dir).empty());
    EXPECT_TRUE(holds(exe, test::readFile(runningProgram())));
}

// The disk fills up halfway through copying the new program: the old one stays whole, and
// the half-written copy goes. Needs a small drive (KELVORA_SMALL_DRIVE, which the suite's
// Wine makes where it may mount one; on Windows, a small USB stick or VHD).
TEST_F(Install, AFullDiskHalfwayThroughTheCopyLeavesTheOldProgramWhole) {
    const char* drive = std::getenv("KELVORA_SMALL_DRIVE");
    if (!drive || !*drive)
        GTEST_SKIP() << "no small drive: KELVORA_SMALL_DRIVE is not set (tests/wine/start sets "
                        "it where the system lets it mount a tmpfs)";
    // A home of its own on the small drive, in place of the fixture's for the test.
    const test::AgentHome small("Local", test::Folder::Made, drive);
    // What an earlier install left: the agent itself, its configuration.
    test::copyFile(test::agentExe(), small.exe);
    ASSERT_TRUE(saveConfig(chosen()));
    const auto oldProgram = test::readFile(small.exe);
    const auto oldConfig = test::readFile(small.configFile);

    // Filled until less than half of the new program fits.
    const auto newProgram = test::readFile(runningProgram());
    ASSERT_TRUE(newProgram);
    const auto freeSpace = [&] {
        ULARGE_INTEGER available{};
        GetDiskFreeSpaceExW(test::wide(std::string(drive) + "\\").c_str(), &available, nullptr,
                            nullptr);
        return available.QuadPart;
    };
    ASSERT_GT(freeSpace(), newProgram->size()) << "the small drive is too small for the test";
    const std::string filler = small.root / "filler";
    {
        const HANDLE f = CreateFileW(test::wide(filler).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        const std::string chunk(64 * 1024, '\0');
        while (freeSpace() > newProgram->size() / 2) {
            DWORD written = 0;
            if (!WriteFile(f, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr))
                break;
        }
        CloseHandle(f);
    }
    ASSERT_LT(freeSpace(), newProgram->size());
    ASSERT_GT(freeSpace(), 0u);

    const Status status = install(chosen());
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().text.starts_with("Không ghi được tệp “" + small.exe + "."))
        << status.error().text;
    EXPECT_NE(status.error().text.find("(mã 112)"), std::string::npos) << status.error().text;
    EXPECT_TRUE(holds(small.exe, oldProgram));
    EXPECT_EQ(test::readFile(small.configFile), oldConfig);
    EXPECT_EQ(test::listDir(small.dir),
              (std::vector<std::string>{"config.json", "Kelvora-Windows.exe"}));
    // It stopped at the copy: the wake task and the registration were not touched.
    EXPECT_TRUE(small.schtasks.runs().empty());
    expectNotRegistered();

    // With room again, the same install goes through.
    test::removeTree(filler);
    const Status again = install(chosen());
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_TRUE(holds(small.exe, newProgram));
}

// The installer's remove action.
TEST_F(Install, UninstallRemovesTheTaskTheKeysAndTheConfigurationOnly) {
    ASSERT_TRUE(install(chosen()));
    scheduleOn();
    const Status status = uninstall();
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_FALSE(schtasks.taskExists(task));
    EXPECT_EQ(schtasks.runs(), (std::vector<Args>{{"/Query", "/TN", task},
                                                  {"/Query", "/TN", task},
                                                  {"/Delete", "/TN", task, "/F"}}));
    expectNotRegistered();
    EXPECT_FALSE(test::exists(configFile));
    // The program and its manifest stay, for a later install to reuse.
    EXPECT_EQ(test::readFile(exe), test::readFile(runningProgram()));
    EXPECT_EQ(test::readFile(manifest), expectedManifest(idA));

    // Once more, with everything already gone: still no error.
    const Status again = uninstall();
    EXPECT_TRUE(again) << again.error().text;
}

TEST_F(Install, UninstallWithNothingInstalledSucceedsAndCreatesNothing) {
    const Status status = uninstall();
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(schtasks.runs(), (std::vector<Args>{{"/Query", "/TN", task}}));
    EXPECT_FALSE(test::exists(root / "Nguyễn Thị Ánh"));
    expectNotRegistered();
}

TEST_F(Install, UninstallStopsAtATaskThatCannotBeRemovedAndLeavesTheRest) {
    ASSERT_TRUE(install(chosen()));
    scheduleOn();
    schtasks.script("/Delete", 1, "ERROR: Access is denied. (0x80070005)");
    const Status status = uninstall();
    ASSERT_FALSE(status);
    ASSERT_TRUE(status.error().command);
    EXPECT_EQ(status.error().command->Step, "WINDOWS_COMMAND");
    EXPECT_EQ(status.error().command->Code, "0x80070005");
    EXPECT_EQ(defaultValue(chromeKey), manifest);
    EXPECT_EQ(defaultValue(edgeKey), manifest);
    EXPECT_EQ(loadConfig().value_or(Config{}), chosen());
}

// The new program cannot take the old one's place, and the old one, moved aside for it,
// cannot be put back under its name either: there is no Kelvora-Windows.exe now, and the
// error says both, the placing's first. The old program runs as a host, so it is moved
// aside; a scanner comes to both files at the moment between the two renames, and holds
// them past the bound. The test, as the installing process's debugger, stops it there
// (support/rename_stop.hpp). The next start of the installer puts the old one back.
TEST_F(Install, AnOldProgramThatCannotBePutBackIsReportedAfterThePlacingError) {
    test::makeDirs(dir);
    test::copyFile(test::agentExe(), exe);
    const auto oldProgram = test::readFile(exe);
    ASSERT_TRUE(saveConfig(chosen()));
    const auto oldConfig = test::readFile(configFile);
    test::Launch browser = hostLaunch("chrome-extension://" + idA + "/", exe);
    browser.input = std::string();
    browser.inputEnds = false;
    browser.timeoutMs = 60000;
    test::Running host(browser);
    ASSERT_TRUE(host.started());

    const std::string runner = test::programDir() + "\\install-run.exe";
    const std::string outputFile = root / "install-run.txt";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const test::Handle output(CreateFileW(test::wide(outputFile).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0,
                                          nullptr));
    test::Start start;
    start.program = runner;
    start.commandLine = "\"" + runner + "\" " + idA;
    start.env = env();
    start.standard = test::Start::Standard{nullptr, output.get(), nullptr};
    // Stopped at the rename that moves the old program aside: the new copy is closed then,
    // and the scanner opens it. The old one it opens the moment that has its new name:
    // the scanner asks for the very name the rename gives, from before the rename is let
    // go, while the install waits out the hold on the new copy (2.5 s) before it can try
    // to put the old one back. A scanner that never gets it (10 s) fails the test below.
    std::optional<test::HeldFile> newCopy, oldCopy;
    std::thread scanner;
    const test::StoppedRun run = test::runStoppingAtRenames(start, [&](const std::string& to) {
        if (newCopy || !to.ends_with(".old")) return test::AtRename::GoOn;
        for (const auto& name : test::listDir(dir))
            if (name.starts_with("Kelvora-Windows.exe.") && name.ends_with(".tmp"))
                newCopy.emplace(dir + "\\" + name, FILE_SHARE_READ);
        scanner = std::thread([&oldCopy, aside = to] {
            for (int tries = 0; tries < 10000; ++tries) {
                oldCopy.emplace(aside, FILE_SHARE_READ);
                if (oldCopy->held()) return;
                oldCopy.reset();
                Sleep(1);
            }
        });
        return test::AtRename::GoOn;
    });
    if (scanner.joinable()) scanner.join();
    ASSERT_TRUE(run.finished) << run.renames << " renames; "
                              << test::readFile(outputFile).value_or("no output");
    ASSERT_TRUE(newCopy && newCopy->held());
    ASSERT_TRUE(oldCopy && oldCopy->held());
    EXPECT_EQ(run.exitCode, 1u);
    const std::string text = test::readFile(outputFile).value_or("");
    EXPECT_TRUE(text.starts_with("Không thay được tệp “" + exe + "”: ")) << text;
    EXPECT_NE(
        text.find(" Không khôi phục được chương trình cũ: Không thay được tệp “" + exe + "”: "),
        std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(")."));
    EXPECT_FALSE(test::exists(exe));
    const auto aside = movedAside(dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(holds(dir + "\\" + aside[0], oldProgram));
    // It stopped at the copy.
    EXPECT_EQ(test::readFile(configFile), oldConfig);
    expectNotRegistered();

    // Once the scanner lets go, the installer's start puts the old program back, and
    // installing again puts the new one in place.
    newCopy.reset();
    oldCopy.reset();
    host.closeInput();
    ASSERT_TRUE(host.finish().finished);
    const auto putBack = putProgramBack();
    ASSERT_TRUE(putBack) << putBack.error().text;
    EXPECT_TRUE(*putBack);
    EXPECT_TRUE(holds(exe, oldProgram));
    EXPECT_TRUE(movedAside(dir).empty());
    const Status again = install(chosen());
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_TRUE(holds(exe, test::readFile(runningProgram())));
}

// The installer's start with nothing to put back changes nothing: no program moved aside,
// or a program already under its name beside one (which a sweep may delete later), or a
// folder under the program's name.
TEST_F(Install, APutBackWithNothingToPutBackChangesNothing) {
    const std::string aside = dir + "\\Kelvora-Windows.exe.0123456789abcdef.old";
    const struct {
        const char* what;
        std::function<void()> layOut;
    } cases[] = {
        {"no agent folder", [] {}},
        {"an empty agent folder", [&] { test::makeDirs(dir); }},
        {"a program and one moved aside",
         [&] {
             test::makeDirs(dir);
             test::writeFile(exe, "new");
             test::writeFile(aside, "old");
         }},
        {"a folder under the program's name",
         [&] {
             test::makeDirs(exe);
             test::writeFile(aside, "old");
         }},
    };
    for (const auto& c : cases) {
        test::removeTree(root / "Nguyễn Thị Ánh");
        c.layOut();
        const auto before = test::exists(dir) ? test::listDir(dir) : std::vector<std::string>{};
        const auto putBack = putProgramBack();
        ASSERT_TRUE(putBack) << c.what << ": " << putBack.error().text;
        EXPECT_FALSE(*putBack) << c.what;
        EXPECT_EQ(test::exists(dir) ? test::listDir(dir) : std::vector<std::string>{}, before)
            << c.what;
    }
    EXPECT_EQ(test::readFile(exe + "\\..\\Kelvora-Windows.exe.0123456789abcdef.old"), "old");
}

// Whether any of the names is a program moved aside.
bool anyMovedAside(const std::vector<std::string>& names) {
    for (const auto& name : names)
        if (name.starts_with("Kelvora-Windows.exe.") && name.ends_with(".old")) return true;
    return false;
}

// Whether a file whose name starts with prefix and ends with suffix is among the names.
bool anyOf(const std::vector<std::string>& names, const std::string& prefix,
           const std::string& suffix) {
    for (const auto& name : names)
        if (name.starts_with(prefix) && name.ends_with(suffix)) return true;
    return false;
}

// A scanner reads each file the install writes for a moment (1.5 s), sharing reading only,
// from the moment it is written: the new program, config.json and native-host.json, each
// under its temporary name. Each rename waits the scan out, whether or not a file stands
// under the target name, and the old program is never moved aside for the new copy's sake.
// A real scanner's hold begins as the writer closes the file; the stand-in's begins when it
// hears of the new file, and a small one may be written and moved in before that, the
// more often the busier the machine: the outcome must be the same in every round, and the
// rounds go on, up to ten, until each of the three files has been held in one of them.
TEST_F(Install, ScansOfAMomentOfEveryNewFileAreWaitedOut) {
    const struct {
        const char* what;
        bool installedBefore;
    } cases[] = {{"a first install", false}, {"a reinstall", true}};
    for (const auto& c : cases) {
        bool program = false, config = false, hostManifest = false;
        int rounds = 0;
        while (!(program && config && hostManifest) && rounds < 10) {
            ++rounds;
            test::removeTree(dir);
            test::makeDirs(dir);
            if (c.installedBefore) {
                test::copyFile(test::agentExe(), exe);
                ASSERT_TRUE(saveConfig(chosen()));
                test::writeFile(manifest, expectedManifest(idB));
            }
            deleteKey(chromeKey);
            deleteKey(edgeKey);
            test::Scanner scanner(dir, 1500,
                                  {"Kelvora-Windows.exe", "config.json", "native-host.json"});
            ASSERT_TRUE(scanner.watching()) << c.what;
            const Status status = install(chosen());
            const auto held = test::namesOf(scanner.stop(), "held");
            ASSERT_TRUE(status) << c.what << ": " << status.error().text;
            EXPECT_FALSE(anyMovedAside(held)) << c.what;
            EXPECT_TRUE(holds(exe, test::readFile(runningProgram()))) << c.what;
            EXPECT_EQ(loadConfig().value_or(Config{}), chosen()) << c.what;
            EXPECT_EQ(test::readFile(manifest), expectedManifest(idA)) << c.what;
            EXPECT_EQ(defaultValue(chromeKey), manifest) << c.what;
            EXPECT_EQ(defaultValue(edgeKey), manifest) << c.what;
            for (const auto& left : test::listDir(dir))
                EXPECT_FALSE(left.ends_with(".tmp") || left.ends_with(".old"))
                    << c.what << ": " << left;
            // The scans happened, each on the new file before it was moved in.
            program = program || anyOf(held, "Kelvora-Windows.exe.", ".tmp");
            config = config || anyOf(held, "config.json.", ".tmp");
            hostManifest = hostManifest || anyOf(held, "native-host.json.", ".tmp");
        }
        EXPECT_TRUE(program) << c.what << ": the program never held in " << rounds << " rounds";
        EXPECT_TRUE(config) << c.what << ": config.json never held in " << rounds << " rounds";
        EXPECT_TRUE(hostManifest) << c.what << ": native-host.json never held in " << rounds
                                  << " rounds";
        if (rounds > 1) std::printf("[   NOTE   ] %s: shown in round %d\n", c.what, rounds);
    }
}

// A scan of the new program that outlasts the bound (6 s against 2.51 s): the install stops
// at the copy with the rename's error, naming the program and its code, and leaves what
// was there whole: the old program under its name, never moved aside, and nothing after
// the copy done.
TEST_F(Install, AScanOfTheNewProgramThatOutlastsTheBoundStopsTheInstallCleanly) {
    const struct {
        const char* what;
        bool installedBefore;
    } cases[] = {{"a first install", false}, {"a reinstall", true}};
    const auto oldProgram = test::readFile(test::agentExe());
    for (const auto& c : cases) {
        test::removeTree(dir);
        test::makeDirs(dir);
        if (c.installedBefore) {
            test::copyFile(test::agentExe(), exe);
            ASSERT_TRUE(saveConfig(chosen()));
        }
        const auto oldConfig = test::readFile(configFile);
        deleteKey(chromeKey);
        deleteKey(edgeKey);
        const std::size_t toolRuns = schtasks.runs().size();
        test::Scanner scanner(dir, 6000, {"Kelvora-Windows.exe"});
        ASSERT_TRUE(scanner.watching()) << c.what;
        const Status status = install(chosen());
        const auto held = test::namesOf(scanner.stop(), "held");
        ASSERT_FALSE(status) << c.what;
        EXPECT_TRUE(anyOf(held, "Kelvora-Windows.exe.", ".tmp")) << c.what;
        EXPECT_FALSE(anyMovedAside(held)) << c.what;
        EXPECT_FALSE(status.error().command) << c.what;
        EXPECT_EQ(status.error().text.find("Không khôi phục"), std::string::npos)
            << status.error().text;
        EXPECT_TRUE(status.error().text.starts_with("Không thay được tệp “" + exe + "”: "))
            << status.error().text;
        EXPECT_TRUE(status.error().text.ends_with("(mã 32).")) << status.error().text;
        if (c.installedBefore)
            EXPECT_TRUE(holds(exe, oldProgram)) << c.what;
        else
            EXPECT_FALSE(test::exists(exe)) << c.what;
        EXPECT_EQ(test::readFile(configFile), oldConfig) << c.what;
        EXPECT_EQ(schtasks.runs().size(), toolRuns) << c.what;
        expectNotRegistered();
        // The new copy could not be deleted while it was scanned: it is a left-over that a
        // later run sweeps up once it is old.
        for (const auto& left : test::listDir(dir)) {
            EXPECT_FALSE(left.ends_with(".old")) << c.what << ": " << left;
            if (left.ends_with(".tmp")) test::setWrittenSecondsAgo(dir + "\\" + left, 11 * 60);
        }
        sweepLeftovers();
        for (const auto& left : test::listDir(dir))
            EXPECT_FALSE(left.ends_with(".tmp")) << c.what << ": " << left;
    }
}

TEST(ExecutablePath, IsTheFullPathOfTheRunningProgram) {
    const auto path = platform::executablePath();
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(*path, runningProgram());
    EXPECT_TRUE(path->ends_with("\\app_tests.exe")) << *path;
}

} // namespace
} // namespace kelvora
