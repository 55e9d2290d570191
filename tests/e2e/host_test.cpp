// The built agent started exactly as Chrome on Windows starts a native-messaging host:
// the extension's origin, then "--parent-window=0", and pipes on standard input and output.

#include "app/store.hpp"
#include "core/version.hpp"
#include "support/agent_home.hpp"
#include "support/frame.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string origin = "chrome-extension://" + id + "/";
// The start of every answer that serves the request.
const std::string servedStart = R"({"ok":true,"version":")" + std::string(version) + R"(",)";
const std::string notInstalled =
    R"({"ok":false,"error":"Bộ chạy Windows chưa được cài cho ID tiện ích này.","enabled":false})";
const std::string invalidMessage =
    R"({"ok":false,"error":"Thông điệp không hợp lệ.","enabled":false})";
// The record of SetUp after a failed turn-off has put it back, in the agent's own layout.
const std::string putBack =
    "{\n  \"Browser\": \"C:\\\\Program Files\\\\Google\\\\Chrome\\\\Application\\\\chrome.exe\",\n"
    "  \"Profile\": \"Profile 3\",\n  \"ExtensionID\": \"" +
    id +
    "\",\n"
    "  \"Times\": [\n    \"11:59:59\",\n    \"23:59:59\"\n  ],\n"
    "  \"Token\": \"\",\n  \"Enabled\": false\n}";

std::string config(
    bool enabled, const std::string& token,
    const std::string& browser = R"(C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe)") {
    return R"({"Browser": ")" + browser + R"(", "Profile": "Profile 3", "ExtensionID": ")" + id +
           R"(", "Times": ["11:59:59", "23:59:59"], "Token": ")" + token + R"(", "Enabled": )" +
           (enabled ? "true" : "false") + "}";
}

class Host : public ::testing::Test, protected AgentHome {
protected:
    void SetUp() override { writeFile(configFile, config(false, "")); }

    Launch host(const std::string& from = origin) const { return hostLaunch(from); }
    static Outcome finish(const Launch& launch) {
        Outcome outcome = run(launch);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0u);
        return outcome;
    }
    Outcome ask(const std::string& input, const std::string& from = origin) {
        Launch launch = host(from);
        launch.input = input;
        return finish(launch);
    }
    std::string answer(const std::string& body) { return ask(frame(body)).output; }
};

TEST_F(Host, StatusOfAFreshInstallation) {
    EXPECT_EQ(answer(R"({"action":"status"})"),
              frame(servedStart + R"("enabled":false,"times":["11:59:59","23:59:59"],)"
                                  R"("browser":"chrome.exe","profile":"Profile 3"})"));
}

TEST_F(Host, StatusReportsTheStoredValuesAndChangesNothing) {
    const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
    writeFile(configFile, config(true, token, R"(D:\\x\\MSEDGE.EXE)"));
    EXPECT_EQ(answer(R"({"ACTION":"status","enabled":false,"times":["01:00:00","02:00:00"]})"),
              frame(servedStart + R"("token":")" + token +
                    R"(","enabled":true,"times":["11:59:59","23:59:59"],)"
                    R"("browser":"MSEDGE.EXE","profile":"Profile 3"})"));
    EXPECT_TRUE(schtasks.runs().empty());
}

