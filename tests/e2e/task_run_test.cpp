// The wake as Task Scheduler starts it: the schedule turned on through a host request, so
// that the agent writes and registers its own task document, then "schtasks /Run" of that
// task through the stand-in, which starts the document's Command and Arguments as Windows
// does. The agent lives under a LOCALAPPDATA with a space and Vietnamese letters, so that
// the task's program path must be quoted to start at all.

#include "support/account.hpp"
#include "support/agent_home.hpp"
#include "support/frame.hpp"
#include "support/record.hpp"
#include "support/stand_in_browser.hpp"

#include <gtest/gtest.h>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string origin = "chrome-extension://" + id + "/";
const std::string on = R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})";

class TaskRun : public ::testing::Test, protected AgentHome, protected StandInBrowser {
protected:
    TaskRun() : AgentHome("Nguyễn Văn Thử\\AppData\\Local"), StandInBrowser(root) {}

    void SetUp() override {
        copyFile(agentExe(), exe);
        writeFile(configFile, R"({"Browser": ")" + escaped(browser) +
                                  R"(", "Profile": "Profile 1", "ExtensionID": ")" + id +
                                  R"(", "Times": ["11:59:59", "23:59:59"], "Token": "",)"
                                  R"( "Enabled": false})");
    }

    static std::string escaped(const std::string& path) {
        std::string out;
        for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    }

    // The schedule turned on by the installed agent, as the extension asks it; the token.
    std::string turnOn() {
        Launch launch = hostLaunch(origin, exe);
        launch.input = frame(on);
        const Outcome outcome = run(launch);
        EXPECT_TRUE(outcome.finished);
        const auto saved = readFile(configFile).value_or("");
        const std::size_t at = saved.find("\"Token\": \"");
        return at == std::string::npos ? "" : saved.substr(at + 10, 43);
    }

    // The task's name, as the agent gave it to /Create.
    std::string taskName() const {
        for (const auto& args : schtasks.runs())
            for (std::size_t i = 0; !args.empty() && args[0] == "/Create" && i + 1 < args.size();
                 ++i)
                if (args[i] == "/TN") return args[i + 1];
        return "";
    }

    // schtasks /Run /TN name through the stand-in; with a browser expected, the run's job is
    // kept until the browser has written its log.
    Outcome runTask(const std::string& name, bool browserExpected) {
        Launch launch;
        launch.program = standIn("schtasks.exe");
        launch.commandLine = "\"" + launch.program + "\" /Run /TN " + name;
        launch.input = "";
        launch.env = {{"KELVORA_BROWSER_LOG", log}, {"KELVORA_BROWSER_EVENTS", events}};
        if (browserExpected) launch.awaitAfterExit = ready.get();
        return run(launch);
    }
};

TEST_F(TaskRun, TheTaskDocumentsCommandStartsTheWakeWithThePathQuoted) {
    const std::string token = turnOn();
    ASSERT_EQ(token.size(), 43u);
    const std::string name = taskName();
    ASSERT_TRUE(name.starts_with("Kelvora-AutoSync-S-1-")) << name;
    const std::size_t before = schtasks.runs().size();

    const Outcome outcome = runTask(name, true);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0u) << outcome.output;
    EXPECT_EQ(outcome.output, "SUCCESS: Attempted to run the scheduled task \"" + name + "\".\r\n");
    EXPECT_TRUE(outcome.awaited) << "the browser was not started";
    auto started = schtasks.started(before);
    EXPECT_EQ(started["command"], "\"" + exe + "\" --run");
    EXPECT_NE(started["started"], "0");

    const auto text = readFile(log);
    ASSERT_TRUE(text);
    EXPECT_EQ(recordValues(*text, "arg"),
              (std::vector<std::string>{browser, "--profile-directory=Profile 1", "--new-window",
                                        "--start-minimized",
                                        origin + "windows-wake.html#wake=" + token}));
    EXPECT_FALSE(exists(dir + "\\last-error.txt"));
}

TEST_F(TaskRun, ATaskThatDoesNotExistStartsNothing) {
    const struct {
        const char* name;
        bool turnedOn;
    } cases[] = {{"never created", false}, {"deleted by turning off", true}};
    for (const auto& c : cases) {
        std::string name = "Kelvora-AutoSync-" + userSidByName();
        if (c.turnedOn) {
            ASSERT_EQ(turnOn().size(), 43u) << c.name;
            name = taskName();
            Launch off = hostLaunch(origin, exe);
            off.input = frame(R"({"action":"configure","times":["06:00:00","18:00:00"]})");
            ASSERT_TRUE(run(off).finished) << c.name;
            ASSERT_FALSE(schtasks.taskExists(name)) << c.name;
        }
        const std::size_t before = schtasks.runs().size();
        const Outcome outcome = runTask(name, false);
        EXPECT_EQ(outcome.exitCode, 1u) << c.name;
        EXPECT_EQ(outcome.processes, 1u) << c.name << ": nothing may start";
        EXPECT_EQ(schtasks.started(before).count("started"), 0u) << c.name;
        EXPECT_FALSE(exists(log)) << c.name;
    }
}

} // namespace
} // namespace kelvora::test
