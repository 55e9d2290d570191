#pragma once
// kit-tool.exe, the kit's runner: `kit-tool run` is everything run-tests.cmd does (runner.cpp);
// the other commands are its parts that the kit's checks also run by themselves.

#include "journal.hpp"
#include "junit.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvora::kit {

using Args = std::vector<std::wstring>;

// Error 4551: an application-control policy (Smart App Control, WDAC) blocked the file.
constexpr DWORD errorBlockedByPolicy = 4551;

std::string utf8(const std::wstring& text);
std::wstring wide(const std::string& text);
// Writes text to standard output and, when `copy` names a file, appends it there too.
void say(const std::string& text, const std::wstring& copy = {});
std::optional<std::string> readWholeFile(const std::wstring& path);
bool writeWholeFile(const std::wstring& path, const std::string& bytes);
bool exists(const std::wstring& path);
// The system's words for an error code, in the user's language, without the line end;
// empty when it has none.
std::string systemWords(DWORD code);
// The current user's SID in its text form (S-1-5-21-…), or nothing when it cannot be read.
std::optional<std::wstring> userSid();

// Where a program runs: its current folder (empty: kit-tool's own), and an event that,
// once set, ends it at once as if interrupted.
struct RunPlace {
    std::wstring folder;
    HANDLE interrupt = nullptr;
};

// A program run in a job of its own, with its standard output and error going to a file
// (created afresh), to its end or until limitMs have passed; then it and every process it
// started are ended.
struct Ended {
    bool started = false;
    DWORD error = 0;          // why it could not start, or the file not be made
    bool noJob = false;       // it started, but could not be put in its job, so was ended
    bool stopped = false;     // still running at the limit, and ended there
    bool interrupted = false; // the run was interrupted while it ran
    DWORD exitCode = 0;
    double seconds = 0;
};
Ended runToFile(const std::wstring& program, const std::vector<std::string>& arguments,
                const std::wstring& output, DWORD limitMs, const RunPlace& place = {});

// One test program of the kit run and counted, with the line that says how it went.
struct ProgramRun {
    CaseCounts counts;        // its cases; a program that did not report counts 1 failed
    bool blocked = false;     // Windows refused to start it: no test ran
    bool interrupted = false; // the run was interrupted while it ran
    std::string line;
};
// Where the program writes its JUnit report: the path, and the path as the program is told
// it. A GoogleTest program reads its arguments in the ANSI code page, so it is told a path
// relative to its current folder, which holds no letter that could be lost.
struct Report {
    std::wstring path, given;
};
ProgramRun runTestProgram(const std::wstring& name, const std::wstring& program, const Report& xml,
                          const std::wstring& log, DWORD seconds, const RunPlace& place);

// The user's task as Task Scheduler gives it back (schtasks /Query /XML).
struct TaskQuery {
    enum Kind { Saved, NoSuchTask, Failed } kind = Failed;
    std::string document; // Saved: UTF-16LE with a byte order mark, as /Create /XML reads
    std::string why;      // Failed: what the tool said, or that it gave no answer
};
TaskQuery queryTask(const std::wstring& name, DWORD seconds, const std::wstring& scratch);
std::wstring systemTool(const wchar_t* name);
// Whether a task tool's failure says precisely that there is no such task.
bool saysNotFound(const std::string& text);

// kit-tool run ARGUMENTS: see run-tests.cmd.
int runKit(const Args& args);
// kit-tool zip ARCHIVE FOLDER
int zipFolder(const Args& args);
bool zipInto(const std::wstring& archive, const std::wstring& folder);
// kit-tool save-task NAME FILE [--seconds LIMIT]: 0 saved, 1 there is no such task, 2 it
// could not be saved (the query gave no task document, or no answer within LIMIT, 60 s).
int saveTask(const Args& args);

} // namespace kelvora::kit
