#pragma once
// How a file is put in place of another: which rename to try next, whether to wait and try
// again, or when to give up. Kept apart from the Windows calls so that every case has a
// row in a table test, the ones Wine cannot show included.
//
// Two renames replace a file in one step. The POSIX-semantics rename (FileRenameInfoEx
// with FILE_RENAME_FLAG_POSIX_SEMANTICS) succeeds while readers hold the old file open,
// as long as they share delete; Windows 10 has it since version 1607, on NTFS. The classic
// one (MoveFileExW with MOVEFILE_REPLACE_EXISTING) is refused while anyone has the old
// file open. Where the first is not known (older Windows, FAT and exFAT volumes, Wine),
// the second is used, and a holder that lets go after a moment (a status request reading
// the file, a scanner) is waited out, within a bound.

#include <optional>

namespace kelvora::replacing {

enum class Way { posixRename, classicMove };

// What a refusal means for the next try.
enum class Refusal {
    unsupported, // this rename is not known here; the other one may be
    busy,        // someone holds one of the files; it may be let go
    final,       // anything else: trying again changes nothing
};

// The system's error code of a refused rename, by what it means for the next try.
Refusal refusalOf(unsigned long systemCode);

// How long a holder is waited out: at most this many waits, the first 10 ms and each
// twice the one before, up to 200 ms (2.51 s in all).
inline constexpr unsigned maxWaits = 16;
unsigned waitBefore(unsigned retry);

struct Step {
    Way way;
    unsigned waitMs; // before trying it
};

// The step after `tried` was refused, `waits` waits having been made so far, or nothing
// when it is time to give up. Without patience a busy file is not waited for at all.
std::optional<Step> nextStep(Way tried, Refusal refusal, unsigned waits, bool patient = true);

} // namespace kelvora::replacing
