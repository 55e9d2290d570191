// Whole-file reads of files far larger than any the agent reads. They are sparse, so they
// take no disk space; the agent must not try to take their size in memory either.

#include "core/whole_file.hpp"
#include "platform/files.hpp"
#include "support/windows.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

TEST(ReadFile, AFileAboveTheLimitIsRefusedByName) {
    test::TempDir root;
    const std::string path = root / "config.json";
    const struct {
        const char* name;
        unsigned long long size;
    } cases[] = {
        {"100 GB", 100ull << 30},
        {"12 GB", 12ull << 30},
        {"one byte over", maxWholeFile + 1},
    };
    for (const auto& c : cases) {
        test::writeSparseFile(path, c.size, "{\"Browser\": \"");
        const auto read = platform::readFile(path);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().text,
                  "Không đọc được tệp “" + path + "”: tệp lớn hơn giới hạn 256 MiB.")
            << c.name;
    }
}

TEST(ReadFile, AFileOfExactlyTheLimitIsReadWhole) {
    test::TempDir root;
    const std::string path = root / "Preferences";
    test::writeSparseFile(path, maxWholeFile, "{\"extensions\":");
    const auto read = platform::readFile(path);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->size(), maxWholeFile);
    EXPECT_TRUE(read->starts_with("{\"extensions\":"));
}

} // namespace
} // namespace kelvora
