// The installer window of the built agent, driven from another process by the installer
// driver, over browser profiles that the test lays out.

#include "app/leftovers.hpp"
#include "app/store.hpp"
#include "core/version.hpp"
#include "support/agent_home.hpp"
#include "support/program_copies.hpp"
#include "support/rename_stop.hpp"
#include "support/system_root.hpp"
#include "support/user_policies.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kelvora::test {
namespace {

const std::string idA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string idB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string chromeKey =
    R"(HKCU\Software\Google\Chrome\NativeMessagingHosts\vn.kelvora.windows)";
const std::string edgeKey =
    R"(HKCU\Software\Microsoft\Edge\NativeMessagingHosts\vn.kelvora.windows)";
const std::string noProfile =
    "Chưa tìm thấy hồ sơ Chrome/Edge. Hãy mở trình duyệt đã cài Kelvora rồi mở lại bộ cài.";
const std::string invalid = "Trình duyệt, hồ sơ hoặc ID tiện ích chưa hợp lệ.";
const std::string installedText = "Đã cài kết nối Windows. Mở tiện ích → Tự động quét nền, chọn "
                                  "“Chạy cả khi đã đóng trình duyệt” rồi bấm Lưu lịch.";
const std::string removedText = "Đã gỡ lịch Windows và kết nối bộ chạy nền. Dữ liệu đơn hàng "
                                "trong tiện ích vẫn được giữ.";
const std::string putBackText = "Đã khôi phục chương trình Kelvora-Windows.exe từ bản dự phòng, vì "
                                "lần cài trước bị ngắt giữa chừng.";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string preferences(const std::string& id, const std::string& name) {
    return R"({"extensions":{"settings":{")" + id + R"(":{"path":"x","manifest":{"name":")" + name +
           R"(","version":"1.0"}}}}})";
}

class Installer : public ::testing::Test, protected AgentHome {
protected:
    Installer() : AgentHome("Local", Folder::NotYet) {}

    std::string programFiles = root / "Program Files";
    std::string programFilesX86 = root / "Program Files (x86)";
    std::string chrome = programFiles + "\\Google\\Chrome\\Application\\chrome.exe";

    void SetUp() override {
        makeDirs(local);
        makeDirs(programFiles);
        makeDirs(programFilesX86);
    }
    void TearDown() override {
        for (const auto& key : {chromeKey, edgeKey}) reg({"delete", key, "/f"});
    }

    void browserWithProfiles() {
        makeDirs(programFiles + "\\Google\\Chrome\\Application");
        copyFile(standIn("chrome.exe"), chrome);
        const std::string data = local + "\\Google\\Chrome\\User Data";
        makeDirs(data + "\\Default");
        writeFile(data + "\\Default\\Preferences", preferences(idA, "Kelvora – Đơn hàng"));
        makeDirs(data + "\\Profile 1");
        writeFile(data + "\\Profile 1\\Preferences", preferences(idB, "Something else"));
        makeDirs(programFilesX86 + "\\Microsoft\\Edge\\Application");
        copyFile(standIn("chrome.exe"),
                 programFilesX86 + "\\Microsoft\\Edge\\Application\\msedge.exe");
        const std::string edge = local + "\\Microsoft\\Edge\\User Data\\Default";
        makeDirs(edge);
        writeFile(edge + "\\Secure Preferences", preferences(idB, "KELVORA"));
    }

    static Outcome reg(const std::vector<std::string>& args) {
        Launch launch;
        launch.program = systemFolder() + "\\reg.exe";
        launch.commandLine = "reg.exe";
        for (const auto& a : args) launch.commandLine += " \"" + a + "\"";
        launch.input = "";
        return run(launch);
    }

    // Opens the installer, runs the driver's commands against it and gives the driver's
    // lines; the installer must have ended with exit status 0 once the commands close it.
    std::vector<std::string> drive(std::vector<std::string> commands) {
        Outcome installer;
        std::thread window(
            [&] { installer = run(installerWindow(local, programFiles, programFilesX86)); });
        const Outcome driven = run(installerDriver(commands));
        window.join();
        EXPECT_EQ(driven.exitCode, 0u) << driven.output;
        EXPECT_TRUE(installer.finished);
        EXPECT_EQ(installer.exitCode, 0u);
        auto out = lines(driven.output);
        EXPECT_FALSE(out.empty());
        if (!out.empty()) {
            EXPECT_EQ(out[0], "window Kelvora · Bộ chạy Windows " + std::string(version));
            out.erase(out.begin());
        }
        return out;
    }
};