TEST_F(Host, ConfigureOnThenOff) {
    const std::string on =
        answer(R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})");
    const auto saved = readFile(configFile);
    ASSERT_TRUE(saved);
    const std::size_t at = saved->find("\"Token\": \"");
    ASSERT_NE(at, std::string::npos);
    const std::string token = saved->substr(at + 10, 43);
    EXPECT_EQ(on, frame(servedStart + R"("token":")" + token +
                        R"(","enabled":true,"times":["06:00:00","18:00:00"],)"
                        R"("browser":"chrome.exe","profile":"Profile 3"})"));
    ASSERT_EQ(schtasks.runs().size(), 1u);
    EXPECT_EQ(schtasks.runs()[0][0], "/Create");
    // Without a console window of its own: the agent has no console to lend it.
    auto started = schtasks.started(0);
    EXPECT_EQ(started["consoles"], "1");
    EXPECT_EQ(started["window"], "0");

    // No "enabled" member asks for the schedule to be off.
    const std::string off = answer(R"({"action":"configure","times":["07:00:00","19:00:00"]})");
    EXPECT_EQ(off, frame(servedStart + R"("token":")" + token +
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
         frame(servedStart + R"("enabled":false,"times":["11:59:59","23:59:59"],)"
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
    // Saved only once the task exists: config.json was never touched.
    EXPECT_EQ(readFile(configFile), config(false, ""));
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
            removeTree(configFile);
        else
            writeFile(configFile, file);
        const Outcome outcome = ask(request);
        EXPECT_EQ(outcome.output, frame(notInstalled)) << file;
        EXPECT_EQ(outcome.unreadInput, request.size()) << file;
    }
}

TEST_F(Host, AHugeConfigurationFileMeansNotInstalled) {
    writeSparseFile(configFile, 100ull << 30, config(false, ""));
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
    EXPECT_EQ(outcome.output,
              frame(servedStart + R"("enabled":false,"times":["11:59:59","23:59:59"],)"
                                  R"("browser":"chrome.exe","profile":"Profile 3"})"));
    EXPECT_EQ(outcome.unreadInput, second.size());
    EXPECT_TRUE(schtasks.runs().empty());
}

// The host's standard input as a message pipe, fed from a thread of its own: each write
// arrives as one read, and a write of nothing as a successful read of nothing, which is
// what a writer's zero-length writes give the host on Windows. (Wine keeps them only for a
// message pipe, hence this kind.)
class MessageInput {
public:
    MessageInput() {
        static LONG made = 0;
        const std::wstring name = L"\\\\.\\pipe\\kelvora-test-input-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(InterlockedIncrement(&made));
        server_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        client_ = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, &inheritable,
                              OPEN_EXISTING, 0, nullptr);
        DWORD mode = PIPE_READMODE_MESSAGE;
        ready_ = server_ != INVALID_HANDLE_VALUE && client_ != INVALID_HANDLE_VALUE &&
                 SetNamedPipeHandleState(client_, &mode, nullptr, nullptr);
    }
    MessageInput(const MessageInput&) = delete;
    MessageInput& operator=(const MessageInput&) = delete;
    // Our end of the reader's side closed last, so that a write still waiting then fails.
    ~MessageInput() {
        CloseHandle(client_);
        if (writer_.joinable()) writer_.join();
        CloseHandle(server_);
    }
    bool ready() const { return ready_; }
    HANDLE reader() const { return client_; }
    void feed(std::vector<std::string> messages) {
        writer_ = std::thread([this, messages = std::move(messages)] {
            for (const std::string& message : messages) {
                DWORD written = 0;
                if (!WriteFile(server_, message.data(), static_cast<DWORD>(message.size()),
                               &written, nullptr))
                    return;
            }
        });
    }

private:
    HANDLE server_ = INVALID_HANDLE_VALUE;
    HANDLE client_ = INVALID_HANDLE_VALUE;
    bool ready_ = false;
    std::thread writer_;
};

// A few zero-byte writes in a row are read past, before the length and before the body;
// five in a row end the input, and so does a writer that only ever writes nothing.
TEST_F(Host, ZeroByteWritesAreReadPastUpToFiveInARow) {
    const std::string request = frame(R"({"action":"status"})");
    const std::string length = request.substr(0, 4), body = request.substr(4);
    const std::string served =
        frame(servedStart + R"("enabled":false,"times":["11:59:59","23:59:59"],)"
                            R"("browser":"chrome.exe","profile":"Profile 3"})");
    const std::string none;
    const struct {
        const char* name;
        std::vector<std::string> writes;
        std::string expected;
    } cases[] = {
        {"four before each part",
         {none, none, none, none, length, none, none, none, none, body},
         served},
        {"one before the length", {none, length, body}, served},
        {"five before the length",
         {none, none, none, none, none, length, body},
         frame(invalidMessage)},
        {"five before the body",
         {length, none, none, none, none, none, body},
         frame(invalidMessage)},
        {"nothing but zero-byte writes", std::vector<std::string>(1000, none),
         frame(invalidMessage)},
    };
    for (const auto& c : cases) {
        MessageInput input;
        ASSERT_TRUE(input.ready()) << c.name;
        input.feed(c.writes);
        Launch launch = host();
        launch.standardInput = input.reader();
        // Far above the host's run: one that reads on for ever is ended here.
        launch.timeoutMs = 20000;
        EXPECT_EQ(finish(launch).output, c.expected) << c.name;
    }
}

