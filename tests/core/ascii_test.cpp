#include "core/ascii.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

// Every byte value: only A to Z change, so a UTF-8 byte is never mistaken for a letter,
// whatever locale the process runs in.
TEST(Ascii, OnlyTheCapitalsAToZAreLowered) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool capital = b >= 'A' && b <= 'Z';
        EXPECT_EQ(ascii::lower(c), capital ? static_cast<char>(b + 32) : c) << b;
        EXPECT_EQ(ascii::isLetter(c), capital || (b >= 'a' && b <= 'z')) << b;
        EXPECT_EQ(ascii::isDigit(c), b >= '0' && b <= '9') << b;
        const int hex = b >= '0' && b <= '9'   ? b - '0'
                        : b >= 'a' && b <= 'f' ? b - 'a' + 10
                        : b >= 'A' && b <= 'F' ? b - 'A' + 10
                                               : -1;
        EXPECT_EQ(ascii::hexValue(c), hex) << b;
        EXPECT_EQ(ascii::isHexDigit(c), hex >= 0) << b;
    }
    EXPECT_EQ(ascii::lower(U'\u212A'), U'\u212A'); // KELVIN SIGN is no ASCII capital
    EXPECT_EQ(ascii::lower(U'Q'), U'q');
}

TEST(Ascii, EqualIgnoringCase) {
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"TASK-1.XML", "task-1.xml", true},
        {"", "", true},
        {"Chrome.exe", "chrome.ex", false},
        {"\xC3\x89", "\xC3\xA9", false}, // É and é: only ASCII letters fold
        {"[", "{", false},               // 0x5B and 0x7B differ by 32 but are no letters
    };
    for (const auto& c : cases) EXPECT_EQ(ascii::equalIgnoringCase(c.a, c.b), c.equal) << c.a;
    EXPECT_EQ(ascii::lowered("Kelvora-Windows.EXE"), "kelvora-windows.exe");
}

} // namespace
