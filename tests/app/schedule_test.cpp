// Turning the wake schedule on and off: config.json and the stand-in Task Scheduler.

#include "app/schedule.hpp"
#include "app/store.hpp"
#include "core/agent_folder.hpp"
#include "core/patterns.hpp"
#include "core/task_xml.hpp"
#include "core/utf8.hpp"
#include "platform/account.hpp"
#include "support/account.hpp"
#include "support/agent_home.hpp"
#include "support/installed_record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace std::string_literals;

namespace kelvora {
namespace {

using Args = std::vector<std::string>;

Request on(std::vector<std::string> times) {
    return {"configure", true, std::move(times)};
}
Request off(std::vector<std::string> times) {
    return {"configure", false, std::move(times)};
}

class Schedule : public ::testing::Test, protected test::AgentHome {
protected:
    Schedule() : AgentHome("Nguyễn Văn A\\AppData\\Local") {}

    std::string task;

    void SetUp() override {
        ASSERT_TRUE(saveConfig(test::installedRecord()));
        const auto name = userTask();
        ASSERT_TRUE(name) << name.error().text;
        task = *name;
    }

    std::string savedText() const { return test::readFile(configFile).value_or(""); }

    void expectNoTaskFiles() const {
        for (const auto& name : test::listDir(dir))
            EXPECT_FALSE(name.starts_with("task-")) << name << " was left behind";
    }
};

TEST_F(Schedule, TaskNameIsPerUser) {
    ASSERT_TRUE(task.starts_with("Kelvora-AutoSync-"));
    EXPECT_TRUE(patterns::sid(task.substr(17))) << task;
    // The user's own SID, as the account's name gives it: not any valid SID.
    const std::string sid = test::userSidByName();
    ASSERT_FALSE(sid.empty());
    EXPECT_EQ(task, "Kelvora-AutoSync-" + sid);
}

TEST_F(Schedule, TurnOnRegistersTheTaskFileAndSavesANewToken) {
    const auto result = configure(on({"18:00:00", "06:30:00"}), test::installedRecord());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_TRUE(result->Enabled);
    EXPECT_EQ(result->Times, (std::vector<std::string>{"18:00:00", "06:30:00"}));
    EXPECT_TRUE(patterns::wakeToken(result->Token)) << result->Token;
    EXPECT_EQ(*loadConfig(), *result);

    const auto runs = schtasks.runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 6u);
    EXPECT_EQ((Args{runs[0][0], runs[0][1], runs[0][2], runs[0][3], runs[0][5]}),
              (Args{"/Create", "/TN", task, "/XML", "/F"}));
    const std::string file = runs[0][4];
    EXPECT_TRUE(file.starts_with(dir + "\\task-")) << file;
    EXPECT_TRUE(file.ends_with(".xml")) << file;
    // Closed before Task Scheduler reads it: a tool that opens it sharing nothing (the
    // stand-in does) gets it, and so could a deletion. Another run's sweep leaves it alone
    // by its age (LeftOverFilesAreSweptOnceOld).
    EXPECT_TRUE(schtasks.deletable(0));

    // The file Task Scheduler read: UTF-16 with its byte order mark, naming the installed
    // copy, and not the token.
    const auto bytes = schtasks.created(0);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(bytes->starts_with("\xFF\xFE<\0?\0"s));
    std::u16string units((bytes->size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 + 2 * i]) |
                                         static_cast<unsigned char>((*bytes)[3 + 2 * i]) << 8);
    const std::string document = utf8::fromUtf16(units);
    EXPECT_NE(document.find("<Command>" + installedExe() + "</Command>"), std::string::npos);
    EXPECT_NE(document.find("2026-01-01T11:00:00Z"), std::string::npos);
    EXPECT_EQ(document.find(result->Token), std::string::npos);
    expectNoTaskFiles();
}

TEST_F(Schedule, EveryTurnOnHasANewTokenAndTurnOffKeepsIt) {
    const auto first = configure(on({"08:00:00", "20:30:00"}), test::installedRecord());
    ASSERT_TRUE(first) << first.error().text;
    const auto second = configure(on({"08:00:00", "20:30:00"}), *first);
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_NE(first->Token, second->Token);
    EXPECT_TRUE(schtasks.taskExists(task));

    const auto stopped = configure(off({"07:00:00", "19:00:00"}), *second);
    ASSERT_TRUE(stopped) << stopped.error().text;
    EXPECT_FALSE(stopped->Enabled);
    EXPECT_EQ(stopped->Token, second->Token);
    EXPECT_EQ(stopped->Times, (std::vector<std::string>{"07:00:00", "19:00:00"}));
    EXPECT_EQ(*loadConfig(), *stopped);
    EXPECT_FALSE(schtasks.taskExists(task));
    const auto runs = schtasks.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[2], (Args{"/Query", "/TN", task}));
    EXPECT_EQ(runs[3], (Args{"/Delete", "/TN", task, "/F"}));
}