using Then = Schtasks::Then;

// Task Scheduler's tool never returns, and a program it started holds its output: the
// agent ends both at its time limit (the real one, a minute) and answers as for any failed
// registration. config.json was never touched and the task file is gone.
TEST_F(Host, ARegistrationThatNeverEndsIsEndedAtTheTimeLimit) {
    schtasks.script("/Create", 0, "", 0, 0, Then::ChildAndHang);
    // The program left behind must end with the tool, through the tool's own job: the
    // agent itself runs in this test's job, which ends everything only once the agent has
    // ended and the wait for `childEnded` is over.
    const std::string events = "kelvora-host-" + std::to_string(GetCurrentProcessId());
    const HANDLE childStarted = CreateEventW(nullptr, TRUE, FALSE, wide(events + "-child").c_str());
    const HANDLE childEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread watch([&] {
        if (WaitForSingleObject(childStarted, 120000) != WAIT_OBJECT_0) return;
        const std::string child = schtasks.started(0)["child"];
        if (!child.empty() && processEnds(std::stoul(child), 120000)) SetEvent(childEnded);
    });
    Launch launch = host();
    launch.env["KELVORA_SCHTASKS_CHILD_EVENT"] = events + "-child";
    launch.input =
        frame(R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})");
    launch.timeoutMs = 180000;
    launch.awaitAfterExit = childEnded;
    const Outcome outcome = finish(launch);
    SetEvent(childStarted); // for a watch that never saw the child
    watch.join();
    CloseHandle(childStarted);
    CloseHandle(childEnded);

    EXPECT_EQ(
        outcome.output,
        frame(
            R"({"ok":false,"error":"Windows chưa thực hiện được thao tác TASK_REGISTER (mã 0x800705B4).",)"
            R"("errorCode":"TASK_REGISTER","systemCode":"0x800705B4","enabled":false})"));
    EXPECT_EQ(readFile(configFile), config(false, ""));
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"config.json"});
    ASSERT_EQ(schtasks.runs().size(), 1u);
    EXPECT_TRUE(outcome.awaited) << "the program the tool started outlived it";
    auto started = schtasks.started(0);
    ASSERT_TRUE(started.contains("pid"));
    EXPECT_TRUE(processEnds(std::stoul(started["pid"]), 10000));
}

// A query that never returns says nothing about the task: the turn-off fails rather than
// report a schedule off while the task may go on waking the browser. The record, saved off
// before the query, is the one of before again (in the agent's own layout).
TEST_F(Host, ATurnOffWhoseQueryNeverEndsFailsAndChangesNothing) {
    const auto before = loadConfig();
    ASSERT_TRUE(before);
    schtasks.script("/Query", 0, "", 0, 0, Then::Hang);
    Launch launch = host();
    launch.input =
        frame(R"({"action":"configure","enabled":false,"times":["06:00:00","18:00:00"]})");
    launch.timeoutMs = 180000;
    EXPECT_EQ(
        finish(launch).output,
        frame(
            R"({"ok":false,"error":"Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã 0x800705B4).",)"
            R"("errorCode":"WINDOWS_COMMAND","systemCode":"0x800705B4","enabled":false})"));
    EXPECT_EQ(readFile(configFile), putBack);
    const auto after = loadConfig();
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before);
    ASSERT_EQ(schtasks.runs().size(), 1u);
    EXPECT_EQ(schtasks.runs()[0][0], "/Query");
}

} // namespace
} // namespace kelvora::test
