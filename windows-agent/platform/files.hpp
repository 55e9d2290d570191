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

struct WriteOptions {
    // Open with no sharing and flush to disk before closing: a concurrent writer of the
    // same path fails instead of interleaving bytes, and the data are on disk before a
    // rename makes them the real file.
    bool exclusiveAndFlushed = false;
};

// Creates the file or truncates it, and writes all of bytes.
Status writeFile(const std::string& path, std::string_view bytes, WriteOptions options = {});

// Moves from onto to, replacing an existing file in one step.
Status replaceFile(const std::string& from, const std::string& to);

Status removeFile(const std::string& path);

// The status query of a path, following links: success when it exists as a file or a
// folder.
Status queryPath(const std::string& path);

// Creates the folder and any missing parents; an existing folder is fine.
Status createDirectories(const std::string& path);

// A file created new (never an existing one) in a folder, under the name prefix + a
// random part + suffix, and deleted when the object goes (a failed deletion is ignored).
// It is held open all its life without delete sharing, so that another run sweeping up
// left-over files cannot delete it: for writing until close(), then for reading only,
// shared, so that a program can read it meanwhile.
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
    // Ends the writing; the file stays held, for reading only.
    void close();

private:
    TemporaryFile(Handle writer, std::string path)
        : writer_(std::move(writer)), path_(std::move(path)) {}
    Handle writer_;
    Handle holder_;
    std::string path_;
};

} // namespace kelvora::platform
