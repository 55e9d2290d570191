#include "support/priority.hpp"

namespace kelvora::test {

namespace {

constexpr ULONG processIoPriority = 33; // the driver kit's PROCESSINFOCLASS

template <class Function>
Function ntdll(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

template <class Function>
Function kernel32(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

using ProcessInformation = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);

} // namespace

std::optional<ULONG> ioPriorityOf(HANDLE process) {
    const auto query =
        ntdll<LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG)>("NtQueryInformationProcess");
    ULONG priority = 0;
    if (!query || query(process, processIoPriority, &priority, sizeof priority, nullptr) < 0)
        return std::nullopt;
    return priority;
}

std::optional<ULONG> memoryPriorityOf(HANDLE process) {
    const auto get = kernel32<ProcessInformation>("GetProcessInformation");
    MEMORY_PRIORITY_INFORMATION info{};
    if (!get || !get(process, ProcessMemoryPriority, &info, sizeof info)) return std::nullopt;
    return info.MemoryPriority;
}

bool setIoPriority(HANDLE process, ULONG priority) {
    const auto set = ntdll<LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG)>("NtSetInformationProcess");
    return set && set(process, processIoPriority, &priority, sizeof priority) >= 0 &&
           ioPriorityOf(process) == priority;
}

bool setMemoryPriority(HANDLE process, ULONG priority) {
    const auto set = kernel32<ProcessInformation>("SetProcessInformation");
    MEMORY_PRIORITY_INFORMATION info{priority};
    return set && set(process, ProcessMemoryPriority, &info, sizeof info) &&
           memoryPriorityOf(process) == priority;
}

Lowered lowerAsTaskSchedulerDoes(HANDLE process) {
    Lowered lowered;
    lowered.priorityClass = SetPriorityClass(process, BELOW_NORMAL_PRIORITY_CLASS) &&
                            GetPriorityClass(process) == BELOW_NORMAL_PRIORITY_CLASS;
    lowered.io = setIoPriority(process, ioPriorityLow);
    lowered.memory = setMemoryPriority(process, memoryPriorityLow);
    return lowered;
}

} // namespace kelvora::test
