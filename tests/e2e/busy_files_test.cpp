// The agent's saves while other programs hold its files open: another run of the agent
// reading config.json (it shares everything), a scanner that does not share delete, for
// a moment or for good. A reader holding a file never makes a save fail or lose anything;
// one that never lets go fails the save within its bound, and the extension is told.

#include "app/schedule.hpp"
#include "app/store.hpp"
#include "core/config_schema.hpp"
#include "core/framing.hpp"
#include "support/agent_home.hpp"
#include "support/capabilities.hpp"
#include "support/frame.hpp"
#include "support/scanner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string on = R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})";
const std::string off = R"({"action":"configure","enabled":false,"times":["07:00:00","19:00:00"]})";

Config installed() {
    return {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
            "Default",
            id,
            {"11:59:59", "23:59:59"},
            "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE",
            true};
}

// The holders of a moment: as long as a status request or a scan takes.
const struct {
    const char* who;
    DWORD share;
} momentary[] = {
    {"another run of the agent, sharing everything", shareAll},
    {"a scanner that does not share delete", FILE_SHARE_READ | FILE_SHARE_WRITE},
};
constexpr DWORD momentMs = 200;

class BusyFiles : public ::testing::Test, protected AgentHome {
protected:
    void SetUp() override { ASSERT_TRUE(saveConfig(installed())); }

    // The agent as Chrome starts it, answering one request, on a thread of its own.
    std::thread ask(const std::string& request, Response& response) {
        Launch launch = hostLaunch("chrome-extension://" + id + "/");
        launch.input = frame(request);
        return std::thread([launch, &response] {
            const Outcome outcome = run(launch);
            EXPECT_TRUE(outcome.finished);
            EXPECT_GE(outcome.output.size(), 4u);
            EXPECT_TRUE(json::decode(
                outcome.output.substr(std::min<std::size_t>(4, outcome.output.size())), response))
                << outcome.output;
        });
    }

    void expectNoTemporaryFiles() const {
        for (const auto& name : listDir(dir))
            EXPECT_FALSE(name.ends_with(".tmp") || name.starts_with("task-"))
                << name << " was left behind";
    }
};

// A save under way is seen by its temporary file; the holder lets go a moment after it.
TEST_F(BusyFiles, TurningOnAndOffGoesPastAReaderOfAMoment) {
    for (const auto& holder : momentary) {
        for (const std::string& request : {on, off}) {
            const std::string what = std::string(holder.who) + ", " + request;
            const std::string previousToken = loadConfig().value_or(Config{}).Token;
            FolderWatch watch(dir);
            HeldFile held(configFile, holder.share);
            ASSERT_TRUE(held.held()) << what;
            Response response;
            std::thread agent = ask(request, response);
            const bool saving = watch.awaitCreated("config.json.", ".tmp");
            Sleep(momentMs);
            held.close();
            agent.join();
            ASSERT_TRUE(saving) << what;
            EXPECT_TRUE(response.OK) << what << ": " << response.Error;
            const auto saved = loadConfig();
            ASSERT_TRUE(saved) << what;
            EXPECT_EQ(saved->Enabled, request == on) << what;
            EXPECT_EQ(saved->Times, response.Times) << what;
            // A new token on, the previous one kept off.
            if (request == on) {
                EXPECT_EQ(saved->Token, response.Token) << what;
                EXPECT_NE(saved->Token, previousToken) << what;
            } else {
                EXPECT_EQ(saved->Token, previousToken) << what;
            }
            expectNoTemporaryFiles();
        }
    }
}

// A scanner reads each new file for a moment (1.5 s), sharing reading only, from the moment
// it is written: the new config.json, under its temporary name, of a turn-on and a
// turn-off. The save waits the scan out. The stand-in's hold begins when it hears of the
// file, and a save may be done before that: such a round is tried again, up to five times.
TEST_F(BusyFiles, TurningOnAndOffWaitsOutAScanOfTheNewConfiguration) {
    for (const std::string& request : {on, off}) {
        bool scanned = false;
        int rounds = 0;
        while (!scanned && rounds < 5) {
            ++rounds;
            Scanner scanner(dir, 1500, {"config.json"});
            ASSERT_TRUE(scanner.watching()) << request;
            Response response;
            ask(request, response).join();
            for (const auto& name : namesOf(scanner.stop(), "held"))
                scanned = scanned || (name.starts_with("config.json.") && name.ends_with(".tmp"));
            EXPECT_TRUE(response.OK) << request << ": " << response.Error;
            const auto saved = loadConfig();
            ASSERT_TRUE(saved) << request;
            EXPECT_EQ(saved->Enabled, request == on) << request;
            EXPECT_EQ(saved->Times, response.Times) << request;
            expectNoTemporaryFiles();
        }
        ASSERT_TRUE(scanned) << request << ": the stand-in missed the save in " << rounds
                             << " rounds";
        if (rounds > 1) std::printf("[   NOTE   ] shown in round %d\n", rounds);
    }
}

