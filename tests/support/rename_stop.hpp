#pragma once
// A program run with the test as its debugger, stopped at the start of each rename it asks
// Windows for (SetFileInformationByHandle with FileRenameInfo or FileRenameInfoEx), before
// the rename is done: the test looks at the files, may act on them, and ends the program
// there or lets it go on. A cut between two file-system steps is made so from outside,
// exactly, with nothing in the program itself for it.

#include "support/launcher.hpp"

#include <functional>
#include <string>

namespace kelvora::test {

// What the test does at a rename: the program ends there, or the rename goes on.
enum class AtRename { End, GoOn };

struct StoppedRun {
    bool started = false;
    bool finished = false;      // it ended within the time given
    bool endedAtRename = false; // ended by the test at a rename
    unsigned renames = 0;       // renames it asked for (the one it was ended at included)
    DWORD exitCode = 0;
};

// Runs the start (its flags are the test's own) to its end, at most timeoutMs, calling
// atRename with the full path of each rename's new name. The calling thread is the
// debugger: it returns once the program has ended.
StoppedRun runStoppingAtRenames(Start start,
                                const std::function<AtRename(const std::string& to)>& atRename,
                                DWORD timeoutMs = 60000);

} // namespace kelvora::test
