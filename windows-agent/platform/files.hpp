#pragma once
// Whole-file reads and writes and the few other file-system calls the agent makes; files
// replaced whole in one step are platform/replace.hpp's. Every failure comes back as an
// error that names the path and the system's reason.

#include "core/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora::platform {

// The whole file; a file larger than maxWholeFile (core/whole_file.hpp) is refused before
// anything is read, and one that grows past it while it is read is refused then.
Result<std::string> readFile(const std::string& path);

// Creates the file or truncates it, and writes all of bytes.
Status writeFile(const std::string& path, std::string_view bytes);

Status removeFile(const std::string& path);

// The status query of a path, following links: success when it exists as a file or a
// folder.
Status queryPath(const std::string& path);

// When the file was last written, and the time now, in file-time ticks (core/leftovers.hpp).
Result<std::int64_t> lastWriteTime(const std::string& path);
std::int64_t currentFileTime();

// Creates the folder and any missing parents; an existing folder is fine.
Status createDirectories(const std::string& path);

} // namespace kelvora::platform
