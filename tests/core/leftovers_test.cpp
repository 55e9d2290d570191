// What a run may sweep from the agent folder, by name and by age.

#include "core/leftovers.hpp"

#include <gtest/gtest.h>

#include <cstdint>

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
        EXPECT_EQ(maySweep(c.name, c.lastWrite, now), c.swept)
            << c.name << " last written at " << c.lastWrite;
}

} // namespace
