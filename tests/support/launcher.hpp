#pragma once
// Starting programs (the agent, the stand-ins, the tests' own) as the tests do: each in a
// job of its own together with everything it starts, with exactly the standard handles it
// is given and no other handle of the test's.

#include "support/priority.hpp"
#include "support/windows.hpp"

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <windows.h>

namespace kelvora::test {

// Changes to the environment a child gets: a value, or nullopt to leave the variable out.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// What CreateProcessW is given.
struct Start {
    std::string program;
    // The whole command line, program included, exactly as given.
    std::string commandLine;
    EnvChanges env;
    std::string workingDir; // empty: this process's
    struct Standard {
        HANDLE input = nullptr, output = nullptr, error = nullptr;
    };
    // With a value: the child's standard handles (any may be null), which are all it
    // inherits. Without: it inherits nothing.
    std::optional<Standard> standard;
    bool hidden = false; // SW_HIDE
    DWORD flags = 0;     // further creation flags
    // Lowered before it runs, as Task Scheduler starts a task (lowerAsTaskSchedulerDoes).
    bool lowered = false;
};

// A child started in a job of its own; the job, and so everything in it, is ended when the
// object goes.
class Child {
public:
    Child() = default;
    explicit Child(const Start& start);

    bool started() const { return static_cast<bool>(process_); }
    // Why it did not start.
    DWORD startError() const { return error_; }
    // Whether it has ended, or ends within ms.
    bool ends(DWORD ms) const;
    // Ends the child and everything in its job.
    void end() const;
    DWORD exitCode() const;
    // What its lowering took (Start::lowered).
    const Lowered& lowered() const { return lowered_; }
    // Its priority class, once it has ended: the one it ran at last.
    DWORD priorityClass() const { return GetPriorityClass(process_.get()); }
    // Processes that ran in the job, and those of them still running.
    DWORD processes() const { return accounting().TotalProcesses; }
    DWORD running() const { return accounting().ActiveProcesses; }

private:
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting() const;

    Handle job_;
    Handle process_;
    DWORD error_ = ERROR_SUCCESS;
    Lowered lowered_;
};

struct Launch {
    std::string program;
    // The whole command line, program included, exactly as given.
    std::string commandLine;
    EnvChanges env;
    std::string workingDir;           // empty: this process's
    std::optional<std::string> input; // with a value: standard input and output are pipes
    // Whether standard input ends after the input; otherwise it stays open until
    // closeInput() or the end of the run.
    bool inputEnds = true;
    // When set (and input is not): the child's standard input, which the caller feeds;
    // standard output is a pipe as with input.
    HANDLE standardInput = nullptr;
    // How long the run's end is waited for; the job is ended after that.
    DWORD timeoutMs = 60000;
    // When set: after the child has ended, wait for this event (at most 30 s) before its
    // job, and so anything it started, is ended.
    HANDLE awaitAfterExit = nullptr;
    // Started as Task Scheduler starts a task of the default priority (Start::lowered).
    bool lowered = false;
};

struct Outcome {
    bool started = false;
    bool finished = false; // ended before the timeout (it is killed otherwise)
    DWORD exitCode = 0;
    std::string output; // standard output, when pipes were asked for
    // Processes that ran in the child's job: 1 means it started no other program.
    DWORD processes = 0;
    // Input bytes the child left unread in its standard input.
    DWORD unreadInput = 0;
    // Processes of the job still running when the child had ended.
    DWORD stillRunning = 0;
    bool awaited = false;    // awaitAfterExit was signalled
    Lowered lowered;         // what the lowering took, when asked for
    DWORD priorityClass = 0; // the child's class when it had ended
};

// A child started as the launch says, left to run while the test acts: the input is
// written at once, and the output read all the while.
class Running {
public:
    explicit Running(const Launch& launch);
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() { finish(); }

    bool started() const { return outcome_.started; }
    // The child sees the end of its standard input (the launch's own pipe).
    void closeInput() { inputWriter_.reset(); }
    // Waits for the end (at most the launch's timeout from now), ends the job and gives what
    // happened. Later calls give the same.
    const Outcome& finish();

private:
    Launch launch_;
    Handle inputReader_, inputWriter_, outputReader_;
    Child child_;
    std::thread reader_;
    Outcome outcome_;
    bool done_ = false;
};

// Starts the program, writes the input (then closes it, unless told not to), reads the
// whole output and waits for the end.
Outcome run(const Launch& launch);

// Whether the process with this id has ended, or ends within ms.
bool processEnds(DWORD id, DWORD ms);

} // namespace kelvora::test
