#pragma once
// A second, separate reading of JSON's grammar (RFC 8259), to check the agent's reader
// against: whether a document is one valid JSON value. It accepts what the agent accepts
// beyond the RFC (any byte at or above 0x80 inside strings, where invalid UTF-8 becomes
// U+FFFD, and \u escapes of lone surrogates) and nests at most json::maxDepth deep. Plain
// recursive descent, written for clarity, not speed; fuzz inputs are small.

#include "core/json.hpp"

#include <string_view>

namespace kelvora::fuzz {

class JsonGrammar {
public:
    explicit JsonGrammar(std::string_view text) : s_(text) {}

    bool document() {
        space();
        if (!value(0)) return false;
        space();
        return i_ == s_.size();
    }

    // The first byte of the top value, after white space (0 when there is none).
    char top() const {
        std::size_t j = 0;
        while (j < s_.size() && isSpace(s_[j])) ++j;
        return j < s_.size() ? s_[j] : '\0';
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHex(char c) {
        return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool more() const { return i_ < s_.size(); }
    char at() const { return s_[i_]; }
    void space() {
        while (more() && isSpace(at())) ++i_;
    }
    bool eat(char c) {
        if (!more() || at() != c) return false;
        ++i_;
        return true;
    }
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    bool value(int depth) {
        if (!more()) return false;
        switch (at()) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    bool object(int depth) {
        if (depth > json::maxDepth) return false;
        ++i_;
        space();
        if (eat('}')) return true;
        for (;;) {
            space();
            if (!more() || at() != '"' || !string()) return false;
            space();
            if (!eat(':')) return false;
            space();
            if (!value(depth)) return false;
            space();
            if (eat('}')) return true;
            if (!eat(',')) return false;
        }
    }

    bool array(int depth) {
        if (depth > json::maxDepth) return false;
        ++i_;
        space();
        if (eat(']')) return true;
        for (;;) {
            space();
            if (!value(depth)) return false;
            space();
            if (eat(']')) return true;
            if (!eat(',')) return false;
        }
    }

    bool string() {
        ++i_;
        while (more()) {
            const unsigned char c = static_cast<unsigned char>(at());
            ++i_;
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (!more()) return false;
            const char e = at();
            ++i_;
            if (e == 'u') {
                for (int k = 0; k < 4; ++k, ++i_)
                    if (!more() || !isHex(at())) return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

    bool digits() {
        if (!more() || !isDigit(at())) return false;
        while (more() && isDigit(at())) ++i_;
        return true;
    }

    bool number() {
        eat('-');
        if (eat('0')) {
            // a leading zero stands alone
        } else if (!digits()) {
            return false;
        }
        if (eat('.') && !digits()) return false;
        if (more() && (at() == 'e' || at() == 'E')) {
            ++i_;
            if (more() && (at() == '+' || at() == '-')) ++i_;
            if (!digits()) return false;
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

} // namespace kelvora::fuzz
