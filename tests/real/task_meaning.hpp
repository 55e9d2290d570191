#pragma once
// Two task documents compared by what they tell Task Scheduler, not by their bytes: the
// document the agent wrote and the one Task Scheduler gives back for the registered task.
// Task Scheduler stores a task in its own form: its own layout and element order, the
// task's path added (RegistrationInfo/URI, Date, Author), settings left at their default
// written out or dropped, a user perhaps by name rather than by SID. None of that changes
// when the task runs, as whom, or what it starts; each is a note. Anything that does is a
// difference.

#include "task_document.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::test {

// Seconds since 1970-01-01T00:00:00Z of an xs:dateTime; nothing without a zone (a time
// that would follow the computer's own zone) or when it is not one.
std::optional<long long> instant(std::string_view dateTime);
// Seconds of an xs:duration made of days, hours, minutes and seconds (PnDTnHnMnS).
std::optional<long long> durationSeconds(std::string_view duration);

struct Comparison {
    std::vector<std::string> differences; // what changes the task's meaning
    std::vector<std::string> notes;       // what Task Scheduler changed without meaning
};

// Whether two texts name the same account (a SID or a name each).
using SameUser = std::function<bool(const std::string&, const std::string&)>;

Comparison compareTasks(const Element& written, const Element& registered,
                        const SameUser& sameUser);

} // namespace kelvora::test
