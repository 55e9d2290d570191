#pragma once
// Tidying up after runs that were ended before they could (by a shutdown, the user, Task
// Scheduler's time limit, a full disk).

#include "core/error.hpp"

namespace kelvora {

// Deletes the files in the agent folder that no run needs any more (core/leftovers.hpp):
// task files, temporary files and programs moved aside, once they are more than ten
// minutes old, a program moved aside only while Kelvora-Windows.exe stands beside it. A
// file that cannot be deleted (a program moved aside that still runs) stays, and so does
// anything that cannot be listed or dated; none of it is an error.
void sweepLeftovers();

// Where the agent folder has no Kelvora-Windows.exe but a program moved aside, as an
// install ended between its two renames leaves it, the newest one goes back under the
// program's name, so that the registration and the wake task name a program again. True
// when one was put back; false when there was nothing to do.
Result<bool> putProgramBack();

} // namespace kelvora
