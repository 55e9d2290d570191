// The JSON scanner: one pass over the bytes with a pointer, strings decoded straight into
// their destination, unknown values skipped by a loop that keeps its own stack of open
// levels, so no input can make the reader recurse or allocate while it skips.

#include "core/json.hpp"
#include "core/utf8.hpp"

#include <cstring>
#include <initializer_list>

namespace kelvora::json::detail {

namespace {

// Every text the reader gives. They can end up in a file the user reads, so each says
// what is wrong and where; bytes are counted from 1. "{}" is filled in order.
namespace message {
constexpr std::string_view empty = "JSON không hợp lệ: tài liệu rỗng.";
constexpr std::string_view byteOrderMark =
    "JSON không hợp lệ: tài liệu bắt đầu bằng dấu BOM; cần UTF-8 không có BOM.";
constexpr std::string_view unexpectedEnd = "JSON không hợp lệ: dữ liệu kết thúc giữa chừng.";
constexpr std::string_view unexpectedByte = "JSON không hợp lệ: ký tự không mong đợi ở byte {}.";
constexpr std::string_view afterValue =
    "JSON không hợp lệ: còn dữ liệu thừa sau giá trị, ở byte {}.";
constexpr std::string_view controlCharacter =
    "JSON không hợp lệ: ký tự điều khiển trong chuỗi ở byte {}.";
constexpr std::string_view badEscape = "JSON không hợp lệ: chuỗi thoát sai ở byte {}.";
constexpr std::string_view badNumber = "JSON không hợp lệ: số sai dạng ở byte {}.";
constexpr std::string_view tooDeep = "JSON: lồng quá {} cấp ở byte {}.";
constexpr std::string_view wrongKind = "JSON: giá trị của “{}” sai kiểu, cần {}.";
constexpr std::string_view wrongKindDocument = "JSON: tài liệu sai kiểu, cần {}.";
constexpr std::string_view needString = "một chuỗi";
constexpr std::string_view needBoolean = "true hoặc false";
constexpr std::string_view needArray = "một mảng";
constexpr std::string_view needObject = "một đối tượng";
} // namespace message

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    const auto* value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 2) == "{}" && value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string_view needed(Expected expected) {
    switch (expected) {
    case Expected::String:
        return message::needString;
    case Expected::Boolean:
        return message::needBoolean;
    case Expected::Array:
        return message::needArray;
    case Expected::Object:
        break;
    }
    return message::needObject;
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

// String bytes by what the scanners must stop for.
constexpr unsigned char quote = 1, backslash = 2, control = 4, high = 8;
constexpr std::array<unsigned char, 256> byteClass = [] {
    std::array<unsigned char, 256> t{};
    for (std::size_t c = 0; c < 0x20; ++c) t[c] = control;
    t['"'] = quote;
    t['\\'] = backslash;
    for (std::size_t c = 0x80; c < 0x100; ++c) t[c] = high;
    return t;
}();

unsigned char classOf(const char* p) {
    return byteClass[static_cast<unsigned char>(*p)];
}

// The first byte from p on whose class is one of `stop`, or end: the loop that strings
// spend their time in.
const char* scan(const char* p, const char* end, unsigned char stop) {
    const unsigned char* table = byteClass.data();
    while (p != end && (table[static_cast<unsigned char>(*p)] & stop) == 0) ++p;
    return p;
}

constexpr unsigned char special = quote | backslash | control | high;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the four hex digits at p, which has at least four bytes, or -1.
long hex4(const char* p) {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(p[i]);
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

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` equals the ASCII `key` under simple case folding. Besides the ASCII
// letters only U+212A KELVIN SIGN (onto k) and U+017F LATIN SMALL LETTER LONG S (onto s)
// fold onto ASCII; both are longer in UTF-8 than the letters they fold onto.
bool foldEqual(std::string_view text, std::string_view key) {
    if (text.size() < key.size() || text.size() > 3 * key.size()) return false;
    std::size_t pos = 0;
    for (const char k : key) {
        if (pos == text.size()) return false;
        const char32_t c = utf8::decode(text, pos);
        const char want = lower(k);
        if (c < 0x80) {
            if (lower(static_cast<char>(c)) != want) return false;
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
        return fatal(std::string(message::byteOrderMark));
    skipSpace();
    if (p_ == end_) return fatal(std::string(message::empty));
    return true;
}

bool Reader::finish() {
    skipSpace();
    if (p_ != end_) return fatal(fill(message::afterValue, {byteNumber()}));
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
    if (p_ == end_) return fatal(std::string(message::unexpectedEnd));
    return fatal(fill(pattern, {byteNumber()}));
}

bool Reader::unexpected() {
    return syntax(message::unexpectedByte);
}

Step Reader::stop() {
    unexpected();
    return Step::Fail;
}

void Reader::skipSpace() {
    while (p_ != end_ && isSpace(*p_)) ++p_;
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
    for (const char c : word) {
        if (p_ == end_ || *p_ != c) return unexpected();
        ++p_;
    }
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
    p_ = scan(p_, end_, special);
    if (p_ != end_ && *p_ == '"') {
        text = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }
    scratch_.assign(start, p_);
    for (;;) {
        const char* run = p_;
        p_ = scan(p_, end_, special);
        scratch_.append(run, p_);
        if (p_ == end_) return unexpected();
        switch (classOf(p_)) {
        case quote:
            ++p_;
            text = scratch_;
            return true;
        case backslash:
            if (!escape()) return false;
            break;
        case control:
            return syntax(message::controlCharacter);
        default: { // high: a UTF-8 sequence, or an invalid byte that becomes U+FFFD
            const std::string_view document(begin_, static_cast<std::size_t>(end_ - begin_));
            std::size_t pos = static_cast<std::size_t>(p_ - begin_);
            utf8::append(scratch_, utf8::decode(document, pos));
            p_ = begin_ + pos;
        }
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
    return syntax(message::badEscape);
}

bool Reader::skipEscape() {
    if (end_ - p_ >= 2) {
        if (unescaped(p_[1]) != 0) {
            p_ += 2;
            return true;
        }
        if (p_[1] == 'u' && end_ - p_ >= 6 && hex4(p_ + 2) >= 0) {
            p_ += 6;
            return true;
        }
    }
    return syntax(message::badEscape);
}

bool Reader::skipString() {
    ++p_;
    for (;;) {
        p_ = scan(p_, end_, quote | backslash | control); // other bytes need no look
        if (p_ == end_) return unexpected();
        if (*p_ == '"') {
            ++p_;
            return true;
        }
        if (*p_ != '\\') return syntax(message::controlCharacter);
        if (!skipEscape()) return false;
    }
}

bool Reader::number() {
    if (*p_ == '-') ++p_;
    if (p_ != end_ && *p_ == '0') {
        ++p_;
    } else {
        if (p_ == end_ || !isDigit(*p_)) return syntax(message::badNumber);
        while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !isDigit(*p_)) return syntax(message::badNumber);
        while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_ || !isDigit(*p_)) return syntax(message::badNumber);
        while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    return true;
}

bool Reader::open(bool object) {
    if (depth_ == maxDepth)
        return fatal(fill(message::tooDeep, {std::to_string(maxDepth), byteNumber()}));
    ++p_;
    ++depth_;
    const auto word = static_cast<std::size_t>(depth_) / 64;
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    if (object)
        objects_[word] |= bit;
    else
        objects_[word] &= ~bit;
    return true;
}

bool Reader::enterObject() {
    return open(true);
}
bool Reader::enterArray() {
    return open(false);
}

bool Reader::skipKey() {
    skipSpace();
    if (p_ == end_ || *p_ != '"') return unexpected();
    if (!skipString()) return false;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return unexpected();
    ++p_;
    return true;
}

Step Reader::member(bool first, std::string_view& key) {
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
        ++p_;
        --depth_;
        return Step::End;
    }
    if (!first) {
        if (p_ == end_ || *p_ != ',') return stop();
        ++p_;
        skipSpace();
    }
    if (p_ == end_ || *p_ != '"') return stop();
    if (!string(key)) return Step::Fail;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return stop();
    ++p_;
    return Step::Item;
}

Step Reader::element(bool first) {
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
        ++p_;
        --depth_;
        return Step::End;
    }
    if (first) return Step::Item;
    if (p_ == end_ || *p_ != ',') return stop();
    ++p_;
    return Step::Item;
}

bool Reader::mismatch(const Path* path, Expected expected) {
    if (!mismatched_) {
        mismatched_ = true;
        if (path == nullptr) {
            kindError_ = fill(message::wrongKindDocument, {needed(expected)});
        } else {
            std::string where;
            appendPath(where, path);
            kindError_ = fill(message::wrongKind, {where, needed(expected)});
        }
    }
    return skipValue();
}

// Iterative: objects_ remembers for each level opened here whether it is an object, and the
// loop returns when it is back at the level it started from.
bool Reader::skipValue() {
    const int base = depth_;
    for (;;) {
        // At the start of a value.
        skipSpace();
        if (p_ == end_) return unexpected();
        switch (*p_) {
        case '{':
            if (!open(true)) return false;
            skipSpace();
            if (p_ != end_ && *p_ == '}') {
                ++p_;
                --depth_;
                break;
            }
            if (!skipKey()) return false;
            continue;
        case '[':
            if (!open(false)) return false;
            skipSpace();
            if (p_ != end_ && *p_ == ']') {
                ++p_;
                --depth_;
                break;
            }
            continue;
        case '"':
            if (!skipString()) return false;
            break;
        case 't':
            if (!literal("true")) return false;
            break;
        case 'f':
            if (!literal("false")) return false;
            break;
        case 'n':
            if (!literal("null")) return false;
            break;
        default:
            if (*p_ != '-' && !isDigit(*p_)) return unexpected();
            if (!number()) return false;
        }
        // After a value: close levels until one has a next item.
        for (;;) {
            if (depth_ == base) return true;
            skipSpace();
            if (p_ == end_) return unexpected();
            const auto word = static_cast<std::size_t>(depth_) / 64;
            const bool object = (objects_[word] >> (depth_ % 64) & 1) != 0;
            if (*p_ == ',') {
                ++p_;
                if (object && !skipKey()) return false;
                break;
            }
            if (*p_ != (object ? '}' : ']')) return unexpected();
            ++p_;
            --depth_;
        }
    }
}

} // namespace kelvora::json::detail
