// The JSON scanner: one pass over the bytes with a pointer, strings decoded straight into
// their destination, unknown values skipped by a loop that keeps its own stack of open
// levels, so no input can make the reader recurse or allocate while it skips.

#include "core/ascii.hpp"
#include "core/json.hpp"
#include "core/json_scan.hpp"
#include "core/messages.hpp"
#include "core/utf8.hpp"

#include <cstring>
#include <initializer_list>

namespace kelvora::json::detail {

namespace {

std::string_view needed(Expected expected) {
    switch (expected) {
    case Expected::String:
        return messages::jsonNeedString;
    case Expected::Boolean:
        return messages::jsonNeedBoolean;
    case Expected::Array:
        return messages::jsonNeedArray;
    case Expected::Object:
        break;
    }
    return messages::jsonNeedObject;
}

// "Extensions.Settings.<id>.Path", "Times[1]". Frames follow the record's fixed shape, so
// the recursion is shallow.
void appendPath(std::string& out, const Path* path) {
    if (path == nullptr) return;
    appendPath(out, path->parent);
    if (path->element) {
        out += '[';
        out += std::to_string(path->index);
        out += ']';
    } else {
        if (path->parent != nullptr) out += '.';
        out += path->key;
    }
}

[[gnu::always_inline]] inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
using ascii::isDigit;

// The value of the four hex digits at p, which has at least four bytes, or -1.
long hex4(const char* p) {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = ascii::hexValue(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// What a one-letter escape stands for, or 0 when the letter is not one (\u included).
char unescaped(char c) {
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '/':
        return '/';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

bool isHighSurrogate(long u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(long u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Whether `text` equals the ASCII `key` under simple case folding. Besides the ASCII
// letters only U+212A KELVIN SIGN (onto k) and U+017F LATIN SMALL LETTER LONG S (onto s)
// fold onto ASCII; both are longer in UTF-8 than the letters they fold onto.
bool foldEqual(std::string_view text, std::string_view key) {
    if (text.size() < key.size() || text.size() > 3 * key.size()) return false;
    // An ASCII first letter tells most keys apart before any decoding (a text no longer than
    // three times the key is empty only when the key is).
    if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x80 &&
        ascii::lower(text[0]) != ascii::lower(key[0]))
        return false;
    std::size_t pos = 0;
    for (const char k : key) {
        if (pos == text.size()) return false;
        const char32_t c = utf8::decode(text, pos);
        const char want = ascii::lower(k);
        if (c < 0x80) {
            if (ascii::lower(static_cast<char>(c)) != want) return false;
        } else if (c == 0x212A) {
            if (want != 'k') return false;
        } else if (c == 0x017F) {
            if (want != 's') return false;
        } else {
            return false;
        }
    }
    return pos == text.size();
}

// The scanners below work on a local pointer and are forced inline: the product is built
// for size, and at -Os a call per token costs more than most tokens, while a pointer kept
// in the Reader goes back to memory at every call. Each returns false on a fault with p at
// the offending byte (or at end), which is all the caller needs for the message.

[[gnu::always_inline]] inline const char* skipSpaceAt(const char* p, const char* end) {
    while (p != end && isSpace(*p)) ++p;
    return p;
}

// The byte at p after white space, which p is moved past, or 0 at the end. Where this is
// asked, a 0 in the document is as wrong as its end, and the message tells them apart.
// White space is only looked for below '!', so that a compact document pays one compare.
[[gnu::always_inline]] inline char byteAt(const char*& p, const char* end) {
    const char c = p != end ? *p : '\0';
    if (static_cast<unsigned char>(c) > ' ') return c;
    p = skipSpaceAt(p, end);
    return p != end ? *p : '\0';
}

// The escape whose backslash p is at; a fault leaves p there.
[[gnu::always_inline]] inline bool skipEscapeAt(const char*& p, const char* end) {
    if (end - p >= 2) {
        if (unescaped(p[1]) != 0) {
            p += 2;
            return true;
        }
        if (p[1] == 'u' && end - p >= 6 && hex4(p + 2) >= 0) {
            p += 6;
            return true;
        }
    }
    return false;
}

// The string whose opening quote p is at, to just past its closing quote. Bytes at or
// above 0x80 need no look when the text is not kept.
[[gnu::always_inline]] inline bool skipStringAt(const char*& p, const char* end) {
    ++p;
    for (;;) {
        p = scan::runEnd<scan::Run::Skipped>(p, end);
        if (p == end) return false;
        if (*p == '"') {
            ++p;
            return true;
        }
        if (*p != '\\' || !skipEscapeAt(p, end)) return false;
    }
}

[[gnu::always_inline]] inline const char* skipDigits(const char* p, const char* end) {
    return scan::runEnd<scan::Run::Digits>(p, end);
}

enum class ShortNumber : unsigned char { Valid, Fault, Unsure };

// Most numbers fit in 16 bytes, and there their runs of digits are read off one mask of
// the digits instead of a loop each. Unsure, with p left where it was, when fewer than 16
// bytes are left or the number may go on past them.
[[gnu::always_inline]] inline ShortNumber shortNumberAt(const char*& p, const char* end) {
    if (end - p < 16) return ShortNumber::Unsure;
    const unsigned digits = scan::digitLanes(p);
    // Past the run of digits from i, which is 16 when it may go on.
    const auto pastDigits = [digits](unsigned i) {
        return i + static_cast<unsigned>(std::countr_zero(~(digits >> i)));
    };
    unsigned i = p[0] == '-' ? 1 : 0;
    const auto fault = [&] {
        p += i;
        return ShortNumber::Fault;
    };
    if (p[i] == '0')
        ++i;
    else if ((digits >> i & 1) == 0)
        return fault();
    else
        i = pastDigits(i);
    if (i < 16 && p[i] == '.') {
        if (++i == 16) return ShortNumber::Unsure;
        if ((digits >> i & 1) == 0) return fault();
        i = pastDigits(i);
    }
    if (i < 16 && (p[i] == 'e' || p[i] == 'E')) {
        if (++i < 16 && (p[i] == '+' || p[i] == '-')) ++i;
        if (i == 16) return ShortNumber::Unsure;
        if ((digits >> i & 1) == 0) return fault();
        i = pastDigits(i);
    }
    if (i == 16) return ShortNumber::Unsure;
    p += i;
    return ShortNumber::Valid;
}

// A number, whose first byte p is at and is '-' or a digit.
[[gnu::always_inline]] inline bool skipNumberAt(const char*& p, const char* end) {
    if (const ShortNumber n = shortNumberAt(p, end); n != ShortNumber::Unsure)
        return n == ShortNumber::Valid;
    if (*p == '-') ++p;
    if (p != end && *p == '0') {
        ++p;
    } else {
        if (p == end || !isDigit(*p)) return false;
        p = skipDigits(p, end);
    }
    if (p != end && *p == '.') {
        ++p;
        if (p == end || !isDigit(*p)) return false;
        p = skipDigits(p, end);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !isDigit(*p)) return false;
        p = skipDigits(p, end);
    }
    return true;
}

// Whether each open level is an object: one bit a level, in words of 64.
[[gnu::always_inline]] inline void setLevelKind(std::uint64_t* words, int level, bool object) {
    const std::uint64_t bit = std::uint64_t{1} << (level % 64);
    std::uint64_t& word = words[static_cast<std::size_t>(level) / 64];
    word = object ? word | bit : word & ~bit;
}
[[gnu::always_inline]] inline bool levelIsObject(const std::uint64_t* words, int level) {
    return (words[static_cast<std::size_t>(level) / 64] >> (level % 64) & 1) != 0;
}

[[gnu::always_inline]] inline bool literalAt(const char*& p, const char* end,
                                             std::string_view word) {
    for (const char c : word) {
        if (p == end || *p != c) return false;
        ++p;
    }
    return true;
}

} // namespace

std::size_t matchKey(std::string_view key, std::span<const std::string_view> keys) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (foldEqual(key, keys[i])) return i;
    return keys.size();
}

bool read(Reader& r, std::string& out, const Path* path) {
    Kind kind{};
    if (!r.peek(kind)) return false;
    if (kind == Kind::String) return r.readString(out);
    if (kind == Kind::Null) return r.readNull();
    return r.mismatch(path, Expected::String);
}

bool read(Reader& r, bool& out, const Path* path) {
    Kind kind{};
    if (!r.peek(kind)) return false;
    if (kind == Kind::Boolean) return r.readBoolean(out);
    if (kind == Kind::Null) return r.readNull();
    return r.mismatch(path, Expected::Boolean);
}

Reader::Reader(std::string_view document)
    : begin_(document.data()), p_(document.data()), end_(document.data() + document.size()) {}

bool Reader::start() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
        return fatal(std::string(messages::jsonByteOrderMark));
    skipSpace();
    if (p_ == end_) return fatal(std::string(messages::jsonEmpty));
    return true;
}

bool Reader::finish() {
    skipSpace();
    if (p_ != end_) return fatal(messages::fill(messages::jsonAfterValue, {byteNumber()}));
    return true;
}

Status Reader::status() const {
    if (failed_) return kelvora::fail(syntaxError_);
    if (mismatched_) return kelvora::fail(kindError_);
    return {};
}

std::string Reader::byteNumber() const {
    return std::to_string(p_ - begin_ + 1);
}

bool Reader::fatal(std::string text) {
    if (!failed_) {
        failed_ = true;
        syntaxError_ = std::move(text);
    }
    return false;
}

bool Reader::syntax(std::string_view pattern) {
    if (p_ == end_) return fatal(std::string(messages::jsonUnexpectedEnd));
    return fatal(messages::fill(pattern, {byteNumber()}));
}

bool Reader::unexpected() {
    return syntax(messages::jsonUnexpectedByte);
}

Next Reader::stop() {
    unexpected();
    return Next::Fail;
}

void Reader::skipSpace() {
    p_ = skipSpaceAt(p_, end_);
}

bool Reader::fail(const char* at, std::string_view pattern) {
    p_ = at;
    return syntax(pattern);
}

// A fault of skipStringAt says itself what it was by the byte it stopped at.
bool Reader::stringFault(const char* at) {
    if (at != end_ && *at == '\\') return fail(at, messages::jsonBadEscape);
    if (at != end_) return fail(at, messages::jsonControlCharacter);
    return fail(at, messages::jsonUnexpectedByte);
}

bool Reader::peek(Kind& kind) {
    skipSpace();
    if (p_ == end_) return unexpected();
    switch (*p_) {
    case '{':
        kind = Kind::Object;
        return true;
    case '[':
        kind = Kind::Array;
        return true;
    case '"':
        kind = Kind::String;
        return true;
    case 't':
    case 'f':
        kind = Kind::Boolean;
        return true;
    case 'n':
        kind = Kind::Null;
        return true;
    default:
        if (*p_ != '-' && !isDigit(*p_)) return unexpected();
        kind = Kind::Number;
        return true;
    }
}

bool Reader::literal(std::string_view word) {
    const char* p = p_;
    if (!literalAt(p, end_, word)) return fail(p, messages::jsonUnexpectedByte);
    p_ = p;
    return true;
}

bool Reader::readNull() {
    return literal("null");
}

bool Reader::readBoolean(bool& out) {
    const bool value = *p_ == 't';
    if (!literal(value ? "true" : "false")) return false;
    out = value;
    return true;
}

bool Reader::readString(std::string& out) {
    std::string_view text;
    if (!string(text)) return false;
    out.assign(text);
    return true;
}

// A string of plain ASCII, the common case, is handed out as a view of the document;
// anything else is decoded into scratch_.
bool Reader::string(std::string_view& text) {
    const char* start = ++p_;
    p_ = scan::runEnd<scan::Run::Decoded>(p_, end_);
    if (p_ != end_ && *p_ == '"') {
        text = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }
    scratch_.assign(start, p_);
    for (;;) {
        const char* run = p_;
        p_ = scan::runEnd<scan::Run::Decoded>(p_, end_);
        scratch_.append(run, p_);
        if (p_ == end_) return unexpected();
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            text = scratch_;
            return true;
        }
        if (c == '\\') {
            if (!escape()) return false;
        } else if (c < 0x20) {
            return syntax(messages::jsonControlCharacter);
        } else { // a UTF-8 sequence, or an invalid byte that becomes U+FFFD
            const std::string_view document(begin_, static_cast<std::size_t>(end_ - begin_));
            std::size_t pos = static_cast<std::size_t>(p_ - begin_);
            utf8::append(scratch_, utf8::decode(document, pos));
            p_ = begin_ + pos;
        }
    }
}

bool Reader::escape() {
    const char* at = p_;
    if (end_ - p_ >= 2) {
        if (const char c = unescaped(p_[1])) {
            scratch_ += c;
            p_ += 2;
            return true;
        }
        if (p_[1] == 'u' && end_ - p_ >= 6) {
            long u = hex4(p_ + 2);
            if (u >= 0) {
                p_ += 6;
                // A high surrogate takes the low one that follows it. A lone one is left
                // for append, which writes U+FFFD for any surrogate, and whatever follows
                // is read normally.
                if (isHighSurrogate(u) && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' &&
                    isLowSurrogate(hex4(p_ + 2))) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (hex4(p_ + 2) - 0xDC00);
                    p_ += 6;
                }
                utf8::append(scratch_, static_cast<char32_t>(u));
                return true;
            }
        }
    }
    p_ = at;
    return syntax(messages::jsonBadEscape);
}

