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

} // namespace
