// The comparison that reads a registered task back against the document the agent wrote
// (real_tools_test.cpp). It can meet real Task Scheduler only on Windows; here it meets
// the form Task Scheduler's documentation and schema lead one to expect, and each change
// of meaning on its own.

#include "core/task_xml.hpp"
#include "task_meaning.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvora::test {
namespace {

const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
const std::string exe = R"(C:\Users\An\AppData\Local\Kelvora\Windows\Kelvora-Windows.exe)";

Element written() {
    const Config config{"", "", "", {"06:30:00", "18:45:00"}, "", false};
    const auto document = taskXML(exe, sid, config);
    EXPECT_TRUE(document);
    const auto root = readDocument(document.value_or(""));
    EXPECT_TRUE(root);
    return root.value_or(Element{});
}

bool sameUser(const std::string& a, const std::string& b) {
    const auto known = [](const std::string& u) { return u == sid || u == R"(MAY-AN\An)"; };
    return known(a) && known(b);
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

// The task as Task Scheduler may give it back: its own declaration, layout and order, its
// path and date added, settings left at their default dropped or written out, the user
// by name, a boundary in another zone for the same moment, and the description through a
// code page without Vietnamese letters.
const std::string registered =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
    "<Task version=\"1.3\" "
    "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
    "  <RegistrationInfo>\r\n"
    "    <Date>2026-03-01T10:00:00</Date>\r\n"
    "    <Description>Kelvora t? m? tr?nh duy?t thu nh? ?? ??ng b? "
    "theo l?ch.</Description>\r\n"
    "    <URI>\\Kelvora-AutoSync-" +
    sid +
    "</URI>\r\n"
    "  </RegistrationInfo>\r\n"
    "  <Principals>\r\n"
    "    <Principal id=\"CurrentUser\">\r\n"
    "      <UserId>MAY-AN\\An</UserId>\r\n"
    "      <LogonType>InteractiveToken</LogonType>\r\n"
    "    </Principal>\r\n"
    "  </Principals>\r\n"
    "  <Triggers>\r\n"
    "    <LogonTrigger><Enabled>true</Enabled><UserId>" +
    sid +
    "</UserId><Delay>PT1M</Delay></LogonTrigger>\r\n"
    "    <CalendarTrigger><StartBoundary>2026-01-01T18:45:00+07:00"
    "</StartBoundary><ScheduleByDay><DaysInterval>1</DaysInterval>"
    "</ScheduleByDay></CalendarTrigger>\r\n"
    "    <CalendarTrigger><StartBoundary>2025-12-31T23:30:00Z"
    "</StartBoundary><Enabled>true</Enabled><ScheduleByDay>"
    "<DaysInterval>1</DaysInterval></ScheduleByDay>"
    "</CalendarTrigger>\r\n"
    "  </Triggers>\r\n"
    "  <Settings>\r\n"
    "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
    "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
    "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
    "    <AllowHardTerminate>true</AllowHardTerminate>\r\n"
    "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
    "    <RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>\r\n"
    "    <IdleSettings><StopOnIdleEnd>true</StopOnIdleEnd>"
    "<RestartOnIdle>false</RestartOnIdle></IdleSettings>\r\n"
    "    <AllowStartOnDemand>true</AllowStartOnDemand>\r\n"
    "    <Hidden>false</Hidden>\r\n"
    "    <ExecutionTimeLimit>PT120S</ExecutionTimeLimit>\r\n"
    "    <Priority>7</Priority>\r\n"
    "  </Settings>\r\n"
    "  <Actions Context=\"CurrentUser\">\r\n"
    "    <Exec>\r\n"
    "      <Command>c:\\users\\an\\appdata\\local\\kelvora\\windows\\"
    "kelvora-windows.exe</Command>\r\n"
    "      <Arguments>--run</Arguments>\r\n"
    "    </Exec>\r\n"
    "  </Actions>\r\n"
    "</Task>\r\n";

TEST(TaskMeaning, TheAgentsOwnDocumentMeansItself) {
    const Element ours = written();
    const Comparison same = compareTasks(ours, ours, sameUser);
    EXPECT_TRUE(same.differences.empty()) << same.differences.front();
    EXPECT_TRUE(same.notes.empty()) << same.notes.front();
}

TEST(TaskMeaning, TaskSchedulersOwnFormMeansTheSame) {
    const auto theirs = readDocument(registered);
    ASSERT_TRUE(theirs);
    const Comparison c = compareTasks(written(), *theirs, sameUser);
    EXPECT_TRUE(c.differences.empty()) << c.differences.front();
    for (const std::string& note : {
             std::string("Task/RegistrationInfo/URI: \"\\Kelvora-AutoSync-" + sid + "\" added"),
             std::string("Task/Triggers/CalendarTrigger[1]/StartBoundary: "
                         "\"2026-01-01T11:45:00Z\" written, \"2026-01-01T18:45:00+07:00\" "
                         "registered, the same"),
             std::string("Task/Triggers/CalendarTrigger[1]/Enabled: left out, its default "
                         "\"true\""),
             std::string("Task/Principals/Principal/UserId: \"" + sid +
                         "\" written, \"MAY-AN\\An\" registered, the same"),
             std::string("Task/Principals/Principal/RunLevel: left out, its default "
                         "\"LeastPrivilege\""),
             std::string("Task/Settings/Enabled: left out, its default \"true\""),
             std::string("Task/Settings/ExecutionTimeLimit: \"PT2M\" written, \"PT120S\" "
                         "registered, the same"),
             std::string("Task/Settings/IdleSettings/StopOnIdleEnd: \"true\" added, its default"),
             std::string("Task/Settings/Priority: \"7\" added, its default"),
         })
        EXPECT_TRUE(has(c.notes, note)) << note;
    EXPECT_TRUE(std::ranges::any_of(c.notes, [](const std::string& n) {
        return n.starts_with("Task/RegistrationInfo/Description: ") &&
               n.ends_with(" read back through a code page without its letters");
    }));
}

// Each change on its own is one difference, named by where it is.
TEST(TaskMeaning, EachChangeOfMeaningIsADifference) {
    const struct {
        std::string from, to, difference;
    } cases[] = {
        {"<StartBoundary>2025-12-31T23:30:00Z<", "<StartBoundary>2025-12-31T23:30:00<",
         "Task/Triggers/CalendarTrigger[0]/StartBoundary: \"2025-12-31T23:30:00Z\" written, "
         "\"2025-12-31T23:30:00\" registered"},
        {"<Arguments>--run<", "<Arguments>--run now<",
         "Task/Actions/Exec/Arguments: \"--run\" written, \"--run now\" registered"},
        {"kelvora-windows.exe</Command>", "other.exe</Command>",
         "Task/Actions/Exec/Command: \"" + exe +
             "\" written, \"c:\\users\\an\\appdata\\local\\kelvora\\windows\\other.exe\" "
             "registered"},
        {"<LogonType>InteractiveToken<", "<LogonType>S4U<",
         "Task/Principals/Principal/LogonType: \"InteractiveToken\" written, \"S4U\" "
         "registered"},
        {"<UserId>" + sid + "</UserId><Delay>", "<UserId>S-1-5-18</UserId><Delay>",
         "Task/Triggers/LogonTrigger/UserId: \"" + sid + "\" written, \"S-1-5-18\" registered"},
        {"<Delay>PT1M<", "<Delay>PT0M<",
         "Task/Triggers/LogonTrigger/Delay: \"PT1M\" written, \"PT0M\" registered"},
        {"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n", "",
         "Task/Settings/DisallowStartIfOnBatteries: \"false\" written, none registered"},
        {"<ExecutionTimeLimit>PT120S<", "<ExecutionTimeLimit>PT72H<",
         "Task/Settings/ExecutionTimeLimit: \"PT2M\" written, \"PT72H\" registered"},
        {"<Hidden>false<", "<Hidden>true<", "Task/Settings/Hidden: \"true\" added"},
        {"  </Triggers>", "<BootTrigger><Enabled>true</Enabled></BootTrigger></Triggers>",
         "Task/Triggers/BootTrigger: added"},
        {"<Actions Context=\"CurrentUser\">", "<Actions Context=\"Author\">",
         "Task/Actions @Context: \"CurrentUser\" written, Author registered"},
    };
    for (const auto& c : cases) {
        std::string changed = registered;
        const std::size_t at = changed.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        changed.replace(at, c.from.size(), c.to);
        const auto theirs = readDocument(changed);
        ASSERT_TRUE(theirs) << c.to;
        const Comparison result = compareTasks(written(), *theirs, sameUser);
        EXPECT_EQ(result.differences, std::vector<std::string>{c.difference}) << c.to;
    }
    // A third daily trigger changes when the task runs.
    std::string three = registered;
    const std::string trigger =
        three.substr(three.find("<CalendarTrigger>"),
                     three.find("</CalendarTrigger>") + 18 - three.find("<CalendarTrigger>"));
    three.insert(three.find("<CalendarTrigger>"), trigger);
    const auto theirs = readDocument(three);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(compareTasks(written(), *theirs, sameUser).differences,
              std::vector<std::string>{"Task/Triggers/CalendarTrigger: 2 written, 3 registered"});
}

TEST(TaskMeaning, InstantsAndDurations) {
    EXPECT_EQ(instant("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(instant("2026-01-01T07:00:00+07:00"), instant("2026-01-01T00:00:00Z"));
    EXPECT_EQ(instant("2025-12-31T23:30:00.250-01:00"), instant("2026-01-01T00:30:00Z"));
    for (const char* bad : {"2026-01-01T00:00:00", "2026-01-01 00:00:00Z", "2026-02-30T00:00:00Z",
                            "2026-01-01T00:00:00+0700", ""})
        EXPECT_FALSE(instant(bad)) << bad;
    EXPECT_EQ(durationSeconds("PT1M"), 60);
    EXPECT_EQ(durationSeconds("PT72H"), 259200);
    EXPECT_EQ(durationSeconds("P3D"), 259200);
    EXPECT_EQ(durationSeconds("P1DT1H1M1S"), 90061);
    for (const char* bad : {"P", "PT", "T1M", "PT1D", "P1M", "PT1.5S", "PT-1M"})
        EXPECT_FALSE(durationSeconds(bad)) << bad;
}

TEST(TaskDocument, WhatIsNotWellFormedIsNothing) {
    const auto read = readDocument("<?xml version=\"1.0\"?><!-- x --><a b='1 &amp; 2'> t&#xE1;"
                                   "<![CDATA[<c>]]> <p:c/></a>");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->attributes.at("b"), "1 & 2");
    EXPECT_EQ(read->text, "tá<c>");
    ASSERT_EQ(read->children.size(), 1u);
    EXPECT_EQ(read->children[0].name, "c");
    for (const char* bad :
         {"", "<a>", "<a></b>", "<a b=1/>", "<a>&bogus;</a>", "<a/><b/>", "<a>&#xFFFFFFFFF;</a>"})
        EXPECT_FALSE(readDocument(bad)) << bad;
}

} // namespace
} // namespace kelvora::test
