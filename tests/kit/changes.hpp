#pragma once
// The changes a run makes outside its work folder, each recorded in the journal (and the
// record flushed to disk) before it is made, and each put back to what was recorded.

#include "kit_tool.hpp"

#include <functional>

namespace kelvora::kit {

class Journal {
public:
    // The journal of a run, or nothing when it cannot be read or written.
    static std::optional<Journal> open(const std::wstring& path);
    const std::wstring& path() const { return path_; }
    const std::vector<Entry>& entries() const { return entries_; }
    // The entry given its id, written and flushed; false (nothing to be changed) when the
    // record could not be made durable.
    bool record(Entry& e);
    bool markDone(int id);

private:
    std::wstring path_;
    std::vector<Entry> entries_;
};

// Each saves what is there into the journal, then makes its change; false, with why in
// `error` (the system's code), when either could not be done.
struct Failure {
    std::string what;
    DWORD code = 0;        // the system's error code
    bool toolCode = false; // or the exit code of the tool that failed
};
// A registry key under HKCU that the tests write: saved with all its values; nothing is
// changed by the runner itself.
std::optional<Failure> saveKey(Journal& journal, const std::wstring& subkey);
// One value (REG_SZ) of a registry key under HKCU set for the run.
std::optional<Failure> setValue(Journal& journal, const std::wstring& subkey,
                                const std::wstring& name, const std::wstring& data,
                                int* id = nullptr);
// A file replaced by another for the run; its copy goes into `saveAs`.
std::optional<Failure> replaceFile(Journal& journal, const std::wstring& target,
                                   const std::wstring& source, const std::wstring& saveAs,
                                   int* id = nullptr);
// The user's task as it is now: saved into `saveAs` when it exists.
std::optional<Failure> saveUserTask(Journal& journal, const std::wstring& name,
                                    const TaskQuery& query, const std::wstring& saveAs);

// A folder among the user's own that a test program may make and fill for the run: when
// it does not exist, recorded (with the deepest folder above it that does) before the
// program runs; `recorded` says whether it was. An existing folder is the user's, which
// the program leaves alone, and nothing is recorded for it.
std::optional<Failure> lendFolder(Journal& journal, const std::wstring& folder, bool& recorded);

// Every pending entry that `which` selects (all when empty), newest first, each on its
// own; one line for each said through `say`. False when any could not be put back: it
// stays pending.
bool putBack(Journal& journal, const std::function<void(const std::string&)>& say,
             const std::function<bool(const Entry&)>& which = {});

} // namespace kelvora::kit
