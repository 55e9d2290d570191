#pragma once
// A task document read into its elements: as much XML as Task Scheduler writes (a
// declaration, comments, elements with attributes, text with character and entity
// references, CDATA), enough to compare two documents by what they say.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::test {

struct Element {
    std::string name; // without a namespace prefix
    std::map<std::string, std::string> attributes;
    std::string text; // the element's own character data, blanks around it trimmed
    std::vector<Element> children;
};

// The root element of a UTF-8 document; nothing when it is not well-formed.
std::optional<Element> readDocument(std::string_view document);

} // namespace kelvora::test
