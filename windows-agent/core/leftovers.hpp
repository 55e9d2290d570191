#pragma once
// What runs that were ended before they could tidy up leave in the agent folder, and when
// a later run may delete it. Every file that replaces another is first written whole
// beside it, as "<file>.<random>.tmp"; a program that was running when a newer one took
// its place is moved aside as "Kelvora-Windows.exe.<random>.old". The temporary task file
// is "task-<random>.xml" (core/task_file_name.hpp).

#include <cstdint>
#include <string_view>

namespace kelvora {

// The files of the agent folder that are replaced whole.
inline constexpr std::string_view configFileName = "config.json";
inline constexpr std::string_view programFileName = "Kelvora-Windows.exe";

inline constexpr std::string_view temporarySuffix = ".tmp";
inline constexpr std::string_view movedAsideSuffix = ".old";

// Whether name is file + "." + any run of characters + suffix, as Windows matches names
// (ASCII letters in either case). The part between may be empty, so that the fixed
// "config.json.tmp" of earlier versions counts as well.
bool isCopyOf(std::string_view name, std::string_view file, std::string_view suffix);

// File times: 100-nanosecond ticks since 1601, as Windows gives them.
inline constexpr std::int64_t ticksPerSecond = 10'000'000;

// No run of the agent writes a file and still needs it ten minutes later (a configure
// takes seconds: it writes the task file, saves, and waits for schtasks.exe to read it),
// so a file left that long belongs to no run that is still going.
inline constexpr std::int64_t leftOverAfter = ticksPerSecond * 60 * 10;

// Whether a run may delete the file of that name, last written at lastWrite, now: a task
// file or a temporary file once it is more than ten minutes old, a program moved aside
// at any age (Windows refuses while it is still running, and it is never opened again).
// A time in the future (a clock set back since) is not old: such a file may be in use.
bool maySweep(std::string_view name, std::int64_t lastWrite, std::int64_t now);

} // namespace kelvora