TEST_F(Schedule, TurnOffWithoutATaskOnlyQueries) {
    Config current = test::installedRecord();
    current.Token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
    const auto stopped = configure(off({"08:00:00", "20:30:00"}), current);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->Token, current.Token);
    EXPECT_EQ(schtasks.runs(), (std::vector<Args>{{"/Query", "/TN", task}}));
}

// Task files and temporary files left by runs that were killed before they could delete
// theirs go at the next configure, either way, once they are more than ten minutes old; a
// younger one may be another run's, and one written "in the future" (the clock was set
// back since) may be too. Nothing else in the folder is touched, however old.
TEST_F(Schedule, LeftOverFilesAreSweptOnceOld) {
    const std::vector<std::string> stale = {"task-0123456789abcdef.xml",
                                            "TASK-OLD.XML",
                                            "Task-.xml",
                                            "config.json.0123456789abcdef.tmp",
                                            "config.json.tmp",
                                            "native-host.json.0123456789abcdef.tmp",
                                            "Kelvora-Windows.exe.0123456789abcdef.tmp",
                                            "Kelvora-Windows.exe.0123456789abcdef.old"};
    const std::vector<std::string> young = {"task-00000000000000aa.xml",
                                            "config.json.00000000000000aa.tmp",
                                            "Kelvora-Windows.exe.00000000000000aa.old"};
    const std::vector<std::string> future = {"task-00000000000000bb.xml",
                                             "config.json.00000000000000bb.tmp",
                                             "Kelvora-Windows.exe.00000000000000bb.old"};
    // The program stands beside its moved-aside copies, which may then go (without it, the
    // newest would be the only program left: core/leftovers.hpp).
    const std::vector<std::string> others = {
        "task.xml",    "task-notes.txt", "mytask-1.xml",       "task-1.xml.bak",
        "config.json", "last-error.txt", "Kelvora-Windows.exe"};
    for (const Request& request : {on({"08:00:00", "20:30:00"}), off({"08:00:00", "20:30:00"})}) {
        for (const auto& name : stale) {
            test::writeFile(dir + "\\" + name, "<Task/>");
            test::setWrittenSecondsAgo(dir + "\\" + name, 11 * 60);
        }
        for (const auto& name : young) {
            test::writeFile(dir + "\\" + name, "<Task/>");
            test::setWrittenSecondsAgo(dir + "\\" + name, 9 * 60);
        }
        for (const auto& name : future) {
            test::writeFile(dir + "\\" + name, "<Task/>");
            test::setWrittenSecondsAgo(dir + "\\" + name, -24 * 60 * 60);
        }
        for (const auto& name : others)
            if (!test::exists(dir + "\\" + name)) test::writeFile(dir + "\\" + name, "keep");
        for (const auto& name : others)
            if (name != "config.json") test::setWrittenSecondsAgo(dir + "\\" + name, 3600);
        // A folder named like a task file is not a file.
        test::makeDirs(dir + "\\task-folder.xml");
        test::writeFile(dir + "\\task-folder.xml\\inside.txt", "keep");
        test::setWrittenSecondsAgo(dir + "\\task-folder.xml", 3600);

        const auto result = configure(request, *loadConfig());
        ASSERT_TRUE(result) << result.error().text;
        for (const auto& name : stale) EXPECT_FALSE(test::exists(dir + "\\" + name)) << name;
        for (const auto& name : young) EXPECT_TRUE(test::exists(dir + "\\" + name)) << name;
        for (const auto& name : future) EXPECT_TRUE(test::exists(dir + "\\" + name)) << name;
        for (const auto& name : others) EXPECT_TRUE(test::exists(dir + "\\" + name)) << name;
        EXPECT_TRUE(test::exists(dir + "\\task-folder.xml\\inside.txt"));
        test::removeTree(dir + "\\task-folder.xml");
    }
}

// Two runs configure at once: the second one's sweep comes while Task Scheduler has yet
// to read the first one's task file, closed and not held by anyone. It is young, so it
// stays, and both registrations read their own file (sharing nothing, as the stand-in
// does).
TEST_F(Schedule, TwoConfiguresAtOnceBothSucceed) {
    test::SchtasksGate gate(schtasks);
    Result<Config> first = std::unexpected(Error{}), second = std::unexpected(Error{});
    std::thread a([&] {
        first = configure(on({"08:00:00", "20:30:00"}), test::installedRecord());
    });
    const bool firstWaits = gate.awaitArrival();
    std::thread b([&] {
        second = configure(on({"09:00:00", "21:30:00"}), test::installedRecord());
    });
    const bool secondWaits = gate.awaitArrival();
    gate.open();
    a.join();
    b.join();
    ASSERT_TRUE(firstWaits && secondWaits);
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_NE(first->Token, second->Token);
    const auto runs = schtasks.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0][4], runs[1][4]);
    ASSERT_TRUE(schtasks.created(0));
    ASSERT_TRUE(schtasks.created(1));
    // config.json is whole and holds the one of the two that was saved last.
    const auto saved = loadConfig();
    ASSERT_TRUE(saved) << saved.error().text;
    EXPECT_TRUE(*saved == *first || *saved == *second);
    expectNoTaskFiles();
}

