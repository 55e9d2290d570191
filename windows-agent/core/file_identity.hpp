#pragma once
// Whether two paths name one file, decided from what the file system reports of each.
// Windows has two answers. The file ID (FileIdInfo: a 64-bit volume serial number and a
// 128-bit ID) is unique on every file system that gives it. The older file index (a
// 32-bit serial number and a 64-bit index) is all that Windows before 8 and some file
// systems give, and on ReFS it is not unique: two files may share it. Kept apart from the
// Windows calls because Wine cannot show either case: it gives the file ID on every volume,
// and it has no ReFS.

#include <array>
#include <cstdint>
#include <optional>

namespace kelvora {

struct FileId {
    std::uint64_t volume;
    std::array<std::uint8_t, 16> id;

    bool operator==(const FileId&) const = default;
};

struct FileIndex {
    std::uint32_t volume;
    std::uint64_t index;

    bool operator==(const FileIndex&) const = default;
};

// What was learnt of one file: its ID, or where that was refused, its index.
struct FileIdentity {
    std::optional<FileId> id;
    std::optional<FileIndex> index;
};

// Which of the system's two answers for one file counts: the ID where it was given and is
// not zero, else the index where it was given and is not zero, else neither. A zero is no
// answer: a file system with no identity of its own (a network redirector, some file
// system drivers) gives one for any file, and two files would be one by it. An ID whose
// high half is zero is whole: a file system of 64-bit IDs gives those.
FileIdentity identityFrom(const std::optional<FileId>& id, const std::optional<FileIndex>& index);

// One file when both IDs agree; the indexes are compared only when neither file gave an
// ID. A file that gave one answer and a file that gave the other are not known to be one,
// nor is a file that gave neither.
bool isSameFile(const FileIdentity& a, const FileIdentity& b);

} // namespace kelvora