TEST_F(Installer, TheWindowAndItsControls) {
    const auto out = drive({"window", "controls"});
    ASSERT_EQ(out.size(), 10u);
    unsigned long style = std::stoul(out[0].substr(5, 8), nullptr, 16);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              unsigned(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u);
    EXPECT_EQ(out[0].substr(14), "723 420");
    const struct {
        std::string id, windowClass;
        unsigned long style;
        std::string rect, text;
    } expected[] = {
        // The list keeps its scroll bar and the box its border for themselves, so neither
        // bit stays in the control's own style once it is made.
        {"0", "static", 0, "24,20,675,28", "Tự đồng bộ khi đã đóng Chrome / Edge"},
        {"0", "static", 0, "24,57,675,42",
         "Chọn đúng trình duyệt và hồ sơ đang cài Kelvora. Bộ chạy dùng tài khoản Windows hiện "
         "tại."},
        {"100", "combobox", 0x010003, "24,103,675,", ""},
        {"0", "static", 0, "24,145,675,24",
         "ID tiện ích (có trong trang quản lý tiện ích nếu chưa tự nhận diện được)"},
        {"101", "edit", 0x010080, "24,176,675,29", ""},
        {"102", "button", 0x10001, "24,227,255,38", "Cài kết nối Windows"},
        {"103", "button", 0x10000, "296,227,220,38", "Gỡ lịch và kết nối"},
        {"104", "static", 0, "24,288,675,68",
         "Sau khi cài, bật chế độ Windows trong tiện ích để chọn lịch. Không cần quyền quản trị "
         "hay mật khẩu Windows."},
        {"0", "static", 0, "24,366,675,40",
         "Máy cần đang đăng nhập Windows, có mạng và đang thức. Trình duyệt được mở thu nhỏ để "
         "quét."},
    };
    for (std::size_t i = 0; i < 9; ++i) {
        const std::string& line = out[i + 1];
        std::vector<std::string> f;
        for (std::size_t at = 8;;) {
            const std::size_t bar = line.find('|', at);
            f.push_back(line.substr(at, bar - at));
            if (bar == std::string::npos || f.size() == 5) break;
            at = bar + 1;
        }
        ASSERT_EQ(f.size(), 5u) << line;
        std::string cls = f[1];
        for (char& c : cls) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(f[0], expected[i].id) << line;
        EXPECT_EQ(cls, expected[i].windowClass) << line;
        const unsigned long bits = std::stoul(f[2], nullptr, 16);
        EXPECT_EQ(bits & (expected[i].style | WS_CHILD | WS_VISIBLE),
                  expected[i].style | WS_CHILD | WS_VISIBLE)
            << line;
        EXPECT_TRUE(f[3].starts_with(expected[i].rect)) << line; // a closed list is shorter
        EXPECT_EQ(f[4], expected[i].text) << line;
    }
}

TEST_F(Installer, NoProfileFound) {
    EXPECT_EQ(drive({"items", "selected", "text", "101", "click", "102", "text", "104"}),
              (std::vector<std::string>{"items 0", "selected -1", "text ", "text " + noProfile}));
}

TEST_F(Installer, CandidatesInByteOrderAndTheIdBox) {
    browserWithProfiles();
    const auto out = drive({"items",  "selected",  "text",   "101", // start
                            "select", "1",         "text",   "101",
                            "click",  "102",       "text",   "104", // fallback
                            "select", "2",         "text",   "101", // Edge
                            "type",   "my own id", "notify", "3",
                            "text",   "101", // focus overwrites
                            "select", "0",         "type",   " " + idA + " ",
                            "click",  "102",       "text",   "104"});
    EXPECT_EQ(out, (std::vector<std::string>{"items 3", "item Chrome · Default · " + idA,
                                             "item Chrome · Profile 1 · nhập ID tiện ích",
                                             "item Edge · Default · " + idB, "selected 0",
                                             "text " + idA, "text ", "text " + invalid,
                                             "text " + idB, "text " + idB, "text " + invalid}));
    EXPECT_FALSE(exists(dir));
}

