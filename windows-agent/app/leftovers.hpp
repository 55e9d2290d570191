#pragma once
// Tidying up after runs that were ended before they could (by a shutdown, the user, Task
// Scheduler's time limit, a full disk).

namespace kelvora {

// Deletes the files in the agent folder that no run needs any more (core/leftovers.hpp):
// task files, temporary files and programs moved aside, once they are more than ten
// minutes old. A file that cannot be deleted (a program moved aside that still runs)
// stays, and so does anything that cannot be listed or dated; none of it is an error.
void sweepLeftovers();

} // namespace kelvora
