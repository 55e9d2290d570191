#include "core/messages.hpp"
#include "core/task_xml.hpp"
#include "core/utf8.hpp"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace kelvora;

const std::string exe = R"(C:\Users\An\AppData\Local\Kelvora\Windows\Kelvora-Windows.exe)";
const std::string user = "S-1-5-21-1-2-3-1001";

Config withTimes(std::vector<std::string> times) {
    return {"", "", "", std::move(times), "", false};
}

std::string outcome(const Result<std::string>& r) {
    return r ? *r : "error: " + r.error().text;
}

// The whole document for 18:00:00 then 06:30:00, written out once by hand.
const std::string eveningThenMorning =
    R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Task version="1.3" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
<RegistrationInfo><Description>Kelvora tự mở trình duyệt thu nhỏ để đồng bộ theo lịch.</Description></RegistrationInfo>
<Triggers><CalendarTrigger><Enabled>true</Enabled><StartBoundary>2026-01-01T11:00:00Z</StartBoundary><ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger><CalendarTrigger><Enabled>true</Enabled><StartBoundary>2025-12-31T23:30:00Z</StartBoundary><ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger><LogonTrigger><Enabled>true</Enabled><UserId>S-1-5-21-1-2-3-1001</UserId><Delay>PT1M</Delay></LogonTrigger></Triggers>
<Principals><Principal id="CurrentUser"><UserId>S-1-5-21-1-2-3-1001</UserId><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>
<Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><StartWhenAvailable>true</StartWhenAvailable><RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable><ExecutionTimeLimit>PT2M</ExecutionTimeLimit><Enabled>true</Enabled></Settings>
<Actions Context="CurrentUser"><Exec><Command>C:\Users\An\AppData\Local\Kelvora\Windows\Kelvora-Windows.exe</Command><Arguments>--run</Arguments></Exec></Actions></Task>)xml";

// The same document with the parts that vary left as markers.
const std::string shape =
    R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Task version="1.3" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
<RegistrationInfo><Description>Kelvora tự mở trình duyệt thu nhỏ để đồng bộ theo lịch.</Description></RegistrationInfo>
<Triggers>@FIRST@@SECOND@<LogonTrigger><Enabled>true</Enabled><UserId>@SID@</UserId><Delay>PT1M</Delay></LogonTrigger></Triggers>
<Principals><Principal id="CurrentUser"><UserId>@SID@</UserId><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>
<Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><StartWhenAvailable>true</StartWhenAvailable><RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable><ExecutionTimeLimit>PT2M</ExecutionTimeLimit><Enabled>true</Enabled></Settings>
<Actions Context="CurrentUser"><Exec><Command>@COMMAND@</Command><Arguments>--run</Arguments></Exec></Actions></Task>)xml";

void replaceAll(std::string& text, std::string_view marker, std::string_view value) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

std::string trigger(std::string_view boundary) {
    return "<CalendarTrigger><Enabled>true</Enabled><StartBoundary>" + std::string(boundary) +
           "</StartBoundary><ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>"
           "</CalendarTrigger>";
}

std::string document(std::string_view first, std::string_view second, std::string_view sid,
                     std::string_view command) {
    std::string text = shape;
    replaceAll(text, "@FIRST@", trigger(first));
    replaceAll(text, "@SECOND@", trigger(second));
    replaceAll(text, "@SID@", sid);
    replaceAll(text, "@COMMAND@", command);
    return text;
}

TEST(TaskXml, WholeDocumentKeepsTheTimesInListOrder) {
    EXPECT_EQ(outcome(taskXML(exe, user, withTimes({"18:00:00", "06:30:00"}))), eveningThenMorning);
    // The marked-up shape that the next table fills in is the same document.
    EXPECT_EQ(document("2026-01-01T11:00:00Z", "2025-12-31T23:30:00Z", user, exe),
              eveningThenMorning);
}

