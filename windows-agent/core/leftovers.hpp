#pragma once
// What runs that were ended before they could tidy up leave in the agent folder, and when
// a later run may delete it: the temporary files, the task files and the programs moved
// aside that core/agent_folder.hpp names.

#include "core/directory_entry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// File times: 100-nanosecond ticks since 1601, as Windows gives them.
inline constexpr std::int64_t ticksPerSecond = 10'000'000;

// No run of the agent writes a file and still needs it ten minutes later (a configure
// takes seconds: it writes the task file, saves, and waits for schtasks.exe to read it;
// an install that moved the old program aside puts it back or deletes it within seconds),
// so a file left that long belongs to no run that is still going.
inline constexpr std::int64_t leftOverAfter = ticksPerSecond * 60 * 10;

// Whether a run may delete the file of that name, last written at lastWrite, now: a task
// file, a temporary file or a program moved aside, once it is more than ten minutes old.
// A younger program moved aside may be about to go back under its name, because the new
// copy could not take its place; deleted then, it would leave no program at all where
// the registration and the task look for one. A program moved aside is dated when it is
// moved (platform::moveAside), as the rename itself keeps the time of its last write.
// A time in the future (a clock set back since) is not old: such a file may be in use.
// Whatever its age, a program moved aside stays while no program stands under its name
// (programPresent false): a run ended between moving the old program aside and moving the
// new one in leaves it as the only whole copy, which the installer puts back when it
// starts (programToPutBack).
bool maySweep(std::string_view name, std::int64_t lastWrite, std::int64_t now, bool programPresent);

// A file of the agent folder as a listing gives it, with its last write.
struct DatedEntry {
    std::string name;
    bool directory = false;
    std::int64_t lastWrite = 0;
};

// Whether the folder holds Kelvora-Windows.exe as a file, by any letter case.
bool holdsProgram(const std::vector<DirectoryEntry>& entries);

// The program moved aside that goes back under the program's name: the newest one (the
// last moved, which is dated when it is moved; the greater name between two of one
// date), and only when the folder holds no program and no folder of its name.
std::optional<std::string> programToPutBack(const std::vector<DatedEntry>& entries);

} // namespace kelvora
