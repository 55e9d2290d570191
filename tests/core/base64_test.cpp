#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace {

using kelvora::base64url;

TEST(Base64Url, TestVectorsWithoutPadding) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        // The two characters that differ from the standard alphabet, and bytes above 0x7F.
        {"\xFB\xFF", "-_8"},
        {"\xFF\xFF\xFF", "____"},
        {"\xFB\xEF\xBE", "----"},
        {"\xF8", "-A"},
        {std::string(3, '\0'), "AAAA"},
        {std::string("\0\x10\x83", 3), "ABCD"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64url(c.in), c.out) << c.out;
}

TEST(Base64Url, ThirtyTwoBytesGiveFortyThreeCharacters) {
    std::string bytes;
    for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<char>(i * 8));
    const std::string token = base64url(bytes);
    EXPECT_EQ(token, "AAgQGCAoMDhASFBYYGhweICIkJigqLC4wMjQ2ODo8Pg");
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(base64url(std::string(32, '\xFF')), std::string(42, '_') + "8");
}

} // namespace
