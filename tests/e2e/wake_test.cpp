// The built agent started as Task Scheduler starts it ("--run"), over a configuration
// file the test writes, with a stand-in browser that records how it was started.

#include "support/agent_home.hpp"
#include "support/capabilities.hpp"
#include "support/record.hpp"
#include "support/stand_in_browser.hpp"

#include <gtest/gtest.h>
#include <random>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";

std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

struct Record {
    std::string browser;
    std::string profile = "Profile 1";
    std::string extensionId = id;
    std::string times = R"(["11:59:59", "23:59:59"])";
    std::string wakeToken = token;
    bool enabled = true;

    std::string json() const {
        return "{\"Browser\": " + jsonText(browser) + ", \"Profile\": " + jsonText(profile) +
               ", \"ExtensionID\": " + jsonText(extensionId) + ", \"Times\": " + times +
               ", \"Token\": " + jsonText(wakeToken) +
               ", \"Enabled\": " + (enabled ? "true" : "false") + "}";
    }
};

class WakeRun : public ::testing::Test, protected AgentHome, protected StandInBrowser {
protected:
    WakeRun() : StandInBrowser(root) {}

    void configure(const Record& record) { writeFile(configFile, record.json()); }
    Record record() const { return Record{.browser = browser}; }

    // With a browser expected, the agent's job is kept until the browser has written its log.
    Outcome wake(bool browserExpected = false, const std::string& extra = "",
                 bool lowered = false) {
        Launch launch = agentLaunch("--run" + extra);
        launch.lowered = lowered;
        launch.env["KELVORA_BROWSER_LOG"] = log;
        launch.env["KELVORA_BROWSER_EVENTS"] = events;
        if (browserExpected) launch.awaitAfterExit = ready.get();
        Outcome outcome = run(launch);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0u);
        return outcome;
    }

    std::optional<std::string> lastError() const { return readFile(dir + "\\last-error.txt"); }
    // Before each row of a table: a row must be judged by the file its own run wrote, not
    // by the one an earlier row left.
    void forgetLastError() const { removeTree(dir + "\\last-error.txt"); }
};

TEST_F(WakeRun, StartsTheBrowserHiddenWithTheFiveArgumentsAndDoesNotWait) {
    configure(record());
    const Outcome outcome = wake(true);
    // The browser was still waiting for its release when the agent had already ended.
    EXPECT_TRUE(outcome.awaited);
    EXPECT_GE(outcome.stillRunning, 1u);
    const auto text = readFile(log);
    ASSERT_TRUE(text);
    EXPECT_EQ(recordValues(*text, "arg"),
              (std::vector<std::string>{
                  browser, "--profile-directory=Profile 1", "--new-window", "--start-minimized",
                  "chrome-extension://" + id + "/windows-wake.html#wake=" + token}));
    const unsigned flags = std::stoul(recordValues(*text, "flags").at(0));
    EXPECT_TRUE(flags & STARTF_USESHOWWINDOW);
    EXPECT_EQ(recordValues(*text, "show"), std::vector<std::string>{"0"}); // SW_HIDE
    for (const char* stream : {"stdin", "stdout", "stderr"})
        EXPECT_EQ(recordValues(*text, stream), std::vector<std::string>{"char"}) << stream; // NUL
    EXPECT_FALSE(lastError());
}

// The stand-in browser ran at normal priority: the normal class, and normal I/O and memory
// priority wherever the system reports them (a priority the system lets a test set, it
// also reports).
void expectNormalPriority(const std::string& log, const PriorityInheritance& system) {
    EXPECT_EQ(recordValues(log, "priority-class"),
              std::vector<std::string>{std::to_string(NORMAL_PRIORITY_CLASS)});
    const auto io = recordValues(log, "io-priority").at(0);
    if (system.ioSettable)
        EXPECT_EQ(io, "2"); // IoPriorityNormal
    else
        EXPECT_TRUE(io.starts_with("unknown:")) << io;
    const auto memory = recordValues(log, "memory-priority").at(0);
    if (system.memorySettable)
        EXPECT_EQ(memory, "5"); // MEMORY_PRIORITY_NORMAL
    else
        EXPECT_TRUE(memory.starts_with("unknown:")) << memory;
}