// Task Scheduler refuses to delete the task of a turn-off; while it "runs", a reader opens
// config.json, already saved off, and the record of before is put back past it.
TEST_F(BusyFiles, AFailedDeletePutsTheRecordBackPastAReaderOfAMoment) {
    const std::string before = readFile(configFile).value_or("");
    schtasks.script("/Query", 0, "found");
    schtasks.script("/Delete", 1, "ERROR: Access is denied. (0x80070005)");
    for (const auto& holder : momentary) {
        SchtasksGate gate(schtasks, "/Delete");
        Response response;
        std::thread agent = ask(off, response);
        const bool arrived = gate.awaitArrival();
        FolderWatch watch(dir);
        HeldFile held(configFile, holder.share);
        gate.open();
        const bool puttingBack = watch.awaitCreated("config.json.", ".tmp");
        Sleep(momentMs);
        held.close();
        agent.join();
        ASSERT_TRUE(arrived && puttingBack) << holder.who;
        EXPECT_FALSE(response.OK) << holder.who;
        EXPECT_EQ(response.Error,
                  "Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã 0x80070005).")
            << holder.who;
        EXPECT_EQ(response.ErrorCode, "WINDOWS_COMMAND") << holder.who;
        EXPECT_EQ(response.SystemCode, "0x80070005") << holder.who;
        EXPECT_EQ(readFile(configFile), before) << holder.who;
        expectNoTemporaryFiles();
    }
}

// A holder that shares nothing and does not let go: the put-back gives up within its
// bound, and the answer says that config.json still holds the new settings (the schedule
// off, beside a task that is still there, whose wake run does nothing), while its codes
// stay those of the refused deletion.
TEST_F(BusyFiles, APutBackThatCannotBeDoneIsReported) {
    schtasks.script("/Query", 0, "found");
    schtasks.script("/Delete", 1, "ERROR: Access is denied. (0x80070005)");
    SchtasksGate gate(schtasks, "/Delete");
    Response response;
    std::thread agent = ask(off, response);
    const bool arrived = gate.awaitArrival();
    std::optional<HeldFile> held;
    held.emplace(configFile, 0);
    gate.open();
    agent.join();
    held.reset();
    ASSERT_TRUE(arrived);
    EXPECT_FALSE(response.OK);
    const std::string deletion =
        "Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã 0x80070005).";
    EXPECT_TRUE(response.Error.starts_with(deletion +
                                           " Không khôi phục được cấu hình cũ: "
                                           "Không thay được tệp “" +
                                           configFile + "”: "))
        << response.Error;
    EXPECT_TRUE(response.Error.ends_with(")."));
    EXPECT_EQ(response.ErrorCode, "WINDOWS_COMMAND");
    EXPECT_EQ(response.SystemCode, "0x80070005");
    EXPECT_FALSE(response.Enabled);
    // The new record stayed: turned off, at the times asked for, with the token kept.
    const auto saved = loadConfig();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->Enabled);
    EXPECT_EQ(saved->Token, installed().Token);
    EXPECT_EQ(saved->Times, (std::vector<std::string>{"07:00:00", "19:00:00"}));
    expectNoTemporaryFiles();
}

// A reader that keeps config.json open for good, sharing everything (delete included),
// while the extension turns the schedule on. Where the system documents a rename of POSIX
// semantics (posixRenameDocumented) the save goes past it: the schedule is on, and the
// reader still reads the file it opened.
// Without one (Wine, FAT32, exFAT), the save fails once it has waited out its bound, the
// extension is told which file and why, and the task registered for the new record goes
// back to the times of the record that stands.
TEST_F(BusyFiles, TurningOnPastAReaderThatStaysDependsOnThePosixRename) {
    const bool documented = posixRenameDocumented(dir);
    const Capability posix = posixRenameOverAHeldFile(dir);
    note("rename with POSIX semantics over a held file in " + dir, posix);
    EXPECT_EQ(posix.available, documented) << "the probe's own rename, error " << posix.error;
    const auto before = readFile(configFile);
    const HeldFile reader(configFile, shareAll);
    ASSERT_TRUE(reader.held());
    Response response;
    ask(on, response).join();
    if (documented) {
        EXPECT_TRUE(response.OK) << response.Error;
        const auto saved = loadConfig();
        ASSERT_TRUE(saved);
        EXPECT_TRUE(saved->Enabled);
        EXPECT_EQ(saved->Token, response.Token);
        EXPECT_NE(saved->Token, installed().Token);
        ASSERT_EQ(schtasks.runs().size(), 1u);
        EXPECT_EQ(schtasks.runs()[0][0], "/Create");
    } else {
        EXPECT_FALSE(response.OK);
        EXPECT_TRUE(response.Error.starts_with("Không thay được tệp “" + configFile + "”: "))
            << response.Error;
        EXPECT_NE(response.Error.find("(mã "), std::string::npos) << response.Error;
        EXPECT_EQ(response.ErrorCode, "WINDOWS_CONFIG");
        EXPECT_EQ(response.SystemCode, "");
        EXPECT_EQ(readFile(configFile), before);
        const auto runs = schtasks.runs();
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0][0], "/Create");
        EXPECT_EQ(runs[1][0], "/Create");
        const auto task = userTask();
        ASSERT_TRUE(task);
        const auto registered = schtasks.task(*task);
        EXPECT_TRUE(registered && registered == schtasks.created(1));
        EXPECT_NE(schtasks.created(0), schtasks.created(1));
    }
    EXPECT_EQ(reader.read(), before);
    expectNoTemporaryFiles();
}

} // namespace
} // namespace kelvora::test
