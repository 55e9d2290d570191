// One test program run to its end or its time limit, with its output in a log file, its
// cases counted from its JUnit report, and one line that says how it went.

#include "kit_tool.hpp"

#include <cstdio>

namespace kelvora::kit {

namespace {

std::string format(const char* pattern, auto... values) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, values...);
    return n < 0 ? std::string() : std::string(buffer, std::min<std::size_t>(n, sizeof buffer - 1));
}

} // namespace

ProgramRun runTestProgram(const std::wstring& name, const std::wstring& program, const Report& xml,
                          const std::wstring& log, DWORD seconds, const RunPlace& place) {
    DeleteFileW(xml.path.c_str());
    const Ended ended =
        runToFile(program, {"--gtest_output=xml:" + utf8(xml.given)}, log, seconds * 1000, place);
    const auto report = readWholeFile(xml.path);
    const auto counts = report ? countCases(*report) : std::nullopt;

    // A program that left no whole report counts as one failed case: its cases are not
    // known, and the run must not look better for it. So does one that reported no
    // failure but ended with a failing code.
    ProgramRun run;
    run.counts = counts.value_or(CaseCounts{});
    const std::string n = utf8(name);
    if (!ended.started && !ended.noJob &&
        (ended.error == errorBlockedByPolicy || ended.error == ERROR_ACCESS_DENIED)) {
        run.blocked = true;
        run.counts = {};
        run.line = format("%s: blocked by Windows (error %lu): no test of it ran. Unblock the "
                          "zip (Properties, Unblock) before extracting it; with Smart App "
                          "Control on, unsigned programs cannot run (README.txt)",
                          n.c_str(), ended.error);
    } else if (!ended.started) {
        run.counts.failed += 1;
        run.line = format("%s: could not start%s (error %lu), counted as 1 failed", n.c_str(),
                          ended.noJob ? " in a job of its own" : "", ended.error);
    } else if (ended.interrupted) {
        run.interrupted = true;
        run.counts = {0, 1, 0, 0};
        run.line = format("%s: interrupted after %.0f s, ended with everything it started; "
                          "counted as 1 failed",
                          n.c_str(), ended.seconds);
    } else if (ended.stopped) {
        run.counts.failed += 1;
        run.line = format("%s: still running after %lu s, stopped; counted as 1 failed", n.c_str(),
                          seconds);
    } else if (!counts) {
        run.counts.failed += 1;
        run.line = format("%s: ended with code %lu (0x%08lX) and left no whole report, counted "
                          "as 1 failed",
                          n.c_str(), ended.exitCode, ended.exitCode);
    } else {
        run.line = format("%s: %d passed, %d failed, %d skipped (%.0f s)", n.c_str(),
                          counts->passed, counts->failed, counts->skipped, ended.seconds);
        if (ended.exitCode != 0 && counts->failed == 0) {
            run.counts.failed += 1;
            run.line += format("; it ended with code %lu (0x%08lX), counted as 1 failed more",
                               ended.exitCode, ended.exitCode);
        }
    }
    return run;
}

} // namespace kelvora::kit
