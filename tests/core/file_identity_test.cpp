// Whether two files are one, from what the file system reports of each: the cases of
// ReFS and of older Windows that Wine cannot show.

#include "core/file_identity.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

FileIdentity byId(std::uint64_t volume, std::uint8_t last, std::uint8_t first = 0) {
    FileId id{volume, {}};
    id.id[0] = first;
    id.id[15] = last;
    return {id, std::nullopt};
}

FileIdentity byIndex(std::uint32_t volume, std::uint64_t index) {
    return {std::nullopt, FileIndex{volume, index}};
}

TEST(FileIdentity, TheIdDecidesWhereBothFilesGiveOne) {
    // ReFS: two files whose 64-bit indexes agree, told apart by their 128-bit IDs.
    FileIdentity refsA = byId(7, 1), refsB = byId(7, 2);
    refsA.index = refsB.index = FileIndex{7, 42};
    const struct {
        const char* what;
        FileIdentity a, b;
        bool same;
    } cases[] = {
        {"one ID", byId(7, 1), byId(7, 1), true},
        {"another ID", byId(7, 1), byId(7, 2), false},
        {"IDs that differ in their high half only", byId(7, 1, 1), byId(7, 1, 2), false},
        {"one ID on two volumes", byId(7, 1), byId(8, 1), false},
        {"volumes that differ above 32 bits", byId(1ull << 40, 1), byId(0, 1), false},
        {"ReFS: one index, two IDs", refsA, refsB, false},
        // Where the ID was refused, the older index is all there is.
        {"one index", byIndex(7, 42), byIndex(7, 42), true},
        {"another index", byIndex(7, 42), byIndex(7, 43), false},
        {"one index on two volumes", byIndex(7, 42), byIndex(8, 42), false},
        {"an index above 32 bits", byIndex(7, 1ull << 33), byIndex(7, 0), false},
        // One file gave an ID and the other only an index: not known to be one.
        {"an ID and an index", byId(7, 42), byIndex(7, 42), false},
        {"an index and an ID", byIndex(7, 42), byId(7, 42), false},
        {"nothing known of one", byIndex(7, 42), FileIdentity{}, false},
        {"nothing known of either", FileIdentity{}, FileIdentity{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSameFile(c.a, c.b), c.same) << c.what;
}

// What the system answered for one file, before the rule chooses.
struct Answers {
    std::optional<FileId> id;
    std::optional<FileIndex> index;
};

FileId idOf(std::uint64_t volume, std::uint8_t last, std::uint8_t first = 0) {
    return *byId(volume, last, first).id;
}

TEST(FileIdentity, TheIdCountsWhereGivenAndNotZeroElseTheIndex) {
    const FileId zeroId{7, {}};
    const FileIndex zeroIndex{7, 0};
    const struct {
        const char* what;
        Answers a, b;
        bool same;
    } cases[] = {
        // Both answers given: the ID decides, whatever the indexes say.
        {"both given, one file",
         {idOf(7, 1), FileIndex{7, 42}},
         {idOf(7, 1), FileIndex{7, 42}},
         true},
        {"both given, two files",
         {idOf(7, 1), FileIndex{7, 42}},
         {idOf(7, 2), FileIndex{7, 43}},
         false},
        // ReFS: one 64-bit index, told apart by the 128-bit IDs.
        {"one index, two IDs",
         {idOf(7, 1), FileIndex{7, 42}},
         {idOf(7, 2), FileIndex{7, 42}},
         false},
        {"one index, IDs apart in the high half only",
         {idOf(7, 1, 1), FileIndex{7, 42}},
         {idOf(7, 1, 2), FileIndex{7, 42}},
         false},
        // An ID of a 64-bit file system: its high half is zero, and it is whole.
        {"a 64-bit ID", {idOf(7, 1), std::nullopt}, {idOf(7, 1), std::nullopt}, true},
        // Zero is no answer: two files that both give zeros are not one.
        {"both answers zero", {zeroId, zeroIndex}, {zeroId, zeroIndex}, false},
        {"a zero ID, the index counts",
         {zeroId, FileIndex{7, 42}},
         {zeroId, FileIndex{7, 42}},
         true},
        {"a zero ID, two indexes", {zeroId, FileIndex{7, 42}}, {zeroId, FileIndex{7, 43}}, false},
        // Windows before 8, or a file system without FileIdInfo: only the older index.
        {"only the index, one file",
         {std::nullopt, FileIndex{7, 42}},
         {std::nullopt, FileIndex{7, 42}},
         true},
        {"only the index, two files",
         {std::nullopt, FileIndex{7, 42}},
         {std::nullopt, FileIndex{7, 43}},
         false},
        {"neither answer", {}, {}, false},
    };
    for (const auto& c : cases) {
        const FileIdentity a = identityFrom(c.a.id, c.a.index);
        const FileIdentity b = identityFrom(c.b.id, c.b.index);
        EXPECT_EQ(isSameFile(a, b), c.same) << c.what;
        EXPECT_EQ(isSameFile(b, a), c.same) << c.what << ", the other way round";
    }
}

TEST(FileIdentity, TheChosenAnswerIsKeptWhole) {
    const FileIdentity both = identityFrom(idOf(7, 1, 9), FileIndex{7, 42});
    EXPECT_EQ(both.id, idOf(7, 1, 9));
    EXPECT_FALSE(both.index);
    const FileIdentity zeroId = identityFrom(FileId{7, {}}, FileIndex{7, 1ull << 40});
    EXPECT_FALSE(zeroId.id);
    EXPECT_EQ(zeroId.index, (FileIndex{7, 1ull << 40}));
    const FileIdentity none = identityFrom(FileId{7, {}}, FileIndex{7, 0});
    EXPECT_FALSE(none.id);
    EXPECT_FALSE(none.index);
}

} // namespace
