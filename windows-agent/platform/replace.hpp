#pragma once
// Putting a file in place of another in one step, so that a reader sees the old file or
// the new one and never a missing or partial one: the rename that replaces (which way is
// tried, waited for or given up on: core/replace_steps.hpp), the temporary file written
// whole beside a path and moved over it, and the move aside of a program that is running.
// The names these make are the agent folder's (core/agent_folder.hpp).

#include "core/agent_folder.hpp"
#include "core/error.hpp"
#include "platform/handle.hpp"

#include <string>
#include <string_view>

namespace kelvora::platform {

// Moves from onto to, replacing an existing file in one step. Readers that share delete
// (every run of the agent, most scanners) do not stand in the way where Windows renames
// with POSIX semantics. Elsewhere, and for a holder that does not share delete (a scanner
// reading the new file, or the old one), the rename is tried again within a bound of
// 2.5 s, whether or not the target exists. Which file holds it back is asked of the
// system each time (core/replace_steps.hpp). A read-only file is never replaced.
Status replaceFile(const std::string& from, const std::string& to);

// What replaceUnlessRunning did.
enum class Placed {
    Done,       // from is in place of to
    TargetRuns, // to opens but refuses to be replaced: a program that runs; both stay
};

// replaceFile for a program: the same waits for a held file, but a target that itself
// holds the rename back is not waited for. The caller may move it aside (moveAside).
Result<Placed> replaceUnlessRunning(const std::string& from, const std::string& to);

// Renames from to `to`, which must not exist: a file that has come under that name stays.
Status renameToFreeName(const std::string& from, const std::string& to);

// A file created new (never an existing one) in a folder, under a name of the given form
// with a random part, and deleted when the object goes (a failed deletion is ignored)
// unless it was moved over another file. It is held open for writing, shared for reading
// only, until close(): no other program can delete it or write to it meanwhile. After that
// it is closed, so that any program can open it, even one that shares nothing.
class TemporaryFile {
public:
    static Result<TemporaryFile> create(const std::string& folder, const RandomName& name);
    // The new content of the file at path, "<path>.<random>.tmp" beside it: bytes written
    // and flushed, ready to be moved over path. Every file replaced whole is made so.
    static Result<TemporaryFile> writtenBeside(const std::string& path, std::string_view bytes);
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    ~TemporaryFile();

    const std::string& path() const { return path_; }
    Status write(std::string_view bytes);
    // Puts what was written on the disk, so that a power cut after a rename cannot leave
    // the new name on a file whose data were never written.
    Status flush();
    // Ends the writing and closes the file.
    void close();
    // Closes it and moves it over target (replaceFile). Afterwards the object owns no
    // file; on failure it still owns this one, to be deleted when it goes.
    Status moveOver(const std::string& target);
    // The same with replaceUnlessRunning: it still owns the file when the target runs.
    Result<Placed> moveOverUnlessRunning(const std::string& target);

private:
    TemporaryFile(Handle writer, std::string path)
        : writer_(std::move(writer)), path_(std::move(path)) {}
    Handle writer_;
    std::string path_;
};

// Replaces the file at path whole with bytes: writtenBeside, then moveOver. On any failure
// the file is as it was and the temporary file is gone, unless the process is ended
// first: then a later run sweeps it up (core/leftovers.hpp).
Status replaceWhole(const std::string& path, std::string_view bytes);

// Renames the file at path to "<path>.<random>.old" beside it, and gives that path.
// Windows renames a running program, though it cannot delete or overwrite it. The file's
// last write is dated now first, as a rename keeps the old date, and a sweep must see
// how long it has been aside (core/leftovers.hpp). A folder or a read-only file is
// refused.
Result<std::string> moveAside(const std::string& path);

} // namespace kelvora::platform
