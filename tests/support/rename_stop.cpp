#include "support/rename_stop.hpp"

#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

namespace kelvora::test {

namespace {

constexpr unsigned char int3 = 0xCC;
constexpr DWORD trapFlag = 0x100;
// FILE_INFO_BY_HANDLE_CLASS: FileRenameInfo and FileRenameInfoEx.
constexpr DWORD64 renameInfo = 3, renameInfoEx = 22;

// The new name in a FILE_RENAME_INFO record of the program's: the flags (4 bytes, padded
// to 8), the root folder's handle, the name's length in bytes and the name.
std::string renamedTo(HANDLE process, DWORD64 record, DWORD64 size) {
    constexpr std::size_t nameAt = 20;
    if (size < nameAt || size > 1 << 17) return "";
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(record), bytes.data(),
                           bytes.size(), &read) ||
        read != bytes.size())
        return "";
    DWORD length = 0;
    std::memcpy(&length, bytes.data() + 16, sizeof length);
    if (length > bytes.size() - nameAt) return "";
    std::wstring name(length / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), bytes.data() + nameAt, name.size() * sizeof(wchar_t));
    return narrow(name);
}

bool poke(HANDLE process, DWORD64 at, unsigned char byte) {
    SIZE_T written = 0;
    return WriteProcessMemory(process, reinterpret_cast<void*>(at), &byte, 1, &written) &&
           FlushInstructionCache(process, reinterpret_cast<void*>(at), 1);
}

} // namespace

StoppedRun runStoppingAtRenames(Start start,
                                const std::function<AtRename(const std::string& to)>& atRename,
                                DWORD timeoutMs) {
    StoppedRun run;
    // The program's own KERNEL32 lies where this process's does (system libraries share
    // their place between processes), and it finds the same function there.
    const auto at = reinterpret_cast<DWORD64>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetFileInformationByHandle"));
    const unsigned char original = *reinterpret_cast<const unsigned char*>(at);
    start.flags |= DEBUG_ONLY_THIS_PROCESS;
    const Child child(start);
    run.started = child.started();
    if (!run.started) return run;

    HANDLE process = nullptr;
    std::map<DWORD, HANDLE> threads;
    bool loaderBreak = true, armed = false, rearm = false;
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, now < end ? static_cast<DWORD>(end - now) : 0)) {
            // Out of time: it is ended, and its last events are still taken.
            child.end();
            if (!WaitForDebugEvent(&event, 10000)) return run;
        }
        DWORD answer = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
            process = event.u.CreateProcessInfo.hProcess;
            threads[event.dwThreadId] = event.u.CreateProcessInfo.hThread;
            break;
        case CREATE_THREAD_DEBUG_EVENT:
            threads[event.dwThreadId] = event.u.CreateThread.hThread;
            break;
        case EXIT_THREAD_DEBUG_EVENT:
            threads.erase(event.dwThreadId);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const auto address = reinterpret_cast<DWORD64>(record.ExceptionAddress);
            const HANDLE thread = threads[event.dwThreadId];
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && armed && address == at) {
                CONTEXT context{};
                context.ContextFlags = CONTEXT_FULL;
                GetThreadContext(thread, &context);
                if (context.Rdx == renameInfo || context.Rdx == renameInfoEx) {
                    ++run.renames;
                    if (atRename(renamedTo(process, context.R8, context.R9)) == AtRename::End) {
                        run.endedAtRename = true;
                        TerminateProcess(process, 1);
                        break;
                    }
                }
                // The function's first byte back for one step, then the stop again.
                poke(process, at, original);
                context.Rip = at;
                context.EFlags |= trapFlag;
                SetThreadContext(thread, &context);
                rearm = true;
            } else if (record.ExceptionCode == EXCEPTION_BREAKPOINT && loaderBreak) {
                // The loader's own stop, once every library the program imports is in.
                loaderBreak = false;
                unsigned char there = 0;
                SIZE_T read = 0;
                armed = ReadProcessMemory(process, reinterpret_cast<const void*>(at), &there, 1,
                                          &read) &&
                        there == original && poke(process, at, int3);
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && rearm) {
                rearm = false;
                poke(process, at, int3);
            } else {
                answer = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exitCode = event.u.ExitProcess.dwExitCode;
            run.finished = GetTickCount64() < end;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            return run;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
    }
}

} // namespace kelvora::test
