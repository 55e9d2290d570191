#pragma once
// The stand-in schtasks.exe as a test sees it: its folder, its log, its script.

#include "support/launcher.hpp"

#include <map>
#include <string>
#include <vector>

namespace kelvora::test {

class Schtasks {
public:
    // A fresh folder, named in KELVORA_SCHTASKS for this process and its children, and the
    // stand-in in the agent's way (support/system_root.hpp).
    Schtasks();

    const std::string& dir() const { return dir_.path(); }
    // The runs so far, each its arguments.
    std::vector<std::vector<std::string>> runs() const;
    // The task file that run n (counted from 0) handed to /Create.
    std::optional<std::string> created(std::size_t run) const;
    // Whether another program could have deleted that task file while run n read it.
    bool deletable(std::size_t run) const;
    bool taskExists(const std::string& name) const;
    // The bytes of the task file that the task was created from; nothing when there is no
    // such task.
    std::optional<std::string> task(const std::string& name) const;
    // How run n was started: its "pid", "exe", "cwd", "consoles", "window", "job", when it
    // started one its "child", and when it ended the program that started it, "ended"
    // (tests/doubles/schtasks.cpp); empty before the run.
    std::map<std::string, std::string> started(std::size_t run) const;

    // What the stand-in does around its answer.
    enum class Then {
        Exit,          // answers and ends
        Hang,          // never answers
        AnswerAndHang, // answers, then never ends
        Child,         // starts a program that holds the output open for ever, answers
        ChildAndHang,  // starts that program and never answers
        // Ends the program that started it (the agent) and waits for it to be gone:
        EndParentBefore, // before the run changes anything; then ends too
        EndParentAfter,  // once the run has made its change (by the exit code)
        Once,            // answers and ends, for the first run it matches only
    };
    // Answers runs whose first argument is `first` ("*" for any) with this exit code and
    // text, after filler bytes on standard output and standard error.
    void script(const std::string& first, unsigned long exitCode, const std::string& text,
                std::size_t outFill = 0, std::size_t errFill = 0, Then then = Then::Exit);
    // Back to the defaults for every run, every line answered once forgotten.
    void unscript();

private:
    TempDir dir_;
    ScopedEnv env_;
    ScopedEnv systemRoot_;
    std::string script_;
};

// Holds every /Create (or other verb) of the stand-in at its start, before it reads its task
// file or changes anything, until
// the test opens the gate: a test can act while Task Scheduler "runs". Opened when it goes,
// so that nothing waits on it after the test.
class SchtasksGate {
public:
    // Every run whose first argument is `verb`.
    explicit SchtasksGate(const Schtasks& schtasks, const std::string& verb = "/Create");
    SchtasksGate(const SchtasksGate&) = delete;
    SchtasksGate& operator=(const SchtasksGate&) = delete;
    ~SchtasksGate();

    // Waits until one more such run has reached the gate; false after timeoutMs.
    bool awaitArrival(DWORD timeoutMs = 60000);
    // Lets every such run that waits, or comes later, go on.
    void open();

private:
    std::string file_;
    HANDLE arrived_;
    HANDLE go_;
};

// The built agent opened as a person opens its installer, for a user whose local
// application data and program folders are these (ProgramW6432 goes with ProgramFiles:
// Wine gives a 64-bit program that one instead).
Launch installerWindow(const std::string& localAppData, const std::string& programFiles,
                       const std::string& programFilesX86);

// The installer driver (tests/doubles/installer_driver.cpp), told to wait for the
// installer window, carry out the commands in order and then close the window. Its lines
// come on standard output.
Launch installerDriver(const std::vector<std::string>& commands);

} // namespace kelvora::test
