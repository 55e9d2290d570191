// The reader's run scanners: every width against the plain definition of where a run ends,
// for every byte value at every position of runs that cross word and vector boundaries.
// Buffers are allocated to their exact size, so that a scanner reading past the end of
// the document shows under AddressSanitizer.

#include "core/json_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace kelvora::json::detail;
using scan::Run;

using Scanner = const char* (*)(const char*, const char*);

struct Width {
    const char* name;
    Scanner scanner;
};

template <Run R>
std::vector<Width> widths() {
    std::vector<Width> all{{"bytes", scan::bytes<R>}, {"words", scan::words<R>}};
#if defined(__SSE2__)
    all.push_back({"sse2", scan::sse2<R>});
#endif
    all.push_back({"runEnd", scan::runEnd<R>});
    return all;
}

// A buffer that ends exactly where its allocation ends.
class Exact {
public:
    explicit Exact(std::size_t size, char filler)
        : size_(size), bytes_(std::make_unique<char[]>(size)) {
        std::fill_n(bytes_.get(), size, filler);
    }
    char& operator[](std::size_t i) { return bytes_[i]; }
    // Where a run of kind R ends by definition: at the first byte that ends it, or the end.
    template <Run R>
    std::size_t expectedEnd() const {
        for (std::size_t i = 0; i < size_; ++i)
            if (scan::endsAt<R>(bytes_[i])) return i;
        return size_;
    }
    std::size_t scannedBy(Scanner scanner) const {
        return static_cast<std::size_t>(scanner(bytes_.get(), bytes_.get() + size_) - bytes_.get());
    }

private:
    std::size_t size_;
    std::unique_ptr<char[]> bytes_;
};

template <Run R>
void checkEveryByteEverywhere(char filler) {
    for (const Width& width : widths<R>()) {
        for (std::size_t length = 0; length <= 40; ++length) {
            Exact buffer(length, filler);
            ASSERT_EQ(buffer.scannedBy(width.scanner), length) << width.name << " " << length;
            for (std::size_t at = 0; at < length; ++at) {
                for (int b = 0; b < 256; ++b) {
                    buffer[at] = static_cast<char>(b);
                    ASSERT_EQ(buffer.scannedBy(width.scanner), buffer.expectedEnd<R>())
                        << width.name << ": byte " << b << " at " << at << " of " << length;
                }
                buffer[at] = filler;
            }
        }
    }
}

TEST(JsonScan, EveryWidthFindsTheFirstEndForEveryByteAtEveryPosition) {
    checkEveryByteEverywhere<Run::Skipped>('a');
    checkEveryByteEverywhere<Run::Decoded>('a');
    checkEveryByteEverywhere<Run::Digits>('5');
}

// The word tricks carry and borrow between lanes: a pair of neighbours, at a lane inside a
// word and across the word and vector boundaries, must neither hide an end nor make one.
template <Run R>
void checkEveryPairAcrossBoundaries(char filler) {
    for (const Width& width : widths<R>()) {
        for (const std::size_t at : {std::size_t{3}, std::size_t{7}, std::size_t{15}}) {
            Exact buffer(40, filler);
            for (int a = 0; a < 256; ++a) {
                for (int b = 0; b < 256; ++b) {
                    buffer[at] = static_cast<char>(a);
                    buffer[at + 1] = static_cast<char>(b);
                    ASSERT_EQ(buffer.scannedBy(width.scanner), buffer.expectedEnd<R>())
                        << width.name << ": bytes " << a << ", " << b << " at " << at;
                }
            }
        }
    }
}

TEST(JsonScan, NeighbouringBytesNeitherHideNorMakeAnEnd) {
    checkEveryPairAcrossBoundaries<Run::Skipped>('a');
    checkEveryPairAcrossBoundaries<Run::Decoded>('a');
    checkEveryPairAcrossBoundaries<Run::Digits>('5');
}

// Which of 16 bytes are digits, for every byte value at every position among digits and
// among letters.
TEST(JsonScan, DigitLanesMarkExactlyTheDigits) {
    std::vector<std::pair<const char*, unsigned (*)(const char*)>> widths{
        {"bytes", scan::digitLanesBytes}, {"digitLanes", scan::digitLanes}};
#if defined(__SSE2__)
    widths.push_back({"sse2", scan::digitLanesSse2});
#endif
    for (const auto& [name, lanes] : widths) {
        for (const char filler : {'5', 'a'}) {
            Exact buffer(16, filler);
            for (std::size_t at = 0; at < 16; ++at) {
                for (int b = 0; b < 256; ++b) {
                    buffer[at] = static_cast<char>(b);
                    unsigned expected = 0;
                    for (std::size_t i = 0; i < 16; ++i)
                        if (buffer[i] >= '0' && buffer[i] <= '9') expected |= 1u << i;
                    ASSERT_EQ(lanes(&buffer[0]), expected) << name << ": " << b << " at " << at;
                }
                buffer[at] = filler;
            }
        }
    }
}

TEST(JsonScan, WhatEndsEachRun) {
    struct Case {
        char c;
        bool skipped, decoded, digits;
    };
    const Case cases[] = {
        {'"', true, true, true},      {'\\', true, true, true},    {'\0', true, true, true},
        {'\x1F', true, true, true},   {' ', false, false, true},   {'a', false, false, true},
        {'\x7F', false, false, true}, {'\x80', false, true, true}, {'\xFF', false, true, true},
        {'0', false, false, false},   {'9', false, false, false},  {'/', false, false, true},
        {':', false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scan::endsAt<Run::Skipped>(c.c), c.skipped) << int(c.c);
        EXPECT_EQ(scan::endsAt<Run::Decoded>(c.c), c.decoded) << int(c.c);
        EXPECT_EQ(scan::endsAt<Run::Digits>(c.c), c.digits) << int(c.c);
    }
}

} // namespace
