#pragma once
// The commands of kit-tool.exe, the kit runner's helper for what cmd.exe cannot do by
// itself: a bounded run of a test program and the count of its cases, a zip, the user's
// SID, a random name, whether the window is its own, and the user's own task saved as Task
// Scheduler gives it back.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvora::kit {

using Args = std::vector<std::wstring>;

std::string utf8(const std::wstring& text);
std::wstring wide(const std::string& text);
// Writes text to standard output and, when `copy` names a file, appends it there too.
void say(const std::string& text, const std::wstring& copy = {});
std::optional<std::string> readWholeFile(const std::wstring& path);
bool writeWholeFile(const std::wstring& path, const std::string& bytes);

// A program run with its standard output and error going to a file (created afresh), to
// its end or until limitMs have passed, when it is ended.
struct Ended {
    bool started = false;
    DWORD error = 0;      // why it could not start, or the file not be made
    bool stopped = false; // still running at the limit, and ended there
    DWORD exitCode = 0;
    double seconds = 0;
};
Ended runToFile(const std::wstring& program, const std::vector<std::string>& arguments,
                const std::wstring& output, DWORD limitMs);

// kit-tool program --name NAME --seconds LIMIT --xml FILE --log FILE --tally FILE
//                  --console FILE -- PROGRAM [ARG...]
int runProgram(const Args& args);
// kit-tool total TALLY CONSOLE: the closing line; exits 1 when anything failed.
int printTotal(const Args& args);
// kit-tool zip ARCHIVE FOLDER
int zipFolder(const Args& args);
// kit-tool save-task NAME FILE [--seconds LIMIT]: 0 saved, 1 there is no such task, 2 it
// could not be saved (the query gave no task document, or no answer within LIMIT, 60 s).
int saveTask(const Args& args);

} // namespace kelvora::kit
