#include "junit.hpp"

namespace kelvora::kit {

namespace {

// The end of the tag that starts at `at` ('<'), past its '>'; npos when it has none.
// Attribute values may hold '>' and '/', so quoted text is skipped whole.
std::size_t tagEnd(std::string_view xml, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The value of one attribute of a start tag; empty when it has none.
std::string_view attribute(std::string_view tag, std::string_view name) {
    for (std::size_t at = 0;;) {
        at = tag.find(name, at);
        if (at == std::string_view::npos) return {};
        const std::size_t eq = at + name.size();
        const bool whole = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' ||
                                      tag[at - 1] == '\n' || tag[at - 1] == '\r');
        if (whole && eq + 1 < tag.size() && tag[eq] == '=' &&
            (tag[eq + 1] == '"' || tag[eq + 1] == '\'')) {
            const std::size_t end = tag.find(tag[eq + 1], eq + 2);
            if (end == std::string_view::npos) return {};
            return tag.substr(eq + 2, end - eq - 2);
        }
        at = eq;
    }
}

bool startsElement(std::string_view text, std::size_t at, std::string_view name) {
    if (text.substr(at, name.size()) != name) return false;
    const std::size_t next = at + name.size();
    return next < text.size() && (text[next] == ' ' || text[next] == '>' || text[next] == '/' ||
                                  text[next] == '\t' || text[next] == '\n' || text[next] == '\r');
}

} // namespace

std::optional<CaseCounts> countCases(std::string_view xml) {
    // GoogleTest writes the report once, when the run is over; the closing tag of the root
    // tells a whole report from one that a crash cut short.
    const std::size_t last = xml.find_last_not_of(" \t\r\n");
    if (xml.find("<testsuites") == std::string_view::npos || last == std::string_view::npos ||
        !xml.substr(0, last + 1).ends_with("</testsuites>"))
        return std::nullopt;

    CaseCounts counts;
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at)) {
        if (!startsElement(xml, at, "<testcase")) {
            ++at;
            continue;
        }
        const std::size_t end = tagEnd(xml, at);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view tag = xml.substr(at, end - at);
        std::string_view body;
        if (!tag.ends_with("/>")) {
            const std::size_t close = xml.find("</testcase>", end);
            if (close == std::string_view::npos) return std::nullopt;
            body = xml.substr(end, close - end);
        }
        at = end;

        // A case that failed an assertion fails, whatever came after it; a case left out
        // (DISABLED_) is listed with status "notrun".
        const auto has = [&](std::string_view element) {
            for (std::size_t i = body.find(element); i != std::string_view::npos;
                 i = body.find(element, i + 1))
                if (startsElement(body, i, element)) return true;
            return false;
        };
        if (has("<failure") || has("<error"))
            ++counts.failed;
        else if (attribute(tag, "status") == "notrun")
            ++counts.disabled;
        else if (attribute(tag, "result") == "skipped" || has("<skipped"))
            ++counts.skipped;
        else
            ++counts.passed;
    }
    return counts;
}

} // namespace kelvora::kit
