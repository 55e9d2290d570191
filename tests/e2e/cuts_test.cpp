// The agent ended between two steps of a schedule change: by the stand-in schtasks.exe,
// right before and right after it changes Task Scheduler, for /Create and /Delete, and
// right before a /Query that follows a save. The agent is started as Chrome starts the
// installed host (through the command interpreter), and install() as the installer runs
// it. After each cut no status answer says "on" unless the task exists at the times it
// reports, and the same operation, run again, ends in the new state with the record and
// the task agreeing.

#include "app/store.hpp"
#include "core/agent_folder.hpp"
#include "core/config_schema.hpp"
#include "core/framing.hpp"
#include "core/task_xml.hpp"
#include "core/utf8.hpp"
#include "platform/account.hpp"
#include "support/agent_home.hpp"
#include "support/frame.hpp"
#include "support/host_start.hpp"
#include "support/installed_record.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string origin = "chrome-extension://" + id + "/";
const std::vector<std::string> oldTimes{"06:00:00", "18:00:00"};
const std::vector<std::string> newTimes{"07:30:00", "21:15:00"};
// What install-run.exe saves (tests/app/programs/install_run.cpp).
const std::vector<std::string> installTimes{"11:59:59", "23:59:59"};

std::string request(bool enabled, const std::vector<std::string>& times) {
    return std::string(R"({"action":"configure","enabled":)") + (enabled ? "true" : "false") +
           R"(,"times":[")" + times[0] + R"(",")" + times[1] + R"("]})";
}

enum class Operation { TurnOn, TurnOff, Install, Remove };
enum class Before { Off, On };
// The record and the task after the cut: as before the operation, or as it makes them.
enum class Record { Before, After };
enum class Task { Before, After, None };

const char* nameOf(Operation operation) {
    switch (operation) {
    case Operation::TurnOn:
        return "turn-on";
    case Operation::TurnOff:
        return "turn-off";
    case Operation::Install:
        return "install";
    case Operation::Remove:
        return "remove";
    }
    return "";
}

struct Cut {
    Operation operation;
    Before before;
    // The tool run at which the agent is ended, and when.
    std::string verb;
    Schtasks::Then when;
    Record record;
    Task task;
};

using Then = Schtasks::Then;

// Every cut and the state it must leave. A turn-on registers the task before it saves the
// record; a turn-off and an install save the record off before the task goes. The only
// state in which the two disagree about the times is the turn-on from on cut after its
// /Create: the task has the new times, the record the old times and the old token, with
// which every wake still works.
const Cut cuts[] = {
    {Operation::TurnOn, Before::Off, "/Create", Then::EndParentBefore, Record::Before, Task::None},
    {Operation::TurnOn, Before::Off, "/Create", Then::EndParentAfter, Record::Before, Task::After},
    {Operation::TurnOn, Before::On, "/Create", Then::EndParentBefore, Record::Before, Task::Before},
    {Operation::TurnOn, Before::On, "/Create", Then::EndParentAfter, Record::Before, Task::After},
    {Operation::TurnOff, Before::On, "/Query", Then::EndParentBefore, Record::After, Task::Before},
    {Operation::TurnOff, Before::On, "/Delete", Then::EndParentBefore, Record::After, Task::Before},
    {Operation::TurnOff, Before::On, "/Delete", Then::EndParentAfter, Record::After, Task::None},
    {Operation::Install, Before::On, "/Query", Then::EndParentBefore, Record::After, Task::Before},
    {Operation::Install, Before::On, "/Delete", Then::EndParentBefore, Record::After, Task::Before},
    {Operation::Install, Before::On, "/Delete", Then::EndParentAfter, Record::After, Task::None},
    {Operation::Remove, Before::On, "/Query", Then::EndParentBefore, Record::After, Task::Before},
    {Operation::Remove, Before::On, "/Delete", Then::EndParentBefore, Record::After, Task::Before},
    {Operation::Remove, Before::On, "/Delete", Then::EndParentAfter, Record::After, Task::None},
};

// A task file told by its start times, for a failure's message.
std::string startsOf(const std::optional<std::string>& task) {
    if (!task) return "no task";
    std::u16string units(task->size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>((*task)[2 * i]) |
                                         static_cast<unsigned char>((*task)[2 * i + 1]) << 8);
    const std::string document = utf8::fromUtf16(units);
    std::string starts = "a task starting";
    const std::string open = "<StartBoundary>";
    for (std::size_t at = document.find(open); at != std::string::npos;
         at = document.find(open, at + 1))
        starts += " " + document.substr(at + open.size(), 20);
    return starts;
}

