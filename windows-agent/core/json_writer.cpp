// The JSON writer's byte layout and string escaping.

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace kelvora::json::detail {

namespace {

// ASCII bytes that are written as they are: not a control character, not '"' or '\\',
// and not one of the HTML-sensitive '<', '>' and '&', so that a document can sit inside
// HTML or a script without being read as markup.
constexpr auto plain = [] {
    std::array<bool, 128> t{};
    for (std::size_t c = 0x20; c < 0x80; ++c) t[c] = true;
    t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = false;
    return t;
}();

void escapeAscii(std::string& out, char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default: {
        constexpr std::string_view hex = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(c);
        out += "\\u00";
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    }
}

} // namespace

void Writer::open(char bracket) {
    out_ += bracket;
    ++depth_;
}

void Writer::item(bool& first) {
    if (!first) out_ += ',';
    first = false;
    if (indented_) {
        out_ += '\n';
        out_.append(2 * static_cast<std::size_t>(depth_), ' ');
    }
}

void Writer::close(char bracket, bool empty) {
    --depth_;
    if (indented_ && !empty) {
        out_ += '\n';
        out_.append(2 * static_cast<std::size_t>(depth_), ' ');
    }
    out_ += bracket;
}

void Writer::key(std::string_view key) {
    string(key);
    out_ += indented_ ? ": " : ":";
}

// Bytes are copied in runs; only a byte that must change ends a run.
void Writer::string(std::string_view text) {
    out_ += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (plain[b]) {
                ++i;
                continue;
            }
            out_.append(text.substr(run, i - run));
            escapeAscii(out_, text[i]);
            run = ++i;
            continue;
        }
        const std::size_t at = i;
        const char32_t c = utf8::decode(text, i);
        if (c == utf8::replacement && i == at + 1) {
            out_.append(text.substr(run, at - run));
            utf8::append(out_, c);
            run = i;
        } else if (c == 0x2028 || c == 0x2029) {
            // Separators that end a line in JavaScript, though JSON allows them raw.
            out_.append(text.substr(run, at - run));
            out_ += c == 0x2028 ? "\\u2028" : "\\u2029";
            run = i;
        }
    }
    out_.append(text.substr(run));
    out_ += '"';
}

} // namespace kelvora::json::detail
