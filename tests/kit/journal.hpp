#pragma once
// The runner's journal: one record of every change a run makes outside its work folder,
// written and flushed before the change, and a mark once the change has been put back.
// A run whose journal still holds an entry without its mark has left the computer changed.
//
// The file is UTF-8 text, one record a line, fields separated by tabs ('%', tab, CR and LF
// inside a field written as %25, %09, %0D, %0A):
//   entry <id> <kind> <where> <name> <was> <saved> <parent>
//   done <id>
// A last line without its line end is a record whose write was cut short: the change it
// announced was never made, and it is ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::kit {

enum class Change {
    Key,   // a registry key under HKCU (where), with all its values
    Value, // one value (name) of a registry key under HKCU (where)
    File,  // a file (where), its copy in saved
    Task,  // the user's scheduled task (where), its document in saved
    // A folder among the user's own (where) that did not exist, lent to a test program
    // for the run; it goes again with whatever it then holds
    Folder,
};

struct Entry {
    int id = 0;
    Change kind = Change::Key;
    std::string where;
    std::string name;
    bool existed = false; // what was there before: false for "absent"
    std::string saved;    // the values (Key, Value) or the file that holds the copy
    // The deepest key (or folder) above `where` that existed before the run; keys (or
    // folders) between it and `where` that the run leaves empty are removed with it.
    std::string parent;
    bool done = false;
};

std::string_view changeName(Change kind);
std::string formatEntry(const Entry& e);
std::string formatDone(int id);
// Nothing when a whole line is not a record: a journal that cannot be read is not one
// that can be trusted to be empty.
std::optional<std::vector<Entry>> parseJournal(std::string_view text);
// The entries not yet put back, newest first: the order in which they are undone.
std::vector<Entry> pendingEntries(const std::vector<Entry>& entries);
// One line for a person: "the registry key HKCU\...", "the file ...", "your task ...",
// "the folder ...".
std::string describe(const Entry& e);

// A registry key's values, for Key and Value entries: each name (UTF-8), type and data.
struct RegistryValue {
    std::string name;
    unsigned long type = 0;
    std::string data;
    bool operator==(const RegistryValue&) const = default;
};
std::string formatValues(const std::vector<RegistryValue>& values);
std::optional<std::vector<RegistryValue>> parseValues(std::string_view text);

} // namespace kelvora::kit
