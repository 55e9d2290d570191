// Many agents at once over one config.json, and saves cut short by killing the process.

#include "app/store.hpp"
#include "core/config_schema.hpp"
#include "core/framing.hpp"
#include "support/agent_home.hpp"
#include "support/capabilities.hpp"
#include "support/frame.hpp"
#include "support/installed_record.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";

// Whether the answer is one of the failures that agents turning the schedule on and off at
// the same moment can meet: a turn-off that found the task, after which another turn-off
// deleted it first (the stand-in's /Delete of a missing task ends with exit code 1, as the
// real tool's does). Saves no longer meet each other: each has a temporary file of its own
// and goes past the others' readers.
// A failure that the others explain: a turn-off whose task another run deleted first (the
// stand-in refuses a /Delete of no task, as the real tool does); or, where config.json can
// only be replaced by the classic rename (classicOnly: no rename with POSIX semantics
// documented here), a save that others' readers of the file held back past the bound,
// as twenty-six agents on a machine of two busy cores can. It names config.json and the
// holder's code, and changes nothing.
bool explainedFailure(const Response& response, bool turningOff, bool classicOnly) {
    if (turningOff && response.ErrorCode == "WINDOWS_COMMAND" && response.SystemCode == "1")
        return true;
    const bool heldBack = response.Error.find("(mã 5)") != std::string::npos ||
                          response.Error.find("(mã 32)") != std::string::npos;
    return classicOnly && response.ErrorCode == "WINDOWS_CONFIG" && heldBack &&
           response.Error.starts_with("Không thay được tệp “") &&
           response.Error.find("config.json”") != std::string::npos;
}

class Faults : public ::testing::Test, protected AgentHome {
protected:
    void SetUp() override { ASSERT_TRUE(saveConfig(installedRecord())); }
};

// Twenty configures, half of them turning the schedule on and half off, and six status
// requests, all at once, while another program reads config.json in a loop.
TEST_F(Faults, TwentyConfiguresAtOnceEachAnswerAndTheFileStaysWhole) {
    enum Kind : std::size_t { TurnOn, TurnOff, StatusRequest };
    const std::string requests[] = {
        R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})",
        R"({"action":"configure","enabled":false,"times":["07:00:00","19:00:00"]})",
        R"({"action":"status"})",
    };
    constexpr std::size_t configures = 20, statusRequests = 6;
    const auto kind = [&](std::size_t i) { return i < configures ? Kind(i % 2) : StatusRequest; };
    const bool classicOnly = !posixRenameDocumented(dir);
    std::atomic<bool> done = false;
    std::atomic<int> loads = 0;
    std::vector<std::string> badLoads;
    // Every record the reader saw, to be matched with the ones the agents wrote.
    std::vector<Config> seen;
    std::thread reader([&] {
        while (!done) {
            const auto loaded = loadConfig();
            if (!loaded) badLoads.push_back(loaded.error().text);
            if (loaded && (seen.empty() || !(seen.back() == *loaded))) seen.push_back(*loaded);
            ++loads;
        }
    });
    std::vector<Outcome> outcomes(configures + statusRequests);
    std::vector<std::thread> agents;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        agents.emplace_back([&, i] {
            Launch launch = hostLaunch("chrome-extension://" + id + "/");
            launch.input = frame(requests[kind(i)]);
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
        if (kind(i) == StatusRequest) {
            EXPECT_TRUE(response.OK) << outcome.output;
        } else if (!response.OK) {
            EXPECT_TRUE(explainedFailure(response, kind(i) == TurnOff, classicOnly))
                << outcome.output;
        }
    }
    EXPECT_GT(loads.load(), 0);
    EXPECT_TRUE(badLoads.empty()) << badLoads.size() << " loads failed, first: " << badLoads[0];
    EXPECT_TRUE(loadConfig());

    // Each save went through, past the others' readers: every configure answered with the
    // record it wrote, but for a turn-off that found the task already deleted by another
    // (the stand-in's Task Scheduler refuses a /Delete of no task, as the real one does).
    // config.json ends whole, as one of the written records (a turn-off's that lost the
    // race among them), and the reader never saw any other.
    std::vector<Config> written{installedRecord()};
    int on = 0, off = 0, statuses = 0, lostRaces = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        Response response;
        ASSERT_TRUE(json::decode(outcomes[i].output.substr(4), response));
        if (kind(i) == StatusRequest) {
            EXPECT_TRUE(response.OK) << response.Error;
            ++statuses;
            continue;
        }
        if (!response.OK && explainedFailure(response, kind(i) == TurnOff, classicOnly)) {
            ++lostRaces;
            continue;
        }
        ASSERT_TRUE(response.OK) << i << ": " << response.Error;
        ++(kind(i) == TurnOn ? on : off);
        Config record = installedRecord();
        record.Token = response.Token;
        record.Times = response.Times;
        record.Enabled = response.Enabled;
        written.push_back(record);
    }
    // Each answer carries the record as saved, its token included (a turn-off keeps the
    // one it found). A turn-off saves its record before it deletes the task, and puts the
    // record it found back when the deletion fails: one that lost the race leaves, for a
    // moment or (put back by another that lost) for good, a record off at its times with
    // a token that one of the others wrote.
    const auto isWritten = [&](const Config& record) {
        if (std::find(written.begin(), written.end(), record) != written.end()) return true;
        Config lost = installedRecord();
        lost.Times = {"07:00:00", "19:00:00"};
        lost.Token = record.Token;
        const bool tokenWritten = std::any_of(written.begin(), written.end(), [&](const Config& w) {
            return w.Token == record.Token;
        });
        return lostRaces > 0 && record == lost && tokenWritten;
    };
    const auto last = loadConfig();
    ASSERT_TRUE(last);
    EXPECT_TRUE(isWritten(*last)) << json::encode(*last, json::Layout::Indented);
    for (const Config& record : seen)
        EXPECT_TRUE(isWritten(record)) << json::encode(record, json::Layout::Indented);
    std::printf("[   NOTE   ] %d turned on, %d turned off, %d status, %d turn-offs lost the "
                "race for the task; %d loads, %zu records seen\n",
                on, off, statuses, lostRaces, loads.load(), seen.size());
}

TEST_F(Faults, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    Config a = installedRecord();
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
        const std::string event =
            "kelvora-saved-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(round);
        const Handle saved(CreateEventW(nullptr, TRUE, FALSE, wide(event).c_str()));
        Start start;
        start.program = saver;
        start.commandLine = "\"" + saver + "\" " + event;
        start.env = env();
        const Child child(start);
        ASSERT_TRUE(child.started()) << "error " << child.startError();
        // Among the saves: after the first has finished, a random few milliseconds on.
        const bool started = WaitForSingleObject(saved.get(), 30000) == WAIT_OBJECT_0;
        Sleep(std::uniform_int_distribution<DWORD>(0, 15)(random));
        child.end();
        ASSERT_TRUE(child.ends(30000)) << "round " << round;
        ASSERT_TRUE(started) << "round " << round;
        const auto text = readFile(configFile);
        ASSERT_TRUE(text) << "round " << round;
        ASSERT_TRUE(*text == layoutA || *text == layoutB) << "round " << round << ":\n" << *text;
    }
}

} // namespace
} // namespace kelvora::test