bool Reader::tooDeep(const char* at) {
    p_ = at;
    return fatal(messages::fill(messages::jsonTooDeep, {std::to_string(maxDepth), byteNumber()}));
}

bool Reader::open(bool object) {
    if (depth_ == maxDepth) return tooDeep(p_);
    ++p_;
    setLevelKind(objects_.data(), ++depth_, object);
    return true;
}

bool Reader::enterObject() {
    return open(true);
}
bool Reader::enterArray() {
    return open(false);
}

Next Reader::member(bool first, std::string_view& key) {
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
        ++p_;
        --depth_;
        return Next::End;
    }
    if (!first) {
        if (p_ == end_ || *p_ != ',') return stop();
        ++p_;
        skipSpace();
    }
    if (p_ == end_ || *p_ != '"') return stop();
    if (!string(key)) return Next::Fail;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return stop();
    ++p_;
    return Next::Item;
}

Next Reader::element(bool first) {
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
        ++p_;
        --depth_;
        return Next::End;
    }
    if (first) return Next::Item;
    if (p_ == end_ || *p_ != ',') return stop();
    ++p_;
    return Next::Item;
}

bool Reader::mismatch(const Path* path, Expected expected) {
    if (!mismatched_) {
        mismatched_ = true;
        if (path == nullptr) {
            kindError_ = messages::fill(messages::jsonWrongKindDocument, {needed(expected)});
        } else {
            std::string where;
            appendPath(where, path);
            kindError_ = messages::fill(messages::jsonWrongKind, {where, needed(expected)});
        }
    }
    return skipValue();
}

