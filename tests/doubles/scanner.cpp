// A stand-in virus scanner: it watches a folder and opens each new file in it (one
// created, or renamed to a new name) as a scanner does, reading it and sharing reading
// only, and holds it for a given time. While the writer still has the file open, it shares
// writing as well, so that its hold begins before the writer closes the file, as a
// scanner's hold begins at the close: a rename right after the close finds it held.
//
//   scanner <folder> <hold ms> <ready event> [name prefix ...]
//
// Only names that start with one of the prefixes are held (every new file without one).
// The named event is set once the folder is watched. One line (UTF-8) on standard output
// for each file: "held <name>" when its hold begins, "released <name>" when it ends. It
// ends when its standard input ends; its holds end with it.

#include "text.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace {

using namespace kelvora::stand_in;

struct Hold {
    std::wstring name;
    HANDLE early = INVALID_HANDLE_VALUE;  // shares writing, while the writer may still write
    HANDLE reader = INVALID_HANDLE_VALUE; // shares reading only
    ULONGLONG firstSeen = 0;
    ULONGLONG until = 0; // 0 until the hold has begun
};

HANDLE openShared(const std::wstring& path, DWORD share) {
    return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD WINAPI endWithInput(void*) {
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
    }
    ExitProcess(0);
}

bool wanted(const std::wstring& name, const std::vector<std::wstring>& prefixes) {
    if (prefixes.empty()) return true;
    for (const auto& prefix : prefixes)
        if (name.starts_with(prefix)) return true;
    return false;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const std::wstring folder = argv[1];
    const ULONGLONG holdMs = std::wcstoull(argv[2], nullptr, 10);
    const std::vector<std::wstring> prefixes(argv + 4, argv + argc);
    const HANDLE dir = CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return 3;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    alignas(DWORD) static char buffer[64 * 1024];
    const auto arm = [&] {
        ResetEvent(overlapped.hEvent);
        return ReadDirectoryChangesW(dir, buffer, sizeof buffer, FALSE,
                                     FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &overlapped,
                                     nullptr) != FALSE;
    };
    if (!arm()) return 4;
    const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (!ready || !SetEvent(ready)) return 5;
    CloseHandle(ready);
    CloseHandle(CreateThread(nullptr, 0, endWithInput, nullptr, 0, nullptr));

    std::vector<Hold> holds;
    for (;;) {
        // A file not yet held is tried again at once; one held, when its time is up.
        DWORD timeout = INFINITE;
        const ULONGLONG now = GetTickCount64();
        for (const Hold& hold : holds) {
            const ULONGLONG due = hold.reader == INVALID_HANDLE_VALUE ? now : hold.until;
            const DWORD left = due > now ? static_cast<DWORD>(due - now) : 0;
            if (left < timeout) timeout = left;
        }
        if (WaitForSingleObject(overlapped.hEvent, timeout) == WAIT_OBJECT_0) {
            DWORD size = 0;
            if (GetOverlappedResult(dir, &overlapped, &size, FALSE) && size > 0) {
                for (const char* at = buffer;;) {
                    const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
                    const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
                    if ((info->Action == FILE_ACTION_ADDED ||
                         info->Action == FILE_ACTION_RENAMED_NEW_NAME) &&
                        wanted(name, prefixes))
                        holds.push_back({name, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                                         GetTickCount64(), 0});
                    if (!info->NextEntryOffset) break;
                    at += info->NextEntryOffset;
                }
            }
            if (!arm()) return 6;
        }
        for (auto hold = holds.begin(); hold != holds.end();) {
            const std::wstring path = folder + L"\\" + hold->name;
            const ULONGLONG t = GetTickCount64();
            if (hold->reader == INVALID_HANDLE_VALUE) {
                if (hold->early == INVALID_HANDLE_VALUE)
                    hold->early = openShared(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
                if (hold->early != INVALID_HANDLE_VALUE && hold->until == 0) {
                    hold->until = t + holdMs;
                    say("held " + utf8(hold->name));
                }
                // Once the writer has closed it, reading is all that is shared.
                hold->reader = openShared(path, FILE_SHARE_READ);
                if (hold->reader != INVALID_HANDLE_VALUE && hold->early != INVALID_HANDLE_VALUE) {
                    CloseHandle(hold->early);
                    hold->early = INVALID_HANDLE_VALUE;
                }
                if (hold->reader != INVALID_HANDLE_VALUE && hold->until == 0) {
                    hold->until = t + holdMs;
                    say("held " + utf8(hold->name));
                }
                // Gone before it could be held, or never let go by its writer.
                if (hold->until == 0 &&
                    (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ||
                     t - hold->firstSeen > 30000)) {
                    say("missed " + utf8(hold->name));
                    hold = holds.erase(hold);
                    continue;
                }
            }
            if (hold->until != 0 && t >= hold->until) {
                for (HANDLE h : {hold->early, hold->reader})
                    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
                say("released " + utf8(hold->name));
                hold = holds.erase(hold);
                continue;
            }
            ++hold;
        }
    }
}
