#include "support/stand_ins.hpp"

#include "support/system_root.hpp"

namespace kelvora::test {

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(separator, at);
        out.push_back(text.substr(at, end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

} // namespace

Schtasks::Schtasks()
    : env_("KELVORA_SCHTASKS", dir_.path()), systemRoot_("SystemRoot", standInSystemRoot()) {}

std::vector<std::vector<std::string>> Schtasks::runs() const {
    std::vector<std::vector<std::string>> out;
    const auto log = readFile(dir_ / "log.txt");
    if (!log) return out;
    for (const auto& line : split(*log, '\n'))
        if (!line.empty()) out.push_back(split(line, '\t'));
    return out;
}

std::optional<std::string> Schtasks::created(std::size_t run) const {
    return readFile(dir_ / ("created-" + std::to_string(run) + ".xml"));
}

bool Schtasks::deletable(std::size_t run) const {
    return exists(dir_ / ("deletable-" + std::to_string(run)));
}

bool Schtasks::taskExists(const std::string& name) const {
    return exists(dir_ / ("tasks\\" + name));
}

std::optional<std::string> Schtasks::task(const std::string& name) const {
    return readFile(dir_ / ("tasks\\" + name));
}

std::map<std::string, std::string> Schtasks::started(std::size_t run) const {
    std::map<std::string, std::string> values;
    const auto record = readFile(dir_ / ("run-" + std::to_string(run)));
    if (!record) return values;
    for (const auto& line : split(*record, '\n')) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

void Schtasks::script(const std::string& first, unsigned long exitCode, const std::string& text,
                      std::size_t outFill, std::size_t errFill, Then then) {
    static constexpr const char* behaviours[] = {"",
                                                 "hang",
                                                 "answer-hang",
                                                 "child",
                                                 "child-hang",
                                                 "end-parent-before",
                                                 "end-parent-after",
                                                 "once"};
    script_ += first + "\t" + std::to_string(exitCode) + "\t" + std::to_string(outFill) + "\t" +
               std::to_string(errFill) + "\t" + text + "\t" + behaviours[static_cast<int>(then)] +
               "\n";
    writeFile(dir_ / "script.txt", script_);
}

void Schtasks::unscript() {
    script_.clear();
    writeFile(dir_ / "script.txt", script_);
    // The marks of lines answered once, so that a new script starts unused.
    for (const auto& name : listDir(dir()))
        if (name.starts_with("once-")) removeTree(dir_ / name);
}

SchtasksGate::SchtasksGate(const Schtasks& schtasks, const std::string& verb)
    : file_(schtasks.dir() + "\\gate.txt") {
    static LONG counter = 0;
    const std::string name = "kelvora-gate-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(InterlockedIncrement(&counter));
    arrived_ = CreateSemaphoreW(nullptr, 0, 1000, wide(name + "-arrived").c_str());
    go_ = CreateEventW(nullptr, TRUE, FALSE, wide(name + "-go").c_str());
    writeFile(file_, name + "-arrived\t" + name + "-go\t" + verb);
}

SchtasksGate::~SchtasksGate() {
    open();
    DeleteFileW(wide(file_).c_str());
    CloseHandle(arrived_);
    CloseHandle(go_);
}

bool SchtasksGate::awaitArrival(DWORD timeoutMs) {
    return WaitForSingleObject(arrived_, timeoutMs) == WAIT_OBJECT_0;
}

void SchtasksGate::open() {
    SetEvent(go_);
}

Launch installerWindow(const std::string& localAppData, const std::string& programFiles,
                       const std::string& programFilesX86) {
    Launch launch;
    launch.program = agentExe();
    launch.commandLine = "\"" + agentExe() + "\"";
    launch.env = {{"LOCALAPPDATA", localAppData},
                  {"ProgramFiles", programFiles},
                  {"ProgramW6432", programFiles},
                  {"ProgramFiles(x86)", programFilesX86}};
    // The first window of a fresh prefix waits for Wine to build its font cache.
    launch.timeoutMs = 180000;
    return launch;
}

Launch installerDriver(const std::vector<std::string>& commands) {
    Launch driver;
    driver.program = standIn("installer-driver.exe");
    driver.commandLine = "\"" + driver.program + "\" wait";
    for (const auto& c : commands) driver.commandLine += " \"" + c + "\"";
    driver.commandLine += " close";
    driver.input = "";
    // The first window of a fresh prefix waits for Wine to build its font cache.
    driver.timeoutMs = 180000;
    return driver;
}

} // namespace kelvora::test