TEST(TaskXml, WholeDocuments) {
    const struct {
        const char* name;
        std::string path;
        std::string sid;
        std::vector<std::string> times;
        std::string expected;
    } cases[] = {
        {"morning then evening",
         exe,
         user,
         {"06:30:00", "18:00:00"},
         document("2025-12-31T23:30:00Z", "2026-01-01T11:00:00Z", user, exe)},
        {"first and last second of the day",
         exe,
         user,
         {"00:00:00", "23:59:59"},
         document("2025-12-31T17:00:00Z", "2026-01-01T16:59:59Z", user, exe)},
        {"around the change of UTC day",
         exe,
         user,
         {"06:59:59", "07:00:00"},
         document("2025-12-31T23:59:59Z", "2026-01-01T00:00:00Z", user, exe)},
        {"noon less a second, and the UTC evening",
         exe,
         user,
         {"11:59:59", "16:59:59"},
         document("2026-01-01T04:59:59Z", "2026-01-01T09:59:59Z", user, exe)},
        {"the system account's SID",
         exe,
         "S-1-5-18",
         {"08:00:00", "20:30:00"},
         document("2026-01-01T01:00:00Z", "2026-01-01T13:30:00Z", "S-1-5-18", exe)},
        {"apostrophe and ampersand in the path",
         R"(C:\Users\O'Brien & Co\AppData\Local\Kelvora\Windows\Kelvora-Windows.exe)",
         user,
         {"08:00:00", "20:30:00"},
         document(
             "2026-01-01T01:00:00Z", "2026-01-01T13:30:00Z", user,
             R"(C:\Users\O&#39;Brien &amp; Co\AppData\Local\Kelvora\Windows\Kelvora-Windows.exe)")},
        {"Vietnamese letters and markup characters in the path",
         R"(C:\Users\Nguyễn Văn Đức <x>\Kelvora-Windows.exe)",
         user,
         {"08:00:00", "20:30:00"},
         document("2026-01-01T01:00:00Z", "2026-01-01T13:30:00Z", user,
                  R"(C:\Users\Nguyễn Văn Đức &lt;x&gt;\Kelvora-Windows.exe)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(taskXML(c.path, c.sid, withTimes(c.times))), c.expected) << c.name;
}

TEST(TaskXml, OnlyTheTimesOfTheConfigurationReachTheDocument) {
    const Config full{R"(C:\x\chrome.exe)",
                      "Profile 3",
                      "abcdefghijklmnopabcdefghijklmnop",
                      {"18:00:00", "06:30:00"},
                      "TOKEN-abcdefghijklmnopqrstuvwxyz0123456789",
                      true};
    EXPECT_EQ(outcome(taskXML(exe, user, full)), eveningThenMorning);
}

TEST(TaskXml, RefusesBadTimesFirstAndThenABadSid) {
    const std::string times = "error: " + std::string(messages::invalidTimes);
    const std::string unknown = "error: " + std::string(messages::userUnknown);
    const std::vector<std::string> good = {"08:00:00", "20:30:00"};
    const struct {
        std::string sid;
        std::vector<std::string> times;
        std::string expected;
    } cases[] = {
        {user, {"08:00:00"}, times},
        {user, {}, times},
        {user, {"08:00:00", "08:00:00"}, times},
        {user, {"08:00:00", "20:30:00", "21:00:00"}, times},
        {user, {"24:00:00", "08:00:00"}, times},
        {user, {"8:00:00", "20:30:00"}, times},
        {user, {"08:00", "20:30:00"}, times},
        {user, {"08:00:60", "20:30:00"}, times},
        {"S-1-5", {"08:00:00"}, times}, // the times are looked at first
        {"S-1-5", good, unknown},
        {"s-1-5-18", good, unknown},
        {"S-1-5-18\n", good, unknown},
        {" S-1-5-18", good, unknown},
        {"S-1-5-", good, unknown},
        {"S-1--5", good, unknown},
        {"S-2-5-18", good, unknown},
        {"S-1-5-18<x>", good, unknown},
        {"", good, unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(taskXML(exe, c.sid, withTimes(c.times))), c.expected) << c.sid;
}

TEST(TaskName, IsThePrefixAndTheSid) {
    const std::string invalid = "error: " + std::string(messages::userInvalid);
    const struct {
        std::string sid;
        std::string expected;
    } cases[] = {
        {"S-1-5-21-1-2-3-1001", "Kelvora-AutoSync-S-1-5-21-1-2-3-1001"},
        {"S-1-5-18", "Kelvora-AutoSync-S-1-5-18"},
        {"S-1-0-0", "Kelvora-AutoSync-S-1-0-0"},
        {"S-1-5", invalid},
        {"s-1-5-18", invalid},
        {"S-1-5-18\n", invalid},
        {"S-1-5-18 ", invalid},
        {"S-1-5-x", invalid},
        {"S-1-5-18\\..\\x", invalid},
        {"", invalid},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(taskName(c.sid)), c.expected) << c.sid;
}

TEST(Escaped, ReplacesCharacterByCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ampersand", "&", "&amp;"},
        {"less-than", "<", "&lt;"},
        {"greater-than", ">", "&gt;"},
        {"double quote", "\"", "&#34;"},
        {"apostrophe", "'", "&#39;"},
        {"tab", "\t", "&#x9;"},
        {"line feed", "\n", "&#xA;"},
        {"carriage return", "\r", "&#xD;"},
        {"a reference is escaped again", "&amp;", "&amp;amp;"},
        {"mixed", "a<b>&'c\"\r\n", "a&lt;b&gt;&amp;&#39;c&#34;&#xD;&#xA;"},
        {"plain text", R"(C:\Program Files\x.exe)", R"(C:\Program Files\x.exe)"},
        {"Vietnamese", "Nguyễn Văn Đức", "Nguyễn Văn Đức"},
        {"zero byte", std::string("a\0b", 3), "a" + r + "b"},
        {"U+0001", "\x01", r},
        {"U+001F", "\x1F", r},
        {"U+000B", "\v", r},
        {"space", " ", " "},
        {"U+007F", "\x7F", "\x7F"},
        {"U+0085", "\xC2\x85", "\xC2\x85"},
        {"U+D7FF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"U+E000", "\xEE\x80\x80", "\xEE\x80\x80"},
        {"U+FFFD", r, r},
        {"U+FFFE", "\xEF\xBF\xBE", r},
        {"U+FFFF", "\xEF\xBF\xBF", r},
        {"U+10000", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"U+1F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"encoded surrogate, one per byte", "\xED\xA0\x80", r + r + r},
        {"invalid byte",
         "a\xFF"
         "b",
         "a" + r + "b"},
        {"truncated sequence, one per byte", "\xE1\xBB", r + r},
        {"overlong less-than stays harmless", "\xC0\xBC", r + r},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.name;
}

std::string littleEndian(std::u16string_view units) {
    std::string bytes;
    for (const char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

TEST(TaskFileBytes, ByteOrderMarkThenUtf16LittleEndian) {
    const std::string bom = "\xFF\xFE";
    const struct {
        const char* name;
        std::string in;
        std::u16string units;
    } cases[] = {
        {"empty", "", u""},
        {"declaration renamed", R"(<?xml version="1.0" encoding="UTF-8"?><a/>)",
         uR"(<?xml version="1.0" encoding="UTF-16"?><a/>)"},
        {"only the first occurrence",
         R"(<?xml version="1.0" encoding="UTF-8"?><a>encoding="UTF-8"</a>)",
         uR"(<?xml version="1.0" encoding="UTF-16"?><a>encoding="UTF-8"</a>)"},
        {"other spellings stay", R"(encoding='UTF-8' encoding="utf-8")",
         uR"(encoding='UTF-8' encoding="utf-8")"},
        {"Vietnamese letters", "tự mở", u"t\u1EF1 m\u1EDF"},
        {"above U+FFFF", "\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"invalid byte", "a\xFF", u"a\uFFFD"},
        {"zero byte kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        const std::string bytes = taskFileBytes(c.in);
        EXPECT_EQ(bytes, bom + littleEndian(c.units)) << c.name;
        EXPECT_EQ(bytes.size(), 2 + 2 * c.units.size()) << c.name;
    }
}

TEST(TaskFileBytes, OfATaskDocument) {
    const std::string path = "C:\\Users\\B\xF0\x9F\x98\x80\\Kelvora-Windows.exe";
    const auto doc = taskXML(path, user, withTimes({"18:00:00", "06:30:00"}));
    ASSERT_TRUE(doc) << doc.error().text;
    const std::string bytes = taskFileBytes(*doc);

    EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFE\x3C\x00\x3F\x00", 6));
    const std::string declaration = littleEndian(uR"(<?xml version="1.0" encoding="UTF-16"?>)");
    EXPECT_EQ(bytes.substr(2, declaration.size()), declaration);
    EXPECT_NE(bytes.find(littleEndian(u"Kelvora t\u1EF1 m\u1EDF tr\u00ECnh duy\u1EC7t")),
              std::string::npos);
    EXPECT_EQ(bytes.find("t\xE1\xBB\xB1"), std::string::npos); // no UTF-8 of "tự" left
    EXPECT_NE(bytes.find(std::string("\\\x00"
                                     "B\x00\x3D\xD8\x00\xDE\\\x00",
                                     10)),
              std::string::npos);

    std::string renamed = *doc;
    renamed.replace(renamed.find("UTF-8"), 5, "UTF-16");
    const std::u16string units = utf8::toUtf16(renamed);
    EXPECT_EQ(bytes.size(), 2 + 2 * units.size());
    EXPECT_EQ(bytes.substr(2), littleEndian(units));
}

} // namespace
