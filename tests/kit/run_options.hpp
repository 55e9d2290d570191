#pragma once
// What run-tests.cmd was asked to do (its arguments, passed on to kit-tool run), and the
// exit code that a run's outcome comes to.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvora::kit {

constexpr unsigned long defaultTimeLimitSeconds = 1800;

struct RunOptions {
    bool realTools = false;
    unsigned long timeLimitSeconds = defaultTimeLimitSeconds;
    std::optional<std::string> restore; // --restore FOLDER
    std::vector<std::string> programs;  // none: every tests\*_tests.exe
    bool help = false;
};

// Either the options or why the arguments were refused (before anything is set up).
std::variant<RunOptions, std::string> parseRunOptions(const std::vector<std::string>& args);

struct Outcome {
    bool setUpFailed = false;   // stopped before or during set-up
    bool putBackFailed = false; // an entry of the journal is still pending
    bool interrupted = false;   // Ctrl+C or the window closed
    int failed = 0;             // failed cases, each program that did not report counted once
    bool smokeAsked = false;
    bool smokeRanNoCase = false; // the runner's probe skipped it, or every case skipped
};

// 2 the run could not be set up or put back; 4 interrupted; 1 a case failed; 3 the smoke
// ran no case; 0 otherwise.
int exitCode(const Outcome& o);

} // namespace kelvora::kit