TEST_F(Installer, InstallThenRemove) {
    browserWithProfiles();
    EXPECT_EQ(drive({"click", "102", "text", "104"}),
              std::vector<std::string>{"text " + installedText});
    const std::string manifest = dir + "\\native-host.json";
    EXPECT_TRUE(exists(exe));
    EXPECT_TRUE(exists(manifest));
    const auto config = readFile(configFile);
    ASSERT_TRUE(config);
    EXPECT_NE(config->find("\"ExtensionID\": \"" + idA + "\""), std::string::npos) << *config;
    EXPECT_NE(config->find("\"Enabled\": false"), std::string::npos) << *config;
    for (const auto& key : {chromeKey, edgeKey}) {
        const Outcome query = reg({"query", key, "/ve"});
        EXPECT_EQ(query.exitCode, 0u) << key;
        EXPECT_NE(query.output.find(manifest), std::string::npos) << query.output;
    }

    EXPECT_EQ(drive({"click", "103", "text", "104"}),
              std::vector<std::string>{"text " + removedText});
    for (const auto& key : {chromeKey, edgeKey})
        EXPECT_NE(reg({"query", key, "/ve"}).exitCode, 0u) << key;
    EXPECT_FALSE(exists(configFile));
    EXPECT_TRUE(exists(exe));
    EXPECT_TRUE(exists(manifest));
}

TEST_F(Installer, RemoveWhenNothingIsInstalled) {
    EXPECT_EQ(drive({"click", "103", "text", "104"}),
              std::vector<std::string>{"text " + removedText});
}

TEST_F(Installer, AFailingTaskRemovalKeepsEverything) {
    browserWithProfiles();
    EXPECT_EQ(drive({"click", "102", "text", "104"}),
              std::vector<std::string>{"text " + installedText});
    // A wake task exists, and deleting it fails.
    schtasks.script("/Query", 0, "Kelvora-AutoSync");
    schtasks.script("/Delete", 1, "ERROR: Access is denied.");
    EXPECT_EQ(drive({"click", "103", "text", "104"}),
              std::vector<std::string>{
                  "text Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã 1)."});
    EXPECT_TRUE(exists(configFile));
    for (const auto& key : {chromeKey, edgeKey})
        EXPECT_EQ(reg({"query", key, "/ve"}).exitCode, 0u) << key;
}

// The installer with Chrome's and Edge's native-messaging policies in this user's hive: an
// install that succeeds says so, and then names the browser and the policy by which that
// browser will ignore the registration. The install itself is whole either way.
class InstallerPolicy : public Installer {
protected:
    void SetUp() override {
        Installer::SetUp();
        if (!policies.unusable().empty()) GTEST_SKIP() << policies.unusable();
        browserWithProfiles();
    }

    void installedWhole() {
        EXPECT_TRUE(exists(exe));
        EXPECT_TRUE(exists(configFile));
        for (const auto& key : {chromeKey, edgeKey})
            EXPECT_EQ(reg({"query", key, "/ve"}).exitCode, 0u) << key;
    }

    UserPolicies policies;
};

TEST_F(InstallerPolicy, UserLevelHostsOffNamesTheBrowserAndThePolicy) {
    ASSERT_EQ(policies.userLevelHosts(Browser::Chrome, "REG_DWORD", "0"), "");
    EXPECT_EQ(drive({"click", "102", "text", "104"}),
              std::vector<std::string>{
                  "text " + installedText +
                  " Lưu ý: chính sách NativeMessagingUserLevelHosts khiến Chrome bỏ qua kết nối "
                  "này. Cần quản trị viên cho phép vn.kelvora.windows."});
    installedWhole();
}

TEST_F(InstallerPolicy, ABlocklistOfAllNamesTheBrowserAndThePolicy) {
    ASSERT_EQ(policies.blocklist(Browser::Edge, {"*"}), "");
    EXPECT_EQ(drive({"click", "102", "text", "104"}),
              std::vector<std::string>{
                  "text " + installedText +
                  " Lưu ý: chính sách NativeMessagingBlocklist khiến Edge bỏ qua kết nối này. Cần "
                  "quản trị viên cho phép vn.kelvora.windows."});
    installedWhole();
}

TEST_F(InstallerPolicy, AnAllowlistThatNamesTheHostLiftsABlocklistOfAll) {
    ASSERT_EQ(policies.blocklist(Browser::Edge, {"*"}), "");
    ASSERT_EQ(policies.allowlist(Browser::Edge, {"vn.kelvora.windows"}), "");
    EXPECT_EQ(drive({"click", "102", "text", "104"}),
              std::vector<std::string>{"text " + installedText});
    installedWhole();
}

