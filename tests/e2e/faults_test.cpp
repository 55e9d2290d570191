// Many agents at once over one config.json, and saves cut short by killing the process.

#include "app/store.hpp"
#include "core/config_schema.hpp"
#include "core/framing.hpp"
#include "support/frame.hpp"
#include "support/stand_ins.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";

Config installed() {
    return {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
            "Default",
            id,
            {"11:59:59", "23:59:59"},
            "",
            false};
}

// Whether the answer is one of the failures that agents turning the schedule on and off at
// the same moment can meet. Two saves at once: one cannot open the temporary file while the
// other writes it unshared, or cannot rename its own once the other has opened it anew. A
// turn-off that found the task, after which another turn-off deleted it first: the
// stand-in's /Delete of a missing task ends with exit code 1.
bool explainedFailure(const Response& response, const std::string& dir, bool turningOff) {
    const bool saving = response.ErrorCode == "WINDOWS_CONFIG";
    if (saving && response.Error.starts_with("Không ghi được tệp “" + dir + "\\config.json.tmp”: "))
        return true;
    if (saving && response.Error.starts_with("Không thay được tệp “" + dir + "\\config.json”: "))
        return true;
    return turningOff && response.ErrorCode == "WINDOWS_COMMAND" && response.SystemCode == "1";
}

class Faults : public ::testing::Test {
protected:
    TempDir root;
    std::string local = root / "Local";
    std::string dir = local + "\\Kelvora\\Windows";
    ScopedEnv env{"LOCALAPPDATA", local};
    Schtasks schtasks;

    void SetUp() override {
        makeDirs(dir);
        ASSERT_TRUE(saveConfig(installed()));
    }
};

TEST_F(Faults, TwentyAgentsAtOnceEachAnswerAndTheFileStaysWhole) {
    const std::string requests[] = {
        R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})",
        R"({"action":"configure","enabled":false,"times":["07:00:00","19:00:00"]})",
        R"({"action":"status"})",
    };
    std::atomic<bool> done = false;
    std::atomic<int> loads = 0;
    std::vector<std::string> badLoads;
    std::thread reader([&] {
        while (!done) {
            const auto loaded = loadConfig();
            if (!loaded) badLoads.push_back(loaded.error().text);
            ++loads;
        }
    });
    std::vector<Outcome> outcomes(20);
    std::vector<std::thread> agents;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        agents.emplace_back([&, i] {
            Launch launch;
            launch.program = agentExe();
            launch.commandLine =
                "\"" + agentExe() + "\" chrome-extension://" + id + "/ --parent-window=0";
            launch.env = {{"LOCALAPPDATA", local}};
            launch.input = frame(requests[i % 3]);
            outcomes[i] = run(launch);
        });
    for (auto& agent : agents) agent.join();
    done = true;
    reader.join();

    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& outcome = outcomes[i];
        ASSERT_TRUE(outcome.finished);
        ASSERT_GE(outcome.output.size(), 4u);
        const std::size_t length = static_cast<unsigned char>(outcome.output[0]) |
                                   static_cast<unsigned char>(outcome.output[1]) << 8 |
                                   static_cast<unsigned char>(outcome.output[2]) << 16 |
                                   static_cast<unsigned char>(outcome.output[3]) << 24;
        ASSERT_EQ(length, outcome.output.size() - 4) << outcome.output;
        Response response;
        ASSERT_TRUE(json::decode(outcome.output.substr(4), response)) << outcome.output;
        EXPECT_TRUE(response.OK || !response.Error.empty()) << outcome.output;
        // A status request only reads, so nothing the others do may make it fail; a
        // configure succeeds or meets one of the failures that concurrency explains.
        if (i % 3 == 2) {
            EXPECT_TRUE(response.OK) << outcome.output;
        } else if (!response.OK) {
            EXPECT_TRUE(explainedFailure(response, dir, i % 3 == 1)) << outcome.output;
        }
    }
    EXPECT_GT(loads.load(), 0);
    EXPECT_TRUE(badLoads.empty()) << badLoads.size() << " loads failed, first: " << badLoads[0];
    EXPECT_TRUE(loadConfig());
}

TEST_F(Faults, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    Config a = installed();
    Config b = a;
    b.Profile = "Profile 7";
    b.Times = {"06:00:00", "18:00:00"};
    b.Token = std::string(43, 'T');
    b.Enabled = true;
    const std::string layoutA = json::encode(a, json::Layout::Indented);
    const std::string layoutB = json::encode(b, json::Layout::Indented);

    const std::string saver = programDir() + "\\saver.exe";
    std::mt19937 random(20261220);
    for (int round = 0; round < 200; ++round) {
        const std::wstring event = L"kelvora-saved-" + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(round);
        const HANDLE saved = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        std::wstring line = L"\"" + wide(saver) + L"\" " + event;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(createProcess(saver, line, false, 0, nullptr, L"", startup, child));
        // Among the saves: after the first has finished, a random few milliseconds on.
        const bool started = WaitForSingleObject(saved, 30000) == WAIT_OBJECT_0;
        Sleep(std::uniform_int_distribution<DWORD>(0, 15)(random));
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, 30000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        CloseHandle(saved);
        ASSERT_TRUE(started) << "round " << round;
        const auto text = readFile(dir + "\\config.json");
        ASSERT_TRUE(text) << "round " << round;
        ASSERT_TRUE(*text == layoutA || *text == layoutB) << "round " << round << ":\n" << *text;
    }
}

} // namespace
} // namespace kelvora::test