// A query that ran and failed means "no task", whatever it said; a query that could not
// be started says nothing, so turning off fails and saves nothing.
TEST_F(Schedule, AQueryThatRanAndFailedIsNoTaskButOneThatNeverRanIsAnError) {
    Config current = test::installedRecord();
    current.Enabled = true;
    ASSERT_TRUE(saveConfig(current));
    const std::string before = savedText();
    {
        // No schtasks.exe below this SystemRoot.
        test::TempDir emptyRoot;
        test::ScopedEnv systemRoot("SystemRoot", emptyRoot.path());
        const auto result = configure(off({"08:00:00", "20:30:00"}), current);
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().command);
        EXPECT_EQ(result.error().command->Step, "WINDOWS_COMMAND");
        EXPECT_EQ(result.error().command->Code, "START_FAILED");
        EXPECT_EQ(result.error().text,
                  "Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã START_FAILED).");
        EXPECT_EQ(savedText(), before);
        EXPECT_FALSE(removeTask());
    }
    EXPECT_TRUE(schtasks.runs().empty());

    for (const auto& [code, text] : std::vector<std::pair<unsigned long, std::string>>{
             {1, "ERROR: Không tìm thấy tệp được chỉ định."},
             {1, "ERROR: Access is denied. (0x80070005)"},
             {3221225477ul, ""}}) {
        test::Schtasks query;
        query.script("/Query", code, text);
        EXPECT_TRUE(removeTask()) << code << " " << text;
        EXPECT_EQ(query.runs(), (std::vector<Args>{{"/Query", "/TN", task}})) << text;
    }
}

TEST_F(Schedule, InvalidTimesChangeNothing) {
    const std::string before = savedText();
    for (const auto& times : std::vector<std::vector<std::string>>{
             {}, {"08:00:00"}, {"08:00:00", "08:00:00"}, {"08:00:00", "24:00:00"}}) {
        for (const Request& request : {on(times), off(times)}) {
            const auto result = configure(request, test::installedRecord());
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text, "Cần hai mốc giờ khác nhau, đúng HH:mm:ss.");
            EXPECT_FALSE(result.error().command);
        }
    }
    EXPECT_TRUE(schtasks.runs().empty());
    EXPECT_EQ(savedText(), before);
}

// The record is saved only once the task exists: a refused registration leaves it as it was.
TEST_F(Schedule, FailedRegistrationLeavesThePreviousRecord) {
    const std::string before = savedText();
    schtasks.script("/Create", 1, "ERROR: Access is denied. (0x80070005)");
    const auto result = configure(on({"08:00:00", "20:30:00"}), test::installedRecord());
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().command);
    EXPECT_EQ(result.error().command->Step, "TASK_REGISTER");
    EXPECT_EQ(result.error().command->Code, "0x80070005");
    EXPECT_EQ(result.error().text,
              "Windows chưa thực hiện được thao tác TASK_REGISTER (mã 0x80070005).");
    EXPECT_EQ(savedText(), before);
    expectNoTaskFiles();
}

// The record is saved off before the task goes; when the task stays, so does the record
// the extension was last told.
TEST_F(Schedule, FailedDeleteOnTurnOffPutsTheRecordBack) {
    const auto started = configure(on({"08:00:00", "20:30:00"}), test::installedRecord());
    ASSERT_TRUE(started) << started.error().text;
    const std::string before = savedText();
    schtasks.script("/Delete", 1, "ERROR: Access is denied.");
    const auto result = configure(off({"08:00:00", "20:30:00"}), *loadConfig());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã 1).");
    EXPECT_EQ(result.error().command->Step, "WINDOWS_COMMAND");
    EXPECT_EQ(result.error().command->Code, "1");
    EXPECT_EQ(savedText(), before);
    EXPECT_TRUE(schtasks.taskExists(task));
}