// Task Scheduler starts the run below normal, with low I/O and a lowered memory priority,
// and the browser it opens becomes the user's browser session: the browser must run at
// normal all the same. Where a child inherits its parent's lowered class (Windows), the
// browser's own class shows it. Where it does not (Wine gives every child the normal
// class, and ignores the class a start asks for), the run shows that it put itself back at
// normal before the start, so that the browser has nothing lowered to inherit.
TEST_F(WakeRun, TheBrowserRunsAtNormalPriorityWhenTheRunIsStartedLowered) {
    const PriorityInheritance system = priorityInheritance();
    note(system);
    configure(record());
    const Outcome outcome = wake(true, "", true);
    // The lowering took wherever the system lets a test set it.
    EXPECT_TRUE(outcome.lowered.priorityClass);
    EXPECT_EQ(outcome.lowered.io, system.ioSettable);
    EXPECT_EQ(outcome.lowered.memory, system.memorySettable);
    EXPECT_EQ(outcome.priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS))
        << "the run itself stayed at the class it was started with";
    const auto text = readFile(log);
    ASSERT_TRUE(text);
    expectNormalPriority(*text, system);
    EXPECT_FALSE(lastError());
}

// The same run started by a parent that lowered itself, and started it with no class:
// the run has what the system lets a child inherit (on Windows the below-normal class),
// and the browser must still run at normal.
TEST_F(WakeRun, TheBrowserRunsAtNormalPriorityWhenTheRunsParentLoweredItself) {
    const PriorityInheritance system = priorityInheritance();
    note(system);
    configure(record());
    const std::string parent = standIn("launch.exe");
    Launch launch = agentLaunch("");
    launch.program = parent;
    launch.commandLine = "\"" + parent + "\" --lowered -- \"" + agentExe() + "\" --run";
    launch.env["KELVORA_BROWSER_LOG"] = log;
    launch.env["KELVORA_BROWSER_EVENTS"] = events;
    launch.awaitAfterExit = ready.get();
    const Outcome outcome = run(launch);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_TRUE(outcome.awaited);
    EXPECT_EQ(outcome.priorityClass, static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS))
        << "the parent did not lower itself";
    const auto text = readFile(log);
    ASSERT_TRUE(text);
    expectNormalPriority(*text, system);
    EXPECT_FALSE(lastError());
}

TEST_F(WakeRun, FurtherArgumentsHaveNoEffect) {
    Record r = record();
    r.profile = "Default";
    configure(r);
    wake(true, " chrome-extension://" + id + "/ --run extra");
    const auto text = readFile(log);
    ASSERT_TRUE(text);
    EXPECT_EQ(recordValues(*text, "arg").at(1), "--profile-directory=Default");
}

TEST_F(WakeRun, EachFailureWritesExactlyItsText) {
    const std::string folder = root / "Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
    makeDirs(folder);
    const struct {
        const char* name;
        Record record;
        std::string expected;
    } cases[] = {
        // Missing is told before a missing token.
        {"missing browser, empty token",
         {.browser = root / "nowhere\\chrome.exe", .wakeToken = ""},
         "Không tìm thấy trình duyệt đã chọn. Mở lại bộ cài để chọn trình duyệt."},
        {"invalid profile",
         {.browser = browser, .profile = "Guest Profile"},
         "Trình duyệt, hồ sơ hoặc ID tiện ích chưa hợp lệ."},
        {"equal times",
         {.browser = browser, .times = R"(["08:00:00", "08:00:00"])"},
         "Cần hai mốc giờ khác nhau, đúng HH:mm:ss."},
        {"empty token", {.browser = browser, .wakeToken = ""}, "Chưa có kết nối với tiện ích."},
        {"token with padding",
         {.browser = browser, .wakeToken = token.substr(1) + "="},
         "Chưa có kết nối với tiện ích."},
        {"browser path is a folder", {.browser = folder}, "Chưa mở được trình duyệt."},
    };
    for (const auto& c : cases) {
        forgetLastError();
        configure(c.record);
        const Outcome outcome = wake();
        EXPECT_EQ(lastError().value_or("<none>"), c.expected) << c.name;
        EXPECT_EQ(outcome.processes, 1u) << c.name << ": no browser may start";
    }
}

