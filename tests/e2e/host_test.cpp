// The built agent started exactly as Chrome on Windows starts a native-messaging host:
// the extension's origin, then "--parent-window=0", and pipes on standard input and output.

#include "support/frame.hpp"
#include "support/stand_ins.hpp"

#include <gtest/gtest.h>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string origin = "chrome-extension://" + id + "/";
const std::string notInstalled =
    R"({"ok":false,"error":"Bộ chạy Windows chưa được cài cho ID tiện ích này.","enabled":false})";
const std::string invalidMessage =
    R"({"ok":false,"error":"Thông điệp không hợp lệ.","enabled":false})";

std::string config(
    bool enabled, const std::string& token,
    const std::string& browser = R"(C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe)") {
    return R"({"Browser": ")" + browser + R"(", "Profile": "Profile 3", "ExtensionID": ")" + id +
           R"(", "Times": ["11:59:59", "23:59:59"], "Token": ")" + token + R"(", "Enabled": )" +
           (enabled ? "true" : "false") + "}";
}

class Host : public ::testing::Test {
protected:
    TempDir root;
    std::string dir = root / "Local\\Kelvora\\Windows";
    Schtasks schtasks;

    void SetUp() override {
        makeDirs(dir);
        writeFile(dir + "\\config.json", config(false, ""));
    }

    Outcome ask(const std::string& input, const std::string& from = origin) {
        Launch launch;
        launch.program = agentExe();
        launch.commandLine = "\"" + agentExe() + "\" " + from + " --parent-window=0";
        launch.env = {{"LOCALAPPDATA", root / "Local"}};
        launch.input = input;
        Outcome outcome = run(launch);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0u);
        return outcome;
    }
    std::string answer(const std::string& body) { return ask(frame(body)).output; }
};

TEST_F(Host, StatusOfAFreshInstallation) {
    EXPECT_EQ(
        answer(R"({"action":"status"})"),
        frame(R"({"ok":true,"version":"0.7.2","enabled":false,"times":["11:59:59","23:59:59"],)"
              R"("browser":"chrome.exe","profile":"Profile 3"})"));
}

TEST_F(Host, StatusReportsTheStoredValuesAndChangesNothing) {
    const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
    writeFile(dir + "\\config.json", config(true, token, R"(D:\\x\\MSEDGE.EXE)"));
    EXPECT_EQ(answer(R"({"ACTION":"status","enabled":false,"times":["01:00:00","02:00:00"]})"),
              frame(R"({"ok":true,"version":"0.7.2","token":")" + token +
                    R"(","enabled":true,"times":["11:59:59","23:59:59"],)"
                    R"("browser":"MSEDGE.EXE","profile":"Profile 3"})"));
    EXPECT_TRUE(schtasks.runs().empty());
}

TEST_F(Host, ConfigureOnThenOff) {
    const std::string on =
        answer(R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})");
    const auto saved = readFile(dir + "\\config.json");
    ASSERT_TRUE(saved);
    const std::size_t at = saved->find("\"Token\": \"");
    ASSERT_NE(at, std::string::npos);
    const std::string token = saved->substr(at + 10, 43);
    EXPECT_EQ(on, frame(R"({"ok":true,"version":"0.7.2","token":")" + token +
                        R"(","enabled":true,"times":["06:00:00","18:00:00"],)"
                        R"("browser":"chrome.exe","profile":"Profile 3"})"));
    ASSERT_EQ(schtasks.runs().size(), 1u);
    EXPECT_EQ(schtasks.runs()[0][0], "/Create");

    // No "enabled" member asks for the schedule to be off.
    const std::string off = answer(R"({"action":"configure","times":["07:00:00","19:00:00"]})");
    EXPECT_EQ(off, frame(R"({"ok":true,"version":"0.7.2","token":")" + token +
                         R"(","enabled":false,"times":["07:00:00","19:00:00"],)"
                         R"("browser":"chrome.exe","profile":"Profile 3"})"));
    EXPECT_EQ(schtasks.runs().back()[0], "/Delete");
}

TEST_F(Host, FailuresGiveExactlyOneResponse) {
    const std::string unsupported =
        R"({"ok":false,"error":"Thao tác không được hỗ trợ.","errorCode":"WINDOWS_CONFIG","enabled":false})";
    const std::string badTimes =
        R"({"ok":false,"error":"Cần hai mốc giờ khác nhau, đúng HH:mm:ss.","errorCode":"WINDOWS_CONFIG","enabled":false})";
    const std::string body8192 =
        R"({"action":"status","x":")" + std::string(8192 - 26, 'x') + "\"}";
    ASSERT_EQ(body8192.size(), 8192u);
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"length 0", std::string(4, '\0'), invalidMessage},
        {"length 8193", frame(body8192 + " "), invalidMessage},
        {"length 0x80000000", std::string("\0\0\0\x80", 4) + "{}", invalidMessage},
        {"input ends after 3 bytes", std::string("\x05\0\0", 3), invalidMessage},
        {"body cut short", frame(R"({"action":"status"})").substr(0, 10), invalidMessage},
        {"not JSON", frame("status"), invalidMessage},
        {"two values", frame(R"({"action":"status"} {})"), invalidMessage},
        {"enabled as a string", frame(R"({"action":"configure","enabled":"true"})"),
         invalidMessage},
        {"8192 bytes are read", frame(body8192),
         frame(R"({"ok":true,"version":"0.7.2","enabled":false,"times":["11:59:59","23:59:59"],)"
               R"("browser":"chrome.exe","profile":"Profile 3"})")},
        {"action in capitals", frame(R"({"action":"STATUS"})"), unsupported},
        {"Status", frame(R"({"action":"Status"})"), unsupported},
        {"no action", frame("{}"), unsupported},
        {"null body", frame("null"), unsupported},
        {"configure without times", frame(R"({"action":"configure","enabled":true})"), badTimes},
        {"configure with equal times",
         frame(R"({"action":"configure","enabled":false,"times":["08:00:00","08:00:00"]})"),
         badTimes},
    };
    for (const auto& c : cases) {
        const std::string output = ask(c.input).output;
        const std::string expected = c.expected.starts_with("{") ? frame(c.expected) : c.expected;
        EXPECT_EQ(output, expected) << c.name;
    }
    EXPECT_TRUE(schtasks.runs().empty());
}

