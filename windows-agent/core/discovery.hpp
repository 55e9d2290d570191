#pragma once
// Finding the Chrome and Edge profiles that hold the Kelvora extension, for the installer's
// list. The search is pure: it sees the machine only through DiscoverySystem, which the app
// implements over the real file system and the tests over an in-memory tree.

#include "core/config.hpp"
#include "core/directory_entry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// One line of the installer's list and what installing it would save.
struct Installation {
    std::string Label;
    kelvora::Config Config;
};

// What discovery may ask of the machine. None of it can fail as far as discovery is
// concerned: whatever cannot be had is simply absent.
class DiscoverySystem {
public:
    // The variable's value, empty when unset.
    virtual std::string environment(std::string_view name) const = 0;
    // Whether a status query of the path succeeds.
    virtual bool exists(const std::string& path) const = 0;
    // The entries that could be read, "." and ".." left out; none when the folder cannot
    // be opened.
    virtual std::vector<DirectoryEntry> list(const std::string& path) const = 0;
    // The whole file, or nothing when it cannot be read.
    virtual std::optional<std::string> read(const std::string& path) const = 0;

protected:
    ~DiscoverySystem() = default;
};

// Every profile of an installed Chrome or Edge: one entry for each Kelvora extension in
// it, or one entry asking for the id when it has none. Sorted by label, byte by byte.
std::vector<Installation> discover(const DiscoverySystem& system);

// Whether the name, lower-cased, contains "kelvora".
bool namesKelvora(std::string_view name);

// The extension folders worth opening for their manifest: a drive letter, a colon and a
// separator, or two leading separators; either slash is a separator.
bool isAbsoluteExtensionPath(std::string_view path);

} // namespace kelvora