// A NUL inside the path passes validation (the path still ends in chrome.exe), but Windows
// would take the path only up to it: no program of that shorter name may start.
TEST_F(WakeRun, ABrowserPathWithANulStartsNothing) {
    const std::string shorter = root / "x.exe";
    copyFile(standIn("chrome.exe"), shorter);
    std::string json = Record{.browser = shorter + "<NUL>\\chrome.exe"}.json();
    json.replace(json.find("<NUL>"), 5, "\\u0000");
    writeFile(configFile, json);
    const Outcome outcome = wake();
    EXPECT_EQ(outcome.processes, 1u);
    EXPECT_FALSE(exists(log));
    EXPECT_EQ(lastError().value_or("<none>"),
              "Không tìm thấy trình duyệt đã chọn. Mở lại bộ cài để chọn trình duyệt.");
}

TEST_F(WakeRun, ScheduleOffStartsNothingAndKeepsAnEarlierError) {
    writeFile(dir + "\\last-error.txt", "earlier");
    Record r = record();
    r.enabled = false;
    r.browser = root / "nowhere\\chrome.exe";
    configure(r);
    EXPECT_EQ(wake().processes, 1u);
    EXPECT_EQ(lastError(), "earlier");
}

TEST_F(WakeRun, MissingConfigurationAndASecondFailureReplacingTheFirst) {
    wake();
    const auto first = lastError();
    ASSERT_TRUE(first);
    // What failed, on which path, and why.
    EXPECT_TRUE(first->starts_with("Không đọc được tệp “" + configFile + "”: ")) << *first;
    EXPECT_NE(first->find("(mã 2)"), std::string::npos) << *first;

    Record r = record();
    r.wakeToken = "";
    configure(r);
    wake();
    EXPECT_EQ(lastError(), "Chưa có kết nối với tiện ích.");
}

TEST_F(WakeRun, MissingAgentFolderWritesNothing) {
    removeTree(top);
    wake();
    EXPECT_FALSE(exists(top));
}

// A config.json of 100 GB (sparse: it takes no disk space) is refused by its size; an
// attempt to hold it in memory would end the run with no error written.
TEST_F(WakeRun, AHugeConfigurationFileEndsInAClearError) {
    writeSparseFile(configFile, 100ull << 30, record().json());
    const Outcome outcome = wake();
    EXPECT_EQ(lastError().value_or("<none>"),
              "Không đọc được tệp “" + configFile + "”: tệp lớn hơn giới hạn 256 MiB.");
    EXPECT_EQ(outcome.processes, 1u);
}

TEST_F(WakeRun, BadConfigurationFilesEndInAClearError) {
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string huge = "{\"Browser\": \"" + std::string(20 << 20, 'x') + "\"}";
    const std::string invalid = "Trình duyệt, hồ sơ hoặc ID tiện ích chưa hợp lệ.";
    const std::string json = "JSON";
    const struct {
        const char* name;
        std::string bytes;
        const std::string& expected; // a part of the text
    } cases[] = {
        {"random bytes", noise, json},
        {"20 MB of valid JSON", huge, invalid},
        {"20 MB cut short", huge.substr(0, huge.size() - 2), json},
        {"nested 100000 deep", deep, json},
        {"Enabled as a string", R"({"Enabled": "true"})", json},
        {"Times holding a number", R"({"Times": ["08:00:00", 8]})", json},
        {"empty file", "", json},
    };
    for (const auto& c : cases) {
        forgetLastError();
        writeFile(configFile, c.bytes);
        const Outcome outcome = wake();
        EXPECT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.exitCode, 0u) << c.name;
        const auto text = lastError();
        ASSERT_TRUE(text) << c.name;
        EXPECT_FALSE(text->empty()) << c.name;
        EXPECT_LT(text->size(), 300u) << c.name << ": " << *text;
        EXPECT_NE(text->find(c.expected), std::string::npos) << c.name << ": " << *text;
        EXPECT_EQ(outcome.processes, 1u) << c.name;
    }
}

} // namespace
} // namespace kelvora::test
