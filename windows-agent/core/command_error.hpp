#pragma once
// How a failed run of a Windows tool is reported: which kind of step failed, and the most
// specific code the tool gave. Pure functions of what the runner saw, so the rules can be
// checked without starting anything. Deciding whether a run failed is the caller's job
// (exit code 0 is a success whatever the tool printed).

#include "core/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

namespace steps {
inline constexpr std::string_view taskRegister = "TASK_REGISTER";
inline constexpr std::string_view hostRegister = "HOST_REGISTER";
inline constexpr std::string_view windowsCommand = "WINDOWS_COMMAND";
} // namespace steps

inline constexpr std::string_view startFailed = "START_FAILED";

// The code of a run that the agent ended at its time limit: HRESULT_FROM_WIN32(ERROR_TIMEOUT),
// written as tools write their codes, so that the extension still gets a system code it
// can look up.
inline constexpr std::string_view timedOut = "0x800705B4";

// HOST_REGISTER for reg.exe (any arguments), TASK_REGISTER for schtasks.exe whose first
// argument is exactly "/Create", WINDOWS_COMMAND for everything else. File names compare
// without regard to ASCII letter case; the argument compares exactly.
std::string stepCode(std::string_view tool, const std::vector<std::string>& args);

// The leftmost "0x" followed by eight hexadecimal digits in the raw output, as written;
// else the exit code in unsigned decimal (whatever it is: a tool that ran is never
// reported as not started); else (no exit code: the tool did not start, or waiting for it
// failed) START_FAILED.
std::string systemCode(std::string_view output, std::optional<std::uint32_t> exitCode);

// The error of one failed run: `tool` is the full path that was started, `output` the
// combined standard output and error, `exitCode` empty when there is no exit code.
commandError commandFailure(std::string_view tool, const std::vector<std::string>& args,
                            std::string_view output, std::optional<std::uint32_t> exitCode);

// The error of a run ended at the time limit: the step as for any failure, code timedOut.
// Whatever the tool had printed is not looked at: it did not finish saying it.
commandError commandTimedOut(std::string_view tool, const std::vector<std::string>& args);

// Whether the failed run gave no answer of the tool's own: it did not start, could not be
// waited for, or was ended at the time limit.
bool gaveNoAnswer(const commandError& error);

} // namespace kelvora