// The times that the record holds once the operation has saved it off.
std::vector<std::string> timesAfter(Operation operation) {
    switch (operation) {
    case Operation::Install:
        return installTimes;
    case Operation::Remove:
        return oldTimes; // as the turn-on before it left them
    default:
        return newTimes;
    }
}

std::string describe(const Cut& cut) {
    return std::string(nameOf(cut.operation)) + " from " +
           (cut.before == Before::On ? "on" : "off") + ", agent ended " +
           (cut.when == Then::EndParentBefore ? "before " : "after ") + cut.verb;
}

class Cuts : public ::testing::Test, protected AgentHome {
protected:
    void SetUp() override {
        ASSERT_TRUE(saveConfig(installedRecord()));
        const auto sid = platform::currentUserSid();
        ASSERT_TRUE(sid);
        sid_ = *sid;
        const auto name = taskName(sid_);
        ASSERT_TRUE(name);
        task_ = *name;
    }

    // The task file that the agent registers for these times.
    std::string taskFor(const std::vector<std::string>& times) const {
        Config config = installedRecord();
        config.Times = times;
        const auto document = taskXML(installedExe(), sid_, config);
        EXPECT_TRUE(document);
        return taskFileBytes(document.value_or(""));
    }

    // The host as Chrome starts it, with one request; the program is the installed copy,
    // or the built agent once install-run.exe has put itself in that copy's place.
    Outcome host(const std::string& body, bool installedHost = true) const {
        HostRun run;
        run.agent = installedHost ? exe : agentExe();
        run.arguments = origin + " --parent-window=0";
        run.env = env();
        run.input = frame(body);
        return startHost(HostStart::CommandInterpreter, run);
    }

    static std::optional<Response> answer(const Outcome& outcome) {
        Response response;
        if (outcome.output.size() < 4 || !json::decode(outcome.output.substr(4), response))
            return std::nullopt;
        return response;
    }

    Outcome operate(Operation operation, bool installedHost = true) const {
        if (operation == Operation::Install || operation == Operation::Remove) {
            const std::string runner = programDir() + "\\install-run.exe";
            Launch launch;
            launch.program = runner;
            launch.commandLine =
                "\"" + runner + "\" " + (operation == Operation::Install ? id : "--remove");
            launch.env = env();
            launch.input = "";
            return run(launch);
        }
        return host(request(operation == Operation::TurnOn, newTimes), installedHost);
    }

    // Task Scheduler as a fresh install finds it.
    void clearTask() const { DeleteFileW(wide(schtasks.dir() + "\\tasks\\" + task_).c_str()); }

    std::string sid_;
    std::string task_;
};

// Never "on" without its task: whenever a status answer says on, the task exists with the
// times it reports, but for the one state that the order cannot avoid (Cut above), where
// it exists with the times asked for.
void expectNoFalseOn(const Response& status, const std::optional<std::string>& task,
                     const std::string& atReportedTimes, const std::string& atAskedTimes,
                     bool timesLag, const std::string& what) {
    ASSERT_TRUE(status.OK) << what << ": " << status.Error;
    if (!status.Enabled) return;
    ASSERT_TRUE(task) << what << ": status says on, and there is no task";
    EXPECT_TRUE(*task == (timesLag ? atAskedTimes : atReportedTimes))
        << what << ": status says on at " << status.Times[0] << " and " << status.Times[1]
        << ", and there is " << startsOf(task);
}

