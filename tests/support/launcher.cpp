#include "support/launcher.hpp"

#include "platform/inherit_list.hpp"
#include "support/check.hpp"
#include "support/windows.hpp"

#include <algorithm>
#include <vector>

namespace kelvora::test {

namespace {

std::wstring upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(towupper(c));
    return s;
}

// The current environment with the changes applied, as CreateProcessW takes it
// (CREATE_UNICODE_ENVIRONMENT).
std::wstring environmentBlock(const EnvChanges& changes) {
    std::map<std::wstring, std::wstring> vars; // by upper-case name, value "Name=Value"
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        const auto eq = entry.find(L'=', 1); // names such as "=C:" start with '='
        if (eq == std::wstring::npos) continue;
        vars[upper(entry.substr(0, eq))] = entry;
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : changes) {
        const std::wstring key = upper(wide(name));
        if (value)
            vars[key] = wide(name) + L"=" + wide(*value);
        else
            vars.erase(key);
    }
    std::wstring block;
    for (const auto& [key, entry] : vars) block += entry + L'\0';
    block += L'\0';
    return block;
}

// CreateProcessW, tried once more when it fails. Now and then a Wine start ends before the
// program runs (ERROR_INTERNAL_ERROR): the new process's heap came to lie over the page at
// 0x7ffe0000 that every Windows process maps (tests/wine/loader). The suite runs Wine with a
// fixed address layout, which prevents that; the second try is for systems that do not
// allow the fixed layout. A second failure is a real one. Only for the tests' own starts:
// the agent never starts anything twice, and a tool it could not start is its error.
bool createProcess(const std::string& program, std::wstring& commandLine, bool inheritHandles,
                   DWORD flags, void* environment, const std::wstring& workingDir,
                   STARTUPINFOW& startup, PROCESS_INFORMATION& child) {
    const std::wstring application = wide(program);
    for (int attempt = 0; attempt < 2; ++attempt)
        if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr,
                           inheritHandles, flags, environment,
                           workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &child))
            return true;
    return false;
}

} // namespace

Child::Child(const Start& start) : job_(CreateJobObjectW(nullptr, nullptr)) {
    check(job_.get() != nullptr, "CreateJobObjectW");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    if (start.hidden) {
        startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
    }
    std::vector<HANDLE> inherited;
    if (start.standard) {
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = start.standard->input;
        startup.StartupInfo.hStdOutput = start.standard->output;
        startup.StartupInfo.hStdError = start.standard->error;
        for (const HANDLE h :
             {start.standard->input, start.standard->output, start.standard->error})
            if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end())
                inherited.push_back(h);
    }
    std::optional<platform::win32::InheritList> inherit;
    DWORD flags = start.flags | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    if (!inherited.empty()) {
        inherit.emplace(inherited);
        check(inherit->get() != nullptr, "the handle list");
        startup.lpAttributeList = inherit->get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    std::wstring environment = environmentBlock(start.env);
    std::wstring line = wide(start.commandLine);
    PROCESS_INFORMATION info{};
    if (!createProcess(start.program, line, !inherited.empty(), flags, environment.data(),
                       wide(start.workingDir), startup.StartupInfo, info)) {
        error_ = GetLastError();
        return;
    }
    process_.reset(info.hProcess);
    const Handle thread(info.hThread);
    if (start.lowered) lowered_ = lowerAsTaskSchedulerDoes(info.hProcess);
    // Suspended until it is in the job, so that whatever it starts is in the job too.
    AssignProcessToJobObject(job_.get(), info.hProcess);
    ResumeThread(info.hThread);
}

bool Child::ends(DWORD ms) const {
    return WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0;
}

void Child::end() const {
    TerminateJobObject(job_.get(), 1);
}

DWORD Child::exitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

JOBOBJECT_BASIC_ACCOUNTING_INFORMATION Child::accounting() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &accounting,
                              sizeof accounting, nullptr);
    return accounting;
}

Running::Running(const Launch& launch) : launch_(launch) {
    Start start;
    start.program = launch.program;
    start.commandLine = launch.commandLine;
    start.env = launch.env;
    start.workingDir = launch.workingDir;
    start.lowered = launch.lowered;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Handle outputWriter, nul;
    const bool piped = launch.input || launch.standardInput;
    if (piped) {
        HANDLE read = nullptr, write = nullptr;
        // A buffer larger than any input, so that writing never waits for the child.
        if (launch.input) {
            check(CreatePipe(&read, &write, &inheritable, 1 << 20), "CreatePipe");
            inputReader_.reset(read);
            inputWriter_.reset(write);
            SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
        }
        check(CreatePipe(&read, &write, &inheritable, 1 << 20), "CreatePipe");
        outputReader_.reset(read);
        outputWriter.reset(write);
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        nul.reset(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                              0, nullptr));
        start.standard = Start::Standard{launch.input ? inputReader_.get() : launch.standardInput,
                                         outputWriter.get(), nul.get()};
    }
    child_ = Child(start);
    outcome_.started = child_.started();
    if (!outcome_.started) return;
    outcome_.lowered = child_.lowered();
    // Only the child's copies of the write end are left, so the output ends with it.
    outputWriter.reset();

    if (launch.input) {
        // Nothing is not written: a write of nothing can reach the child as a read of nothing.
        DWORD written = 0;
        if (!launch.input->empty())
            WriteFile(inputWriter_.get(), launch.input->data(),
                      static_cast<DWORD>(launch.input->size()), &written, nullptr);
        // Closed, so that the child sees the end of its input after these bytes. Our copy
        // of the read end stays open, to count what the child left unread.
        if (launch.inputEnds) inputWriter_.reset();
    }
    if (piped) {
        reader_ = std::thread([this] {
            char chunk[4096];
            DWORD got = 0;
            while (ReadFile(outputReader_.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
                outcome_.output.append(chunk, got);
        });
    }
}

const Outcome& Running::finish() {
    if (done_ || !outcome_.started) return outcome_;
    done_ = true;
    outcome_.finished = child_.ends(launch_.timeoutMs);
    if (!outcome_.finished) child_.end();
    outcome_.exitCode = child_.exitCode();
    outcome_.priorityClass = child_.priorityClass();
    outcome_.processes = child_.processes();
    outcome_.stillRunning = child_.running();
    if (launch_.awaitAfterExit)
        outcome_.awaited = WaitForSingleObject(launch_.awaitAfterExit, 30000) == WAIT_OBJECT_0;
    if (launch_.input) {
        DWORD available = 0;
        PeekNamedPipe(inputReader_.get(), nullptr, 0, nullptr, &available, nullptr);
        outcome_.unreadInput = available;
    }
    // Whatever it left running goes now, and with it the last writer of the output.
    child_.end();
    inputWriter_.reset();
    if (reader_.joinable()) reader_.join();
    return outcome_;
}

Outcome run(const Launch& launch) {
    Running child(launch);
    return child.finish();
}

bool processEnds(DWORD id, DWORD ms) {
    const Handle process(OpenProcess(SYNCHRONIZE, FALSE, id));
    // No such process (any more).
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
    return WaitForSingleObject(process.get(), ms) == WAIT_OBJECT_0;
}

} // namespace kelvora::test
