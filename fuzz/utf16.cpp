// UTF-8 to UTF-16 and back, over any bytes: read as UTF-8 text, and read two at a time as
// little-endian UTF-16 code units.
//
// Properties: the UTF-16 made from any bytes is well-formed and reads back to the text
// with each invalid byte as U+FFFD; making text valid changes nothing a second time and
// leaves valid text as it is; the character decoder walks any text one whole character at
// a time and agrees with that; UTF-16 with lone surrogates comes back with each one as
// U+FFFD and everything else kept.

#include "core/utf8.hpp"
#include "fuzz.hpp"

namespace {

using namespace kelvora;

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

bool wellFormed(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (isLow(units[i])) return false;
        if (isHigh(units[i])) {
            if (i + 1 == units.size() || !isLow(units[i + 1])) return false;
            ++i;
        }
    }
    return true;
}

// Each lone surrogate as U+FFFD, pairs and everything else as they are.
std::u16string pairedOnly(std::u16string_view units) {
    std::u16string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
            out += units[i];
            out += units[++i];
        } else if (isHigh(units[i]) || isLow(units[i])) {
            out += u'\xFFFD';
        } else {
            out += units[i];
        }
    }
    return out;
}

void checkText(std::string_view text) {
    const std::string clean = utf8::sanitized(text);
    FUZZ_CHECK(utf8::sanitized(clean) == clean);

    // Walking the text: each step takes one whole character of 1 to 4 bytes, written the
    // same way again, or one invalid byte, which is what sanitized replaces.
    std::string rebuilt;
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < text.size(); ++characters) {
        const std::size_t start = pos;
        const char32_t c = utf8::decode(text, pos);
        FUZZ_CHECK(pos > start && pos - start <= 4 && pos <= text.size());
        FUZZ_CHECK(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
        std::string one;
        utf8::append(one, c);
        const bool invalidByte = c == utf8::replacement && pos - start == 1;
        if (!invalidByte) FUZZ_CHECK(one == text.substr(start, pos - start));
        rebuilt += one;
    }
    FUZZ_CHECK(rebuilt == clean);

    const std::u16string units = utf8::toUtf16(text);
    FUZZ_CHECK(wellFormed(units));
    FUZZ_CHECK(units.size() >= characters && units.size() <= 2 * characters);
    FUZZ_CHECK(units.size() <= text.size());
    FUZZ_CHECK(utf8::fromUtf16(units) == clean);
    FUZZ_CHECK(utf8::toUtf16(clean) == units);
}

void checkUnits(std::u16string_view units) {
    const std::string text = utf8::fromUtf16(units);
    FUZZ_CHECK(utf8::sanitized(text) == text);
    FUZZ_CHECK(utf8::toUtf16(text) == pairedOnly(units));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkText(fuzz::text(data, size));
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    checkUnits(units);
    return 0;
}
