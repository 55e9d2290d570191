#include "task_document.hpp"

#include "core/utf8.hpp"

namespace kelvora::test {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Element> document() {
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        if (!misc()) return std::nullopt;
        auto root = element(0);
        if (!root || !misc() || at_ != text_.size()) return std::nullopt;
        return root;
    }

private:
    // Deeper than any task document; a bound for a document that is not one.
    static constexpr int maxDepth = 32;

    bool startsWith(std::string_view s) const { return text_.substr(at_).starts_with(s); }
    void blanks() {
        while (at_ < text_.size() &&
               std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos)
            ++at_;
    }
    bool skipPast(std::string_view end) {
        const std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }
    // Blanks, the declaration and comments, before and after the root.
    bool misc() {
        for (;;) {
            blanks();
            if (startsWith("<?")) {
                if (!skipPast("?>")) return false;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->")) return false;
            } else {
                return true;
            }
        }
    }
    std::string name() {
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               std::string_view(" \t\r\n/>=").find(text_[at_]) == std::string_view::npos)
            ++at_;
        std::string_view full = text_.substr(start, at_ - start);
        if (const std::size_t colon = full.find(':'); colon != std::string_view::npos)
            full.remove_prefix(colon + 1);
        return std::string(full);
    }
    // Character data up to `end`, its references replaced.
    std::optional<std::string> characters(std::string_view raw) {
        std::string out;
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out += raw[i++];
                continue;
            }
            const std::size_t semicolon = raw.find(';', i);
            if (semicolon == std::string_view::npos) return std::nullopt;
            const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
            static const std::map<std::string_view, char> named = {
                {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
            if (const auto it = named.find(entity); it != named.end()) {
                out += it->second;
            } else if (entity.starts_with("#")) {
                const bool hex = entity.starts_with("#x");
                const std::string digits(entity.substr(hex ? 2 : 1));
                if (digits.empty() || digits.size() > 8 ||
                    digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                        std::string::npos)
                    return std::nullopt;
                utf8::append(out,
                             static_cast<char32_t>(std::stoul(digits, nullptr, hex ? 16 : 10)));
            } else {
                return std::nullopt;
            }
            i = semicolon + 1;
        }
        return out;
    }
    std::optional<Element> element(int depth) {
        if (depth > maxDepth || !startsWith("<")) return std::nullopt;
        ++at_;
        Element e;
        e.name = name();
        if (e.name.empty()) return std::nullopt;
        for (;;) {
            blanks();
            if (startsWith("/>")) {
                at_ += 2;
                return e;
            }
            if (startsWith(">")) {
                ++at_;
                break;
            }
            const std::string attribute = name();
            blanks();
            if (attribute.empty() || !startsWith("=")) return std::nullopt;
            ++at_;
            blanks();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
                return std::nullopt;
            const char quote = text_[at_++];
            const std::size_t end = text_.find(quote, at_);
            if (end == std::string_view::npos) return std::nullopt;
            const auto value = characters(text_.substr(at_, end - at_));
            if (!value) return std::nullopt;
            e.attributes[attribute] = *value;
            at_ = end + 1;
        }
        std::string text;
        for (;;) {
            if (at_ >= text_.size()) return std::nullopt;
            if (startsWith("</")) {
                at_ += 2;
                if (name() != e.name) return std::nullopt;
                blanks();
                if (!startsWith(">")) return std::nullopt;
                ++at_;
                break;
            }
            if (startsWith("<!--")) {
                if (!skipPast("-->")) return std::nullopt;
            } else if (startsWith("<![CDATA[")) {
                const std::size_t start = at_ + 9;
                if (!skipPast("]]>")) return std::nullopt;
                text += text_.substr(start, at_ - 3 - start);
            } else if (startsWith("<")) {
                auto child = element(depth + 1);
                if (!child) return std::nullopt;
                e.children.push_back(std::move(*child));
            } else {
                const std::size_t end = text_.find('<', at_);
                if (end == std::string_view::npos) return std::nullopt;
                const auto data = characters(text_.substr(at_, end - at_));
                if (!data) return std::nullopt;
                text += *data;
                at_ = end;
            }
        }
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first != std::string::npos)
            e.text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
        return e;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<Element> readDocument(std::string_view document) {
    return Reader(document).document();
}

} // namespace kelvora::test
