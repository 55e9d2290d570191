#pragma once
// How a file is put in place of another: which rename to try next, whether to wait and try
// again, or when to give up. Kept apart from the Windows calls so that every case has a
// row in a table test, the ones Wine cannot show included.
//
// Two renames replace a file in one step. The POSIX-semantics rename (FileRenameInfoEx
// with FILE_RENAME_FLAG_POSIX_SEMANTICS) succeeds while readers hold the old file open,
// as long as they share delete; Windows has it from posixRenameFirstBuild, on NTFS only. The
// classic one (MoveFileExW with MOVEFILE_REPLACE_EXISTING) is refused while anyone has the
// old file open, and makes the same promise of one step. Where the first is refused for
// any reason but a holder (older Windows, FAT32 and exFAT volumes, a network redirector or
// a filter driver, Wine), the second is used, and a holder that lets go after a moment (a
// status request reading the file, a scanner) is waited out, within a bound.

#include "core/windows_error.hpp"

#include <cstdint>
#include <optional>

namespace kelvora::replacing {

// The first Windows build with the POSIX-semantics rename: Windows 10 version 1607
// (build 14393). The Windows Driver Kit's FILE_RENAME_INFORMATION (ntifs.h) declares the
// Flags that carry FILE_RENAME_POSIX_SEMANTICS, for FileRenameInformationEx, the class
// behind FileRenameInfoEx, from _WIN32_WINNT_WIN10_RS1, which is 1607; the SDK's
// minwinbase.h and winbase.h name FileRenameInfoEx and FILE_RENAME_FLAG_POSIX_SEMANTICS
// from the same release (NTDDI_WIN10_RS1).
inline constexpr std::uint32_t posixRenameFirstBuild = 14393;

enum class Way { PosixRename, ClassicMove };

// What a refusal means for the next try.
enum class Refusal {
    Busy,  // someone holds one of the files; it may be let go
    Other, // anything else: this rename will not do it here, whatever the reason
};

// The error of a refused rename, by what it means for the next try.
Refusal refusalOf(WindowsError error);

// How long a holder is waited out: at most this many waits, the first 10 ms and each
// twice the one before, up to 200 ms (2.51 s in all).
inline constexpr unsigned maxWaits = 16;
unsigned waitBefore(unsigned retry);

struct Step {
    Way way;
    unsigned waitMs; // before trying it
};

// The step after `tried` was refused, `waits` waits having been made so far, or nothing
// when it is time to give up.
std::optional<Step> nextStep(Way tried, Refusal refusal, unsigned waits);

// What a busy refusal does not say is which of the two files is held. The system says it
// when each is opened for delete, sharing everything, as the rename itself opens them: a
// holder that does not share delete makes that open a sharing violation, while a program
// that runs, or a reader that shares delete where only the classic rename is there, lets
// the file open and still refuses to have it replaced.
enum class Opened {
    Free,    // it opened: no one in its way
    Held,    // a sharing violation: someone holds it and does not share delete
    Missing, // no such file (or folder on the way)
    Refused, // anything else: nothing that lets go is in its way
};
Opened openingOf(WindowsError error);

enum class Remedy {
    Wait,      // someone holds one of the two and will let go: try again within the bound
    MoveAside, // the target itself holds it back, and may be moved out of the way
    GiveUp,    // trying again will not help
};

// What is done about a busy refusal, by how each file opened. A held file is waited for,
// the new one above all: a scanner reads every new file for a moment, and moving the old
// program aside for it would only leave the name empty while it reads. Only a target that
// opens and still refuses is moved aside, where the caller allows that (a program, which
// runs and cannot be replaced while it does); a data file's reader is waited out instead.
Remedy remedyFor(Opened source, Opened target, bool targetMayMoveAside);

} // namespace kelvora::replacing
