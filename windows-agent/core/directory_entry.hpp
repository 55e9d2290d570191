#pragma once

#include <string>

namespace kelvora {

// A folder entry with its own type as the listing reports it: a link to a folder is not a
// folder, so nothing that walks listings ever goes through one.
struct DirectoryEntry {
    std::string name;
    bool directory = false;

    bool operator==(const DirectoryEntry&) const = default;
};

} // namespace kelvora