// The task is registered before the record is saved; when the save fails, the task goes
// back to what the record that stands says: none while it is off, its own times while on.
TEST_F(Schedule, FailedSaveOnTurnOnPutsTheTaskBack) {
    const auto sid = platform::currentUserSid();
    ASSERT_TRUE(sid);
    Config wasOn = test::installedRecord();
    wasOn.Times = {"06:00:00", "18:00:00"};
    wasOn.Token = std::string(43, 'T');
    wasOn.Enabled = true;
    const auto onDocument = taskXML(installedExe(), *sid, wasOn);
    ASSERT_TRUE(onDocument);
    const struct {
        const char* name;
        Config current;
        Args putBack; // the first argument of each run after the /Create
        std::optional<std::string> task;
    } cases[] = {
        // Asked as a turn-off asks, so that a task deleted meanwhile counts as put back.
        {"from off", test::installedRecord(), {"/Query", "/Delete"}, std::nullopt},
        {"from on", wasOn, {"/Create"}, taskFileBytes(*onDocument)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(saveConfig(c.current));
        if (c.current.Enabled) {
            ASSERT_TRUE(configure(on(c.current.Times), test::installedRecord()));
        }
        ASSERT_TRUE(saveConfig(c.current));
        const std::size_t from = schtasks.runs().size();
        const std::string before = savedText();
        // A config.json the user made read-only.
        SetFileAttributesW(test::wide(configFile).c_str(), FILE_ATTRIBUTE_READONLY);
        const auto result = configure(on({"08:00:00", "20:30:00"}), c.current);
        SetFileAttributesW(test::wide(configFile).c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_FALSE(result);
        EXPECT_FALSE(result.error().command);
        EXPECT_TRUE(result.error().text.starts_with("Không thay được tệp “" + configFile + "”"))
            << result.error().text;
        Args verbs;
        const auto runs = schtasks.runs();
        for (std::size_t n = from; n < runs.size(); ++n) verbs.push_back(runs[n][0]);
        Args expected{"/Create"};
        expected.insert(expected.end(), c.putBack.begin(), c.putBack.end());
        EXPECT_EQ(verbs, expected);
        EXPECT_TRUE(schtasks.task(task) == c.task);
        EXPECT_EQ(savedText(), before);
        expectNoTaskFiles();
    }
}

// A task that cannot be put back either: the answer is the save's, and says that the task
// stays as the failed turn-on registered it.
TEST_F(Schedule, ATaskThatCannotBePutBackIsReported) {
    const auto sid = platform::currentUserSid();
    ASSERT_TRUE(sid);
    Config next = test::installedRecord();
    next.Times = {"08:00:00", "20:30:00"};
    next.Enabled = true;
    const auto newDocument = taskXML(installedExe(), *sid, next);
    ASSERT_TRUE(newDocument);
    Config wasOn = test::installedRecord();
    wasOn.Times = {"06:00:00", "18:00:00"};
    wasOn.Token = std::string(43, 'T');
    wasOn.Enabled = true;
    const struct {
        const char* name;
        Config current;
        const char* refused; // the operation that the put-back's error names
    } cases[] = {
        // The put-back's /Delete is refused.
        {"from off", test::installedRecord(), "WINDOWS_COMMAND"},
        // The turn-on's /Create succeeds, and the put-back's, from the record that stands,
        // is refused.
        {"from on", wasOn, "TASK_REGISTER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        schtasks.unscript();
        ASSERT_TRUE(saveConfig(c.current));
        if (c.current.Enabled) {
            ASSERT_TRUE(configure(on(c.current.Times), test::installedRecord()));
            ASSERT_TRUE(saveConfig(c.current));
            schtasks.script("/Create", 0, "SUCCESS", 0, 0, test::Schtasks::Then::Once);
            schtasks.script("/Create", 1, "ERROR: Access is denied.");
        } else {
            schtasks.script("/Delete", 1, "ERROR: Access is denied.");
        }
        const std::size_t from = schtasks.runs().size();
        const std::string before = savedText();
        SetFileAttributesW(test::wide(configFile).c_str(), FILE_ATTRIBUTE_READONLY);
        const auto result = configure(on(next.Times), c.current);
        SetFileAttributesW(test::wide(configFile).c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_FALSE(result);
        EXPECT_FALSE(result.error().command);
        EXPECT_TRUE(result.error().text.starts_with("Không thay được tệp “" + configFile + "”"))
            << result.error().text;
        EXPECT_TRUE(result.error().text.ends_with(
            " Không khôi phục được tác vụ đánh thức cũ: Windows chưa thực hiện được thao tác "s +
            c.refused + " (mã 1)."))
            << result.error().text;
        // The task as the failed turn-on registered it: at the new times.
        EXPECT_TRUE(schtasks.created(from) == taskFileBytes(*newDocument));
        EXPECT_TRUE(schtasks.task(task) == taskFileBytes(*newDocument));
        EXPECT_EQ(savedText(), before);
        expectNoTaskFiles();
    }
}

TEST_F(Schedule, NoAgentFolderNoTaskFile) {
    test::removeTree(top);
    const auto result = configure(on({"08:00:00", "20:30:00"}), test::installedRecord());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("Không tạo được tệp tạm")) << result.error().text;
    EXPECT_TRUE(schtasks.runs().empty());
}

} // namespace
} // namespace kelvora
