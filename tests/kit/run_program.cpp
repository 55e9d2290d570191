// kit-tool program: one test program run to its end or its time limit, with its output in
// a log file, its cases counted from its JUnit report, and one line that says how it went.

#include "junit.hpp"
#include "kit_tool.hpp"

#include <cstdio>
#include <optional>

namespace kelvora::kit {

namespace {

struct Options {
    std::wstring name, xml, log, tally, console;
    DWORD seconds = 0;
    Args program; // the program and its arguments
};

std::optional<Options> parse(const Args& args) {
    Options o;
    std::size_t i = 0;
    for (; i + 1 < args.size() && args[i] != L"--"; i += 2) {
        const std::wstring& value = args[i + 1];
        if (args[i] == L"--name")
            o.name = value;
        else if (args[i] == L"--xml")
            o.xml = value;
        else if (args[i] == L"--log")
            o.log = value;
        else if (args[i] == L"--tally")
            o.tally = value;
        else if (args[i] == L"--console")
            o.console = value;
        else if (args[i] == L"--seconds")
            o.seconds = wcstoul(value.c_str(), nullptr, 10);
        else
            return std::nullopt;
    }
    if (i >= args.size() || args[i] != L"--" || i + 1 >= args.size()) return std::nullopt;
    o.program.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (o.name.empty() || o.xml.empty() || o.log.empty() || o.tally.empty() || o.seconds == 0)
        return std::nullopt;
    return o;
}

Ended run(const Options& o) {
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < o.program.size(); ++i) arguments.push_back(utf8(o.program[i]));
    arguments.push_back("--gtest_output=xml:" + utf8(o.xml));
    return runToFile(o.program[0], arguments, o.log, o.seconds * 1000);
}

std::string format(const char* pattern, auto... values) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, values...);
    return n < 0 ? std::string() : std::string(buffer, std::min<std::size_t>(n, sizeof buffer - 1));
}

// The running totals of the whole run, one line "passed failed skipped".
CaseCounts readTally(const std::wstring& file) {
    CaseCounts t;
    if (const auto text = readWholeFile(file))
        std::sscanf(text->c_str(), "%d %d %d", &t.passed, &t.failed, &t.skipped);
    return t;
}

bool writeTally(const std::wstring& file, const CaseCounts& t) {
    return writeWholeFile(file, format("%d %d %d\r\n", t.passed, t.failed, t.skipped));
}

} // namespace

int runProgram(const Args& args) {
    const auto o = parse(args);
    if (!o) {
        say("usage: kit-tool program --name NAME --seconds LIMIT --xml FILE --log FILE --tally "
            "FILE [--console FILE] -- PROGRAM [ARG...]\r\n");
        return 2;
    }
    DeleteFileW(o->xml.c_str());
    const Ended ended = run(*o);
    const auto report = readWholeFile(o->xml);
    const auto counts = report ? countCases(*report) : std::nullopt;

    // A program that left no whole report counts as one failed case: its cases are not
    // known, and the run must not look better for it. So does one that reported no
    // failure but ended with a failing code.
    CaseCounts add = counts.value_or(CaseCounts{});
    const std::string name = utf8(o->name);
    std::string line;
    if (!ended.started) {
        add.failed += 1;
        line = format("%s: could not start (error %lu), counted as 1 failed", name.c_str(),
                      ended.error);
    } else if (ended.stopped) {
        add.failed += 1;
        line = format("%s: still running after %lu s, stopped; counted as 1 failed", name.c_str(),
                      o->seconds);
    } else if (!counts) {
        add.failed += 1;
        line = format("%s: ended with code %lu (0x%08lX) and left no whole report, counted as 1 "
                      "failed",
                      name.c_str(), ended.exitCode, ended.exitCode);
    } else {
        line = format("%s: %d passed, %d failed, %d skipped (%.0f s)", name.c_str(), counts->passed,
                      counts->failed, counts->skipped, ended.seconds);
        if (ended.exitCode != 0 && counts->failed == 0) {
            add.failed += 1;
            line += format("; it ended with code %lu (0x%08lX), counted as 1 failed more",
                           ended.exitCode, ended.exitCode);
        }
    }
    say(line + "\r\n", o->console);

    CaseCounts total = readTally(o->tally);
    total.passed += add.passed;
    total.failed += add.failed;
    total.skipped += add.skipped;
    if (!writeTally(o->tally, total)) {
        say("kit-tool: the totals could not be written to " + utf8(o->tally) + "\r\n", o->console);
        return 2;
    }
    return add.failed == 0 ? 0 : 1;
}

int printTotal(const Args& args) {
    if (args.size() != 2) {
        say("usage: kit-tool total TALLY CONSOLE\r\n");
        return 2;
    }
    const CaseCounts t = readTally(args[0]);
    say(format("%d passed, %d failed, %d skipped\r\n", t.passed, t.failed, t.skipped), args[1]);
    return t.failed == 0 ? 0 : 1;
}

} // namespace kelvora::kit
