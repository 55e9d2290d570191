// What a run may sweep from the agent folder, by name and by age.

#include "core/leftovers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kelvora;

constexpr std::int64_t minute = 60 * ticksPerSecond;
// 2026-12-20 12:00 UTC, as a file time.
constexpr std::int64_t now = 134422416000000000;

TEST(Leftovers, WhatMayBeSweptAndWhen) {
    const std::int64_t old = now - 11 * minute, young = now - 9 * minute;
    const struct {
        std::string_view name;
        std::int64_t lastWrite;
        bool swept;
    } cases[] = {
        // Task files and temporary files of the three files replaced whole: once they are
        // more than ten minutes old, and not a moment before.
        {"task-0123456789abcdef.xml", old, true},
        {"task-0123456789abcdef.xml", young, false},
        {"task-0123456789abcdef.xml", now, false},
        {"task-0123456789abcdef.xml", now - 10 * minute, false},
        {"task-0123456789abcdef.xml", now - 10 * minute - 1, true},
        {"TASK-OLD.XML", old, true},
        {"config.json.0123456789abcdef.tmp", old, true},
        {"config.json.0123456789abcdef.tmp", young, false},
        {"config.json.tmp", old, true},
        {"native-host.json.0123456789abcdef.tmp", old, true},
        {"native-host.json.0123456789abcdef.tmp", young, false},
        {"Kelvora-Windows.exe.0123456789abcdef.tmp", old, true},
        {"Kelvora-Windows.exe.0123456789abcdef.tmp", young, false},
        // A file from the future (the clock was set back since it was written) may belong
        // to a run that is going now: it stays, however far ahead it is.
        {"task-0123456789abcdef.xml", now + 1, false},
        {"task-0123456789abcdef.xml", now + 365 * 24 * 60 * minute, false},
        {"config.json.0123456789abcdef.tmp", now + minute, false},
        {"task-0123456789abcdef.xml", INT64_MAX, false},
        {"task-0123456789abcdef.xml", INT64_MIN, true},
        // A program moved aside, as the other left-overs: a young one may be about to be
        // put back under its name.
        {"Kelvora-Windows.exe.0123456789abcdef.old", old, true},
        {"KELVORA-WINDOWS.EXE.0123456789ABCDEF.OLD", old, true},
        {"Kelvora-Windows.exe.0123456789abcdef.old", now - 10 * minute - 1, true},
        {"Kelvora-Windows.exe.0123456789abcdef.old", now - 10 * minute, false},
        {"Kelvora-Windows.exe.0123456789abcdef.old", young, false},
        {"Kelvora-Windows.exe.0123456789abcdef.old", now, false},
        {"Kelvora-Windows.exe.0123456789abcdef.old", now + minute, false},
        // Everything else stays, however old.
        {"config.json", old, false},
        {"native-host.json", old, false},
        {"Kelvora-Windows.exe", old, false},
        {"last-error.txt", old, false},
        {"config.json.0123456789abcdef.old", old, false},
        {"native-host.json.0123456789abcdef.old", old, false},
        {"task.xml", old, false},
        {"notes.tmp", old, false},
        {"Kelvora-Windows.exe.bak", old, false},
        {"", old, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maySweep(c.name, c.lastWrite, now, true), c.swept)
            << c.name << " last written at " << c.lastWrite;
}

// With no program under its name, a program moved aside is the only whole copy left: it
// stays however old it is, while every other left-over goes as it would.
TEST(Leftovers, AProgramMovedAsideStaysWhileNoProgramStandsBesideIt) {
    const std::int64_t old = now - 11 * minute, young = now - 9 * minute;
    const struct {
        std::string_view name;
        std::int64_t lastWrite;
        bool programPresent;
        bool swept;
    } cases[] = {
        {"Kelvora-Windows.exe.0123456789abcdef.old", old, true, true},
        {"Kelvora-Windows.exe.0123456789abcdef.old", old, false, false},
        {"Kelvora-Windows.exe.0123456789abcdef.old", now - 365 * 24 * 60 * minute, false, false},
        {"Kelvora-Windows.exe.0123456789abcdef.old", INT64_MIN, false, false},
        {"KELVORA-WINDOWS.EXE.0123456789ABCDEF.OLD", old, false, false},
        {"Kelvora-Windows.exe.0123456789abcdef.old", young, false, false},
        {"Kelvora-Windows.exe.0123456789abcdef.tmp", old, false, true},
        {"config.json.0123456789abcdef.tmp", old, false, true},
        {"native-host.json.0123456789abcdef.tmp", old, false, true},
        {"task-0123456789abcdef.xml", old, false, true},
        {"task-0123456789abcdef.xml", young, false, false},
        {"config.json", old, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maySweep(c.name, c.lastWrite, now, c.programPresent), c.swept)
            << c.name << (c.programPresent ? " beside a program" : " with no program");
}

TEST(Leftovers, WhetherTheFolderHoldsTheProgram) {
    const struct {
        const char* what;
        std::vector<DirectoryEntry> entries;
        bool holds;
    } cases[] = {
        {"the program", {{"config.json", false}, {"Kelvora-Windows.exe", false}}, true},
        {"in other letters", {{"KELVORA-WINDOWS.EXE", false}}, true},
        {"an empty folder", {}, false},
        {"only its moved-aside copies",
         {{"Kelvora-Windows.exe.0123456789abcdef.old", false},
          {"Kelvora-Windows.exe.0123456789abcdef.tmp", false}},
         false},
        {"a folder of its name", {{"Kelvora-Windows.exe", true}}, false},
        {"a longer name", {{"Kelvora-Windows.exe2", false}, {"Kelvora-Windows.ex", false}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(holdsProgram(c.entries), c.holds) << c.what;
}

TEST(Leftovers, TheProgramThatGoesBackUnderItsName) {
    const std::string a = "Kelvora-Windows.exe.aaaaaaaaaaaaaaaa.old";
    const std::string b = "Kelvora-Windows.exe.bbbbbbbbbbbbbbbb.old";
    const struct {
        const char* what;
        std::vector<DatedEntry> entries;
        std::optional<std::string> back;
    } cases[] = {
        {"one moved aside, no program", {{a, false, now}, {"config.json", false, now}}, a},
        {"the newest of two", {{a, false, now}, {b, false, now - minute}}, a},
        {"", {{b, false, now - minute}, {a, false, now}}, a},
        {"of one date, the greater name", {{a, false, now}, {b, false, now}}, b},
        {"", {{b, false, now}, {a, false, now}}, b},
        {"in other letters",
         {{"KELVORA-WINDOWS.EXE.X.OLD", false, now}},
         "KELVORA-WINDOWS.EXE.X.OLD"},
        {"however old", {{a, false, now - 365 * 24 * 60 * minute}}, a},
        {"a program stands: nothing",
         {{a, false, now}, {"Kelvora-Windows.exe", false, 0}},
         std::nullopt},
        {"", {{"kelvora-windows.EXE", false, 0}, {a, false, now}}, std::nullopt},
        {"a folder of the program's name: nothing goes over it",
         {{a, false, now}, {"Kelvora-Windows.exe", true, 0}},
         std::nullopt},
        {"nothing moved aside", {{"config.json", false, now}}, std::nullopt},
        {"only a new copy's temporary file",
         {{"Kelvora-Windows.exe.0123456789abcdef.tmp", false, now}},
         std::nullopt},
        {"a folder of a moved-aside name", {{a, true, now}}, std::nullopt},
        {"another file's .old", {{"config.json.0123456789abcdef.old", false, now}}, std::nullopt},
        {"an empty folder", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(programToPutBack(c.entries), c.back) << c.what;
}

} // namespace
