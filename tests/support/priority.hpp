#pragma once
// A process's three priorities as the tests read and set them: its class, its I/O
// priority (0 very low, 1 low, 2 normal, 3 high) and its memory priority (1 very low to 5
// normal). Windows reports I/O priority only through ntdll; memory priority from Windows 8.

#include <windows.h>

#include <optional>

namespace kelvora::test {

inline constexpr ULONG ioPriorityLow = 1, ioPriorityNormal = 2;
inline constexpr ULONG memoryPriorityLow = 2; // MEMORY_PRIORITY_LOW; normal is 5

// Nothing where the system does not tell.
std::optional<ULONG> ioPriorityOf(HANDLE process);
std::optional<ULONG> memoryPriorityOf(HANDLE process);
// Whether the system took the value.
bool setIoPriority(HANDLE process, ULONG priority);
bool setMemoryPriority(HANDLE process, ULONG priority);

// What a lowering took, each part read back.
struct Lowered {
    bool priorityClass = false, io = false, memory = false;
};

// Puts a process where Task Scheduler starts a task of the default priority (7): the
// below-normal class, low I/O, a lowered memory priority; as far as the system lets.
Lowered lowerAsTaskSchedulerDoes(HANDLE process);

} // namespace kelvora::test
