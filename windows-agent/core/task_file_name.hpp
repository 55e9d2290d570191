#pragma once
// The names of the temporary task files in the agent folder: "task-" + a random part +
// ".xml". A run that is ended before it deletes its file leaves it behind, so every
// configure first removes the files whose names fit.

#include <string_view>

namespace kelvora {

inline constexpr std::string_view taskFilePrefix = "task-";
inline constexpr std::string_view taskFileSuffix = ".xml";

// Whether the name fits "task-*.xml" as Windows matches names: the asterisk stands for any
// run of characters, none included, and ASCII letters match in either case.
bool isTaskFileName(std::string_view name);

} // namespace kelvora
