// The runner's journal: what it writes, what it reads back, and what is still to put back.

#include "kit/journal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvora::kit {
namespace {

Entry entry(int id, Change kind, std::string where, bool existed) {
    Entry e;
    e.id = id;
    e.kind = kind;
    e.where = std::move(where);
    e.existed = existed;
    return e;
}

TEST(Journal, EveryFieldComesBackAsWrittenWhateverItHolds) {
    Entry e = entry(7, Change::Value, "Software\\Wine\\DllOverrides", true);
    e.name = "odd\tname%with\r\nbreaks";
    e.saved = "1,2,3";
    e.parent = "Software";
    const auto read = parseJournal(formatEntry(e));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    const Entry& r = read->front();
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.kind, Change::Value);
    EXPECT_EQ(r.where, e.where);
    EXPECT_EQ(r.name, e.name);
    EXPECT_TRUE(r.existed);
    EXPECT_EQ(r.saved, e.saved);
    EXPECT_EQ(r.parent, e.parent);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(formatEntry(e).find('\n'), formatEntry(e).size() - 1);
}

TEST(Journal, PendingAreTheEntriesWithoutDoneNewestFirst) {
    std::string text;
    for (int id = 1; id <= 4; ++id)
        text += formatEntry(entry(id, id % 2 ? Change::Key : Change::File, "x", id == 2));
    text += formatDone(3);
    const auto read = parseJournal(text);
    ASSERT_TRUE(read);
    const auto pending = pendingEntries(*read);
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].id, 4);
    EXPECT_EQ(pending[1].id, 2);
    EXPECT_EQ(pending[2].id, 1);
    EXPECT_TRUE(pendingEntries(*parseJournal(text + formatDone(1) + formatDone(2) + formatDone(4)))
                    .empty());
}

TEST(Journal, ALastLineCutShortIsAChangeNeverMade) {
    const std::string whole = formatEntry(entry(1, Change::Task, "Kelvora-AutoSync-S-1", false));
    const std::string cut = formatEntry(entry(2, Change::Key, "Software\\A", true));
    const auto read = parseJournal(whole + cut.substr(0, cut.size() - 3));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().kind, Change::Task);
}

TEST(Journal, AnythingElseIsNotAJournalToTrust) {
    const std::string good = formatEntry(entry(1, Change::Key, "Software\\A", false));
    for (const std::string& bad : {
             std::string("hello\r\n"),
             good + "done\t2\r\n",                                // done of no entry
             std::string("entry\t0\tkey\tA\t\tabsent\t\t\r\n"),   // no id
             std::string("entry\t1\tcar\tA\t\tabsent\t\t\r\n"),   // no such kind
             std::string("entry\t1\tkey\tA\t\tmaybe\t\t\r\n"),    // neither state
             std::string("entry\t1\tkey\tA%2\t\tabsent\t\t\r\n"), // a cut escape
             std::string("entry\t1\tkey\tA\t\tabsent\t\r\n"),     // a field short
         })
        EXPECT_FALSE(parseJournal(bad)) << bad;
}

TEST(Journal, DescribesEachChangeForAPerson) {
    Entry value = entry(1, Change::Value, "Software\\Wine\\DllOverrides", false);
    value.name = "schtasks.exe";
    EXPECT_EQ(describe(value), "the value schtasks.exe of HKCU\\Software\\Wine\\DllOverrides");
    EXPECT_EQ(describe(entry(1, Change::Key, "Software\\A", false)),
              "the registry key HKCU\\Software\\A");
    EXPECT_EQ(describe(entry(1, Change::File, "C:\\windows\\system32\\schtasks.exe", true)),
              "the file C:\\windows\\system32\\schtasks.exe");
    EXPECT_EQ(describe(entry(1, Change::Task, "T", true)), "your task T");
    EXPECT_EQ(
        describe(entry(1, Change::Folder, "C:\\Users\\Nguyễn\\AppData\\Local\\Kelvora", false)),
        "the folder C:\\Users\\Nguyễn\\AppData\\Local\\Kelvora");
}

TEST(RegistryValues, EveryNameTypeAndByteComesBack) {
    const std::vector<RegistryValue> values = {
        {"", 1, std::string("C\0:\0\0\0", 6)},
        {"Nguyễn;,%", 4, std::string("\x01\x00\x00\x00", 4)},
        {"empty", 3, ""},
    };
    const auto read = parseValues(formatValues(values));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, values);
    EXPECT_EQ(parseValues(""), std::vector<RegistryValue>{});
    EXPECT_FALSE(parseValues("zz,1,00"));
    EXPECT_FALSE(parseValues("00,x,00"));
    EXPECT_FALSE(parseValues("00,1"));
}

} // namespace
} // namespace kelvora::kit
