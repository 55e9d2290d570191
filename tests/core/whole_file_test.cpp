// Whole-file reads over files held in memory: the limit is kept before reading, by the size
// the file system declared, and while reading, by the bytes that really come. Each half is
// seen in the reads it allows.

#include "core/whole_file.hpp"
#include "support/memory_streams.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using namespace kelvora;
using test::MemoryInput;

const std::string path = R"(C:\Users\Thảo\AppData\Local\Kelvora\Windows\config.json)";
const std::string tooLarge = "Không đọc được tệp “" + path + "”: tệp lớn hơn giới hạn 256 MiB.";

std::string outcome(const Result<std::string>& read) {
    return read ? "read " + std::to_string(read->size()) + " bytes" : read.error().text;
}

// A file of `size` letters that another program may still be appending to: the bytes are
// made as they are asked for, so a test can offer more than the limit without holding it.
class GrowingFile final : public ByteReader {
public:
    explicit GrowingFile(std::uint64_t size) : left_(size) {}

    Result<std::size_t> read(char* buf, std::size_t n) override {
        const auto give = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
        std::fill_n(buf, give, 'x');
        left_ -= give;
        given += give;
        return give;
    }

    std::uint64_t given = 0;

private:
    std::uint64_t left_;
};

TEST(ReadWholeFile, ADeclaredSizeOverTheLimitIsRefusedBeforeAnyRead) {
    const struct {
        const char* name;
        std::uint64_t declared;
    } cases[] = {
        {"one byte over", maxWholeFile + 1},
        {"12 GB", 12ull << 30},
        {"the largest size", UINT64_MAX},
    };
    for (const auto& c : cases) {
        // What the file really holds is small: only the declared size can refuse it.
        MemoryInput file(std::string_view(R"({"Browser": ""})"));
        EXPECT_EQ(outcome(readWholeFile(c.declared, file, path)), tooLarge) << c.name;
        EXPECT_EQ(file.calls, 0u) << c.name;
    }
}

TEST(ReadWholeFile, WhateverTheDeclaredSizeTheFileIsReadToItsEnd) {
    const std::string large(200 * 1024 + 7, 'p'); // several reads' worth
    const struct {
        const char* name;
        std::uint64_t declared;
        std::string bytes;
        std::size_t chunk;
    } cases[] = {
        {"as declared", 2, "{}", std::string::npos},
        {"in pieces", large.size(), large, 4096},
        {"grew after its size was taken", 2, large, std::string::npos},
        {"shrank after its size was taken", large.size(), "{}", std::string::npos},
        {"declared at the limit, small", maxWholeFile, "{}", 1},
        {"empty", 0, "", std::string::npos},
    };
    for (const auto& c : cases) {
        MemoryInput file(c.bytes, c.chunk);
        const auto read = readWholeFile(c.declared, file, path);
        ASSERT_TRUE(read) << c.name << ": " << read.error().text;
        EXPECT_EQ(*read, c.bytes) << c.name;
    }
}

TEST(ReadWholeFile, AFailedReadIsTheReadersError) {
    MemoryInput file(std::string(100000, 'x'), 1000, 5000);
    EXPECT_EQ(outcome(readWholeFile(100000, file, path)), MemoryInput::failure);
}

// Another program appends while the agent reads: the bytes that come are held to the limit,
// whatever the size was when the file was opened, and the reading stops at the read that
// crosses it.
TEST(ReadWholeFile, AFileThatGrowsPastTheLimitWhileReadIsRefused) {
    const struct {
        const char* name;
        std::uint64_t declared;
        std::uint64_t size; // what the reads give in the end
        std::string expected;
    } cases[] = {
        {"exactly the limit", maxWholeFile, maxWholeFile, "read 268435456 bytes"},
        {"declared at the limit, one byte more", maxWholeFile, maxWholeFile + 1, tooLarge},
        {"declared small, a MiB more", 1 << 20, maxWholeFile + (1 << 20), tooLarge},
    };
    for (const auto& c : cases) {
        GrowingFile file(c.size);
        EXPECT_EQ(outcome(readWholeFile(c.declared, file, path)), c.expected) << c.name;
        EXPECT_LE(file.given, maxWholeFile + 64 * 1024) << c.name;
    }
}

} // namespace