// Iterative, over a local pointer: objects_ remembers for each level opened here whether it
// is an object, and the loop returns when it is back at the level it started from. Only a
// fault writes the pointer back, for its message; depth_ is back where it was on success
// and of no interest after a fault. White space is looked for only where the expected byte
// is not there, which in a compact document is never.
bool Reader::skipValue() {
    const char* p = p_;
    const char* const end = end_;
    const int base = depth_;
    int depth = base;
    bool object = false; // whether level `depth` is an object (when above base)
    bool key = false;    // a member's key and colon come before the next value
    for (;;) {
        if (key) {
            if (byteAt(p, end) != '"') return fail(p, messages::jsonUnexpectedByte);
            if (!skipStringAt(p, end)) return stringFault(p);
            if (byteAt(p, end) != ':') return fail(p, messages::jsonUnexpectedByte);
            ++p;
        }
        // At the start of a value.
        const char c = byteAt(p, end);
        if (c == '"') {
            if (!skipStringAt(p, end)) return stringFault(p);
        } else if (c == '{' || c == '[') {
            if (depth == maxDepth) return tooDeep(p);
            ++p;
            object = c == '{';
            setLevelKind(objects_.data(), ++depth, object);
            key = object;
            if (byteAt(p, end) != (object ? '}' : ']')) continue;
            ++p;
            object = levelIsObject(objects_.data(), --depth);
        } else if (c == '-' || isDigit(c)) {
            if (!skipNumberAt(p, end)) return fail(p, messages::jsonBadNumber);
        } else if (c == 't') {
            if (!literalAt(p, end, "true")) return fail(p, messages::jsonUnexpectedByte);
        } else if (c == 'f') {
            if (!literalAt(p, end, "false")) return fail(p, messages::jsonUnexpectedByte);
        } else if (c == 'n') {
            if (!literalAt(p, end, "null")) return fail(p, messages::jsonUnexpectedByte);
        } else {
            return fail(p, messages::jsonUnexpectedByte);
        }
        // After a value: close levels until one has a next item.
        for (;;) {
            if (depth == base) {
                p_ = p;
                return true;
            }
            const char after = byteAt(p, end);
            if (after == ',') {
                ++p;
                key = object;
                break;
            }
            if (after != (object ? '}' : ']')) return fail(p, messages::jsonUnexpectedByte);
            ++p;
            object = levelIsObject(objects_.data(), --depth);
        }
    }
}

} // namespace kelvora::json::detail
