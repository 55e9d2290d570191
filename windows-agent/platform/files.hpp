#pragma once
// Whole-file reads and writes and the few other file-system calls the agent makes. Every
// failure comes back as an error that names the path and the system's reason.

#include "core/error.hpp"
#include "platform/handle.hpp"

#include <string>

namespace kelvora::platform {

// The whole file; a file larger than maxWholeFile (core/whole_file.hpp) is refused before
// anything is read, and one that grows past it while it is read is refused then.
Result<std::string> readFile(const std::string& path);

// Creates the file or truncates it, and writes all of bytes.
Status writeFile(const std::string& path, std::string_view bytes);

// What a rename does when another program holds a file in its way.
enum class IfHeld {
    wait,   // try again after a while, for up to 2.5 s (core/replace_steps.hpp)
    giveUp, // refuse at once
};

// Moves from onto to, replacing an existing file in one step, so that a reader sees the
// old file or the new one and never a missing or partial one. Readers that share delete
// (every run of the agent, most scanners) do not stand in the way where Windows renames
// with POSIX semantics; elsewhere, and for a holder that does not share delete, the
// rename is tried again as ifHeld says. A read-only file is never replaced.
Status replaceFile(const std::string& from, const std::string& to, IfHeld ifHeld = IfHeld::wait);

// Replaces the file at path whole with bytes: they are written to a new temporary file
// beside it ("<name>.<random>.tmp"), flushed to disk and moved over it (replaceFile). On
// any failure the file is as it was and the temporary file is gone, unless the process
// is ended first: then a later run sweeps it up (core/leftovers.hpp).
Status replaceWhole(const std::string& path, std::string_view bytes);

// Renames the file at path to "<path>.<random><suffix>" beside it, and gives that path.
// Windows renames a running program, though it cannot delete or overwrite it. A folder or
// a read-only file is refused.
Result<std::string> moveAside(const std::string& path, std::string_view suffix);

Status removeFile(const std::string& path);

// The status query of a path, following links: success when it exists as a file or a
// folder.
Status queryPath(const std::string& path);

// When the file was last written, and the time now, in file-time ticks (core/leftovers.hpp).
Result<std::int64_t> lastWriteTime(const std::string& path);
std::int64_t currentFileTime();

// Creates the folder and any missing parents; an existing folder is fine.
Status createDirectories(const std::string& path);

// A file created new (never an existing one) in a folder, under the name prefix + a
// random part + suffix, and deleted when the object goes (a failed deletion is ignored)
// unless it was moved over another file. It is held open for writing, shared for reading
// only, until close(): no other program can delete it or write to it meanwhile. After that
// it is closed, so that any program can open it, even one that shares nothing.
class TemporaryFile {
public:
    static Result<TemporaryFile> create(const std::string& folder, std::string_view prefix,
                                        std::string_view suffix);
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
    Status moveOver(const std::string& target, IfHeld ifHeld = IfHeld::wait);

private:
    TemporaryFile(Handle writer, std::string path)
        : writer_(std::move(writer)), path_(std::move(path)) {}
    Handle writer_;
    std::string path_;
};

} // namespace kelvora::platform
