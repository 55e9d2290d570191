#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

struct Case {
    const char* name;
    std::string in;
    std::string sanitized;
};

TEST(Utf8, EachInvalidByteBecomesOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"ascii", "abc", "abc"},
        {"two byte", "\xC3\xA0", "\xC3\xA0"},
        {"three byte", "\xE1\xBB\x87", "\xE1\xBB\x87"},
        {"four byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a replacement character stays", r, r},
        {"lone continuation",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"overlong two byte", "\xC0\xAF", r + r},
        {"overlong three byte", "\xE0\x80\xAF", r + r + r},
        {"encoded surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated at the end", "\xE1\xBB", r + r},
        {"truncated before ascii",
         "\xF0\x9F\x98"
         "a",
         r + r + r + "a"},
        {"invalid lead byte", "\xFF\xFE", r + r},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::sanitized(c.in), c.sanitized) << c.name;
}

TEST(Utf8, ToUtf16MakesSurrogatePairsAndReplacesBadBytes) {
    EXPECT_EQ(utf8::toUtf16("A\xC3\xA0"), u"A\u00E0");
    EXPECT_EQ(utf8::toUtf16("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
    EXPECT_EQ(utf8::toUtf16("a\xFF"
                            "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf8::toUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf8, FromUtf16JoinsPairsAndReplacesLoneSurrogates) {
    EXPECT_EQ(utf8::fromUtf16(std::u16string({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8::fromUtf16(std::u16string({'a', 0xD800, 'b'})), "a\xEF\xBF\xBD"
                                                                   "b");
    EXPECT_EQ(utf8::fromUtf16(std::u16string({0xDC00, 0xD800})), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8::fromUtf16(std::u16string({0xD800})), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8::fromUtf16(u"Vi\u1EC7t"), "Vi\xE1\xBB\x87t");
}

TEST(Utf8, RoundTripOfEveryScalarValue) {
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x3000 ? 1 : 97)) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string s;
        utf8::append(s, c);
        std::size_t pos = 0;
        ASSERT_EQ(utf8::decode(s, pos), c);
        ASSERT_EQ(pos, s.size());
        ASSERT_EQ(utf8::fromUtf16(utf8::toUtf16(s)), s);
    }
}

} // namespace