TEST_F(Cuts, NoCutLeavesTheScheduleOnWithoutItsTaskAndARetryMendsIt) {
    for (const Cut& cut : cuts) {
        const std::string what = describe(cut);
        SCOPED_TRACE(what);
        // Each case starts from a fresh install, turned on through the host when it must be.
        copyFile(agentExe(), exe);
        ASSERT_TRUE(saveConfig(installedRecord()));
        schtasks.unscript();
        clearTask();
        if (cut.before == Before::On) {
            const auto on = answer(host(request(true, oldTimes)));
            ASSERT_TRUE(on && on->OK) << what;
        }
        const auto recordBefore = loadConfig();
        ASSERT_TRUE(recordBefore);
        const auto taskBefore = schtasks.task(task_);
        ASSERT_EQ(taskBefore.has_value(), cut.before == Before::On);

        schtasks.script(cut.verb, 0, "SUCCESS", 0, 0, cut.when);
        const std::size_t runsBefore = schtasks.runs().size();
        const Outcome cutShort = operate(cut.operation);
        EXPECT_TRUE(cutShort.finished);
        EXPECT_EQ(cutShort.output, "") << "the agent was not ended";
        // The run of the verb that ended it.
        const auto runs = schtasks.runs();
        std::optional<std::size_t> ending;
        for (std::size_t n = runsBefore; n < runs.size(); ++n)
            if (runs[n][0] == cut.verb) ending = n;
        ASSERT_TRUE(ending) << "no " << cut.verb << " ran";
        EXPECT_NE(schtasks.started(*ending)["ended"], "");

        // The state the cut left.
        const auto record = loadConfig();
        ASSERT_TRUE(record) << record.error().text;
        const auto task = schtasks.task(task_);
        if (cut.record == Record::Before) {
            EXPECT_EQ(*record, *recordBefore) << "the record changed";
        } else {
            EXPECT_FALSE(record->Enabled) << "the record is still on";
            EXPECT_EQ(record->Times, timesAfter(cut.operation));
        }
        switch (cut.task) {
        case Task::Before:
            EXPECT_TRUE(task == taskBefore) << "the task changed: " << startsOf(task);
            break;
        case Task::After:
            EXPECT_TRUE(task == taskFor(newTimes)) << "not at the new times: " << startsOf(task);
            break;
        case Task::None:
            EXPECT_FALSE(task) << "the task is still there";
            break;
        }

        const bool installedHost = cut.operation != Operation::Install;
        const auto status = answer(host(R"({"action":"status"})", installedHost));
        ASSERT_TRUE(status) << what;
        const bool timesLag =
            cut.before == Before::On && cut.record == Record::Before && cut.task == Task::After;
        expectNoFalseOn(*status, task, taskFor(status->Times), taskFor(newTimes), timesLag, what);
        if (timesLag) {
            EXPECT_EQ(status->Times, oldTimes);
            EXPECT_EQ(status->Token, recordBefore->Token);
        }

        // The same operation again, uncut, ends in its new state, record and task agreeing.
        schtasks.unscript();
        const Outcome again = operate(cut.operation, installedHost);
        ASSERT_TRUE(again.finished);
        if (cut.operation == Operation::Remove) {
            EXPECT_EQ(again.output, "ok");
            EXPECT_FALSE(exists(configFile));
            EXPECT_FALSE(schtasks.taskExists(task_));
            continue;
        }
        const auto after = loadConfig();
        ASSERT_TRUE(after);
        if (cut.operation == Operation::TurnOn) {
            const auto response = answer(again);
            ASSERT_TRUE(response && response->OK) << again.output;
            EXPECT_TRUE(after->Enabled);
            EXPECT_EQ(after->Times, newTimes);
            EXPECT_EQ(after->Token, response->Token);
            EXPECT_NE(after->Token, recordBefore->Token);
            const auto registered = schtasks.task(task_);
            EXPECT_TRUE(registered == taskFor(newTimes)) << startsOf(registered);
        } else {
            if (cut.operation == Operation::TurnOff) {
                const auto response = answer(again);
                ASSERT_TRUE(response && response->OK) << again.output;
            } else {
                EXPECT_EQ(again.output, "ok");
            }
            EXPECT_FALSE(after->Enabled);
            EXPECT_EQ(after->Times, cut.operation == Operation::Install ? installTimes : newTimes);
            EXPECT_FALSE(schtasks.taskExists(task_));
        }
    }
}

// The order costs no tool run: each operation runs exactly the tools it ran before, and a
// status request runs none.
TEST_F(Cuts, EachOperationRunsTheToolsItAlwaysRan) {
    const struct {
        const char* name;
        Before before;
        std::optional<Operation> operation; // none: a status request
        std::vector<std::string> verbs;
    } cases[] = {
        {"turn-on from off", Before::Off, Operation::TurnOn, {"/Create"}},
        {"turn-on from on", Before::On, Operation::TurnOn, {"/Create"}},
        {"turn-off from on", Before::On, Operation::TurnOff, {"/Query", "/Delete"}},
        {"turn-off from off", Before::Off, Operation::TurnOff, {"/Query"}},
        {"install over on", Before::On, Operation::Install, {"/Query", "/Delete"}},
        {"remove over on", Before::On, Operation::Remove, {"/Query", "/Delete"}},
        {"status while on", Before::On, std::nullopt, {}},
        {"status while off", Before::Off, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        copyFile(agentExe(), exe);
        ASSERT_TRUE(saveConfig(installedRecord()));
        clearTask();
        if (c.before == Before::On) {
            const auto on = answer(host(request(true, oldTimes)));
            ASSERT_TRUE(on && on->OK);
        }
        const std::size_t from = schtasks.runs().size();
        const Outcome outcome =
            c.operation ? operate(*c.operation) : host(R"({"action":"status"})");
        ASSERT_TRUE(outcome.finished);
        std::vector<std::string> verbs;
        const auto runs = schtasks.runs();
        for (std::size_t n = from; n < runs.size(); ++n) verbs.push_back(runs[n][0]);
        EXPECT_EQ(verbs, c.verbs);
    }
}

} // namespace
} // namespace kelvora::test