TEST_F(InstallerPolicy, AValueOfAnotherTypeIsNotSet) {
    ASSERT_EQ(policies.userLevelHosts(Browser::Chrome, "REG_BINARY", "00000000"), "");
    EXPECT_EQ(drive({"click", "102", "text", "104"}),
              std::vector<std::string>{"text " + installedText});
    installedWhole();
}

// A failed install has no registration to warn about: its error stands alone.
TEST_F(InstallerPolicy, AFailedInstallShowsOnlyItsError) {
    ASSERT_EQ(policies.userLevelHosts(Browser::Chrome, "REG_DWORD", "0"), "");
    schtasks.script("/Query", 0, "Kelvora-AutoSync");
    schtasks.script("/Delete", 1, "ERROR: Access is denied.");
    EXPECT_EQ(drive({"click", "102", "text", "104"}),
              std::vector<std::string>{
                  "text Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã 1)."});
}

// An install over a copy that runs as a host, ended from outside exactly between its two
// renames: the old program is aside, the new one not yet in. No Kelvora-Windows.exe is left,
// a sweep long after keeps the one moved aside, the next start of the installer (the
// downloaded one, not the installed copy) puts it back and says so, and installing again
// ends with the new program, the registration and the configuration agreeing.
TEST_F(Installer, AnInstallEndedBetweenItsTwoRenamesIsMendedByTheNextInstallerStart) {
    makeDirs(dir);
    copyFile(agentExe(), exe);
    const auto oldProgram = readFile(exe);
    const Config config{R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
                        "Default",
                        idA,
                        {"11:59:59", "23:59:59"},
                        "",
                        false};
    ASSERT_TRUE(saveConfig(config));
    const auto oldConfig = readFile(configFile);
    Launch browser = hostLaunch("chrome-extension://" + idA + "/", exe);
    browser.input = std::string();
    browser.inputEnds = false;
    browser.timeoutMs = 120000;
    Running host(browser);
    ASSERT_TRUE(host.started());

    const std::string installer = programDir() + "\\install-run.exe";
    Start start;
    start.program = installer;
    start.commandLine = "\"" + installer + "\" " + idA;
    start.env = env();
    const StoppedRun cut = runStoppingAtRenames(start, [&](const std::string& to) {
        return to.ends_with("\\Kelvora-Windows.exe") && !movedAside(dir).empty() ? AtRename::End
                                                                                 : AtRename::GoOn;
    });
    ASSERT_TRUE(cut.started);
    ASSERT_TRUE(cut.endedAtRename) << cut.renames << " renames";
    EXPECT_FALSE(exists(exe));
    const auto aside = movedAside(dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(holds(dir + "\\" + aside[0], oldProgram));

    // The old copy's host ends, so that nothing but the rule keeps its file from a sweep. Long
    // after, a run sweeps: the new copy's temporary file goes, the only program stays.
    host.closeInput();
    ASSERT_TRUE(host.finish().finished);
    for (const auto& name : listDir(dir)) setWrittenSecondsAgo(dir + "\\" + name, 11 * 60);
    sweepLeftovers();
    EXPECT_EQ(movedAside(dir), aside);
    for (const auto& name : listDir(dir)) EXPECT_FALSE(name.ends_with(".tmp")) << name;

    EXPECT_EQ(drive({"text", "104"}), std::vector<std::string>{"text " + putBackText});
    EXPECT_TRUE(holds(exe, oldProgram));
    EXPECT_TRUE(movedAside(dir).empty());
    EXPECT_EQ(readFile(configFile), oldConfig);
    // A start with nothing to put back shows its hint, as ever.
    const auto hint = drive({"text", "104"});
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_TRUE(hint[0].starts_with("text Sau khi cài")) << hint[0];

    Launch again;
    again.program = installer;
    again.commandLine = start.commandLine;
    again.env = env();
    again.input = std::string();
    const Outcome installed = run(again);
    ASSERT_TRUE(installed.finished);
    EXPECT_EQ(installed.output, "ok");
    EXPECT_TRUE(holds(exe, readFile(installer)));
    EXPECT_EQ(loadConfig().value_or(Config{}), config);
    const std::string manifest = dir + "\\native-host.json";
    EXPECT_NE(readFile(manifest).value_or("").find("chrome-extension://" + idA + "/"),
              std::string::npos);
    for (const auto& key : {chromeKey, edgeKey}) {
        const Outcome query = reg({"query", key, "/ve"});
        EXPECT_EQ(query.exitCode, 0u) << key;
        EXPECT_NE(query.output.find(manifest), std::string::npos) << query.output;
    }
}

} // namespace
} // namespace kelvora::test
