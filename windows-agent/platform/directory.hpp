#pragma once
// Folder listings, each entry with the type the listing itself gives (links not followed).

#include "core/directory_entry.hpp"
#include "core/error.hpp"

#include <string>
#include <vector>

namespace kelvora::platform {

struct Listing {
    // "." and ".." left out. An entry is a directory only when it is a folder and not a
    // link or junction.
    std::vector<DirectoryEntry> entries;
    // The error that stopped the listing; the entries read before it are kept.
    Status status;
};

Listing listDirectory(const std::string& path);

} // namespace kelvora::platform
