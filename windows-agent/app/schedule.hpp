#pragma once
// The daily wake schedule: the configuration file and the Task Scheduler task kept in step.

#include "core/config.hpp"
#include "core/framing.hpp"

#include <string>

namespace kelvora {

// "Kelvora-AutoSync-" + the current user's SID: one task per Windows user.
Result<std::string> userTask();

// Turns the schedule on (a new token, the record saved, the task registered from a
// temporary task file; the previous record put back when registration fails) or off
// (the task removed, the record saved). Gives the record as it now stands saved.
Result<Config> configure(const Request& request, const Config& current);

// Deletes the wake task; a task that is not there is no error. A /Query that could not be
// run at all is the error: it does not tell whether there is a task.
Status removeTask();

} // namespace kelvora