TEST_F(Host, TheFailureFrameIs72Bytes) {
    const std::string output = answer("[");
    ASSERT_EQ(output.size(), 76u);
    EXPECT_EQ(output.substr(0, 4), std::string("\x48\0\0\0", 4));
}

TEST_F(Host, FailedRegistrationNamesTheStepAndTheCode) {
    schtasks.script("/Create", 1,
                    "ERROR: Cannot create a file when that file already exists. 0x800700B7");
    EXPECT_EQ(
        answer(R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})"),
        frame(
            R"({"ok":false,"error":"Windows chưa thực hiện được thao tác TASK_REGISTER (mã 0x800700B7).",)"
            R"("errorCode":"TASK_REGISTER","systemCode":"0x800700B7","enabled":false})"));
    // The record as it was before, written back in the agent's own layout.
    EXPECT_EQ(readFile(dir + "\\config.json"),
              "{\n  \"Browser\": \"C:\\\\Program "
              "Files\\\\Google\\\\Chrome\\\\Application\\\\chrome.exe\",\n"
              "  \"Profile\": \"Profile 3\",\n  \"ExtensionID\": \"" +
                  id +
                  "\",\n"
                  "  \"Times\": [\n    \"11:59:59\",\n    \"23:59:59\"\n  ],\n"
                  "  \"Token\": \"\",\n  \"Enabled\": false\n}");
}

TEST_F(Host, OnlyTheInstalledExtensionIsServedAndItsRequestStaysUnread) {
    const std::string request = frame(R"({"action":"status"})");
    const std::string other = "chrome-extension://" + std::string(32, 'b') + "/";
    for (const std::string& from : std::vector<std::string>{
             "chrome-extension://" + id, "chrome-extension://" + std::string(32, 'A') + "/",
             "chrome-extension://ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP/", origin + "x", origin + "/",
             other, std::string("chrome-extension://")}) {
        const Outcome outcome = ask(request, from);
        EXPECT_EQ(outcome.output, frame(notInstalled)) << from;
        EXPECT_EQ(outcome.unreadInput, request.size()) << from;
    }
}

TEST_F(Host, NoUsableConfigurationMeansNotInstalled) {
    const std::string request = frame(R"({"action":"status"})");
    for (const std::string& file :
         {std::string(), std::string("{"), config(false, "", "chrome.exe")}) {
        if (file.empty())
            removeTree(dir + "\\config.json");
        else
            writeFile(dir + "\\config.json", file);
        const Outcome outcome = ask(request);
        EXPECT_EQ(outcome.output, frame(notInstalled)) << file;
        EXPECT_EQ(outcome.unreadInput, request.size()) << file;
    }
}

TEST_F(Host, AHugeConfigurationFileMeansNotInstalled) {
    writeSparseFile(dir + "\\config.json", 100ull << 30, config(false, ""));
    const std::string request = frame(R"({"action":"status"})");
    const Outcome outcome = ask(request);
    EXPECT_EQ(outcome.output, frame(notInstalled));
    EXPECT_EQ(outcome.unreadInput, request.size());
}

// A task file that another program holds open cannot be deleted, however old: the sweep
// leaves it alone and the configure that meets it goes on.
TEST_F(Host, ATaskFileInUseByAnotherProgramSurvivesTheSweep) {
    const std::string held = dir + "\\task-00000000000000aa.xml";
    const std::string stale = dir + "\\task-00000000000000bb.xml";
    writeFile(held, "in use");
    writeFile(stale, "left over");
    setWrittenSecondsAgo(held, 3600);
    setWrittenSecondsAgo(stale, 3600);
    const HANDLE other =
        CreateFileW(wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const std::string on =
        answer(R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})");
    const std::string off =
        answer(R"({"action":"configure","enabled":false,"times":["06:00:00","18:00:00"]})");
    CloseHandle(other);
    EXPECT_NE(on.find(R"("ok":true)"), std::string::npos) << on;
    EXPECT_NE(off.find(R"("ok":true)"), std::string::npos) << off;
    EXPECT_EQ(readFile(held), "in use");
    EXPECT_FALSE(exists(stale));
}

TEST_F(Host, ASecondFrameIsNeverRead) {
    const std::string second =
        frame(R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})");
    const Outcome outcome = ask(frame(R"({"action":"status"})") + second);
    EXPECT_EQ(
        outcome.output,
        frame(R"({"ok":true,"version":"0.7.2","enabled":false,"times":["11:59:59","23:59:59"],)"
              R"("browser":"chrome.exe","profile":"Profile 3"})"));
    EXPECT_EQ(outcome.unreadInput, second.size());
    EXPECT_TRUE(schtasks.runs().empty());
}

} // namespace
} // namespace kelvora::test
