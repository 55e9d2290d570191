// Writing: escapes and both layouts, byte for byte, and the files and messages the agent
// writes through its own records.

#include "core/config_file.hpp"
#include "core/config_schema.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;
using Strings = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

struct Pair {
    std::string A{};
    std::string B{};
};

struct Kinds {
    std::string Text{};
    bool Flag = false;
    Strings List{};
    std::optional<Strings> MaybeList{};
    StringMap Map{};
    std::optional<StringMap> MaybeMap{};
    Pair Inner{};
    std::map<std::string, Pair> Records{};
    std::vector<Strings> Grid{};
    std::vector<bool> Bits{};
    std::vector<Pair> Pairs{};
};

// Every kind marked to be left out when empty; a nested record is never left out.
struct Sparse {
    std::string Text{};
    bool Flag = false;
    Strings List{};
    std::optional<Strings> MaybeList{};
    StringMap Map{};
    std::optional<StringMap> MaybeMap{};
};
struct WithRecord {
    Pair Inner{};
};

struct One {
    std::string S{};
};

} // namespace

template <>
struct json::Schema<Pair> {
    static constexpr auto fields =
        std::tuple{json::field("A", &Pair::A), json::field("B", &Pair::B)};
};

template <>
struct json::Schema<Kinds> {
    static constexpr auto fields = std::tuple{
        json::field("Text", &Kinds::Text),   json::field("Flag", &Kinds::Flag),
        json::field("List", &Kinds::List),   json::field("MaybeList", &Kinds::MaybeList),
        json::field("Map", &Kinds::Map),     json::field("MaybeMap", &Kinds::MaybeMap),
        json::field("Inner", &Kinds::Inner), json::field("Records", &Kinds::Records),
        json::field("Grid", &Kinds::Grid),   json::field("Bits", &Kinds::Bits),
        json::field("Pairs", &Kinds::Pairs),
    };
};

template <>
struct json::Schema<Sparse> {
    static constexpr auto w = json::Omit::WhenEmpty;
    static constexpr auto fields = std::tuple{
        json::field("Text", &Sparse::Text, w), json::field("Flag", &Sparse::Flag, w),
        json::field("List", &Sparse::List, w), json::field("MaybeList", &Sparse::MaybeList, w),
        json::field("Map", &Sparse::Map, w),   json::field("MaybeMap", &Sparse::MaybeMap, w),
    };
};

template <>
struct json::Schema<WithRecord> {
    static constexpr auto fields =
        std::tuple{json::field("Inner", &WithRecord::Inner, json::Omit::WhenEmpty)};
};

template <>
struct json::Schema<One> {
    static constexpr auto fields = std::tuple{json::field("S", &One::S)};
};

namespace {

const std::string fffd = "\xEF\xBF\xBD";

// The JSON text of one string value, quotes included.
std::string literalOf(std::string_view text) {
    const std::string doc = json::encode(One{std::string(text)});
    return doc.substr(5, doc.size() - 6); // {"S":…}
}

TEST(JsonWrite, StringEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        // HTML-safe.
        {"<>&", R"("\u003c\u003e\u0026")"},
        {"</script><!--&amp;", R"("\u003c/script\u003e\u003c!--\u0026amp;")"},
        // The line and paragraph separators, and their neighbours that stay as they are.
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
        {"a\xE2\x80\xA8z", R"("a\u2028z")"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
        // Quotation mark and backslash; the slash is not escaped.
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"C:\\Program Files\\x", R"("C:\\Program Files\\x")"},
        {"a/b", R"("a/b")"},
        // Control characters: short forms where they exist, else \u00xx in lower case.
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x0B\x1B\x1F", R"("\u0001\u000b\u001b\u001f")"},
        {"\x7F", "\"\x7F\""},
        // Other non-ASCII characters as their UTF-8 bytes.
        {"Thông điệp không hợp lệ.", "\"Thông điệp không hợp lệ.\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {fffd, "\"" + fffd + "\""},
        // Invalid UTF-8: each bad byte as the character U+FFFD.
        {"\xFF", "\"" + fffd + "\""},
        {"a\x80z", "\"a" + fffd + "z\""},
        {"\xC3", "\"" + fffd + "\""},
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
        {"\xE2\x80", "\"" + fffd + fffd + "\""}, // a U+2028 cut short
        {"\xF0\x9F\x98<", "\"" + fffd + fffd + fffd + "\\u003c\""},
    };
    for (const auto& c : cases) EXPECT_EQ(literalOf(c.in), c.out) << c.in;
}

TEST(JsonWrite, KeysAreEscapedLikeValues) {
    const StringMap m{{"<a>", "1"}, {"\xFF", "2"}, {"\n", "3"}};
    EXPECT_EQ(json::encode(m), "{\"\\n\":\"3\",\"\\u003ca\\u003e\":\"1\",\"" + fffd + "\":\"2\"}");
}

TEST(JsonWrite, ConfigFileLayout) {
    const Config c{"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                   "Default",
                   "abcdefghijklmnopabcdefghijklmnop",
                   {"11:59:59", "23:59:59"},
                   "",
                   false};
    EXPECT_EQ(
        configText(c),
        "{\n"
        "  \"Browser\": \"C:\\\\Program Files\\\\Google\\\\Chrome\\\\Application\\\\chrome.exe\",\n"
        "  \"Profile\": \"Default\",\n"
        "  \"ExtensionID\": \"abcdefghijklmnopabcdefghijklmnop\",\n"
        "  \"Times\": [\n"
        "    \"11:59:59\",\n"
        "    \"23:59:59\"\n"
        "  ],\n"
        "  \"Token\": \"\",\n"
        "  \"Enabled\": false\n"
        "}");
    EXPECT_EQ(json::encode(c),
              R"({"Browser":"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",)"
              R"("Profile":"Default","ExtensionID":"abcdefghijklmnopabcdefghijklmnop",)"
              R"("Times":["11:59:59","23:59:59"],"Token":"","Enabled":false})");
    EXPECT_EQ(configText(Config{}), "{\n"
                                    "  \"Browser\": \"\",\n"
                                    "  \"Profile\": \"\",\n"
                                    "  \"ExtensionID\": \"\",\n"
                                    "  \"Times\": [],\n"
                                    "  \"Token\": \"\",\n"
                                    "  \"Enabled\": false\n"
                                    "}");
}

TEST(JsonWrite, EmptyAndAbsentListsAndMaps) {
    Kinds k{};
    EXPECT_EQ(json::encode(k), R"({"Text":"","Flag":false,"List":[],"MaybeList":null,"Map":{},)"
                               R"("MaybeMap":null,"Inner":{"A":"","B":""},"Records":{},"Grid":[],)"
                               R"("Bits":[],"Pairs":[]})");
    EXPECT_EQ(json::encode(k, json::Layout::Indented), "{\n"
                                                       "  \"Text\": \"\",\n"
                                                       "  \"Flag\": false,\n"
                                                       "  \"List\": [],\n"
                                                       "  \"MaybeList\": null,\n"
                                                       "  \"Map\": {},\n"
                                                       "  \"MaybeMap\": null,\n"
                                                       "  \"Inner\": {\n"
                                                       "    \"A\": \"\",\n"
                                                       "    \"B\": \"\"\n"
                                                       "  },\n"
                                                       "  \"Records\": {},\n"
                                                       "  \"Grid\": [],\n"
                                                       "  \"Bits\": [],\n"
                                                       "  \"Pairs\": []\n"
                                                       "}");
    k.MaybeList = Strings{};
    k.MaybeMap = StringMap{};
    const std::string present = json::encode(k);
    EXPECT_NE(present.find(R"("MaybeList":[],)"), std::string::npos) << present;
    EXPECT_NE(present.find(R"("MaybeMap":{},)"), std::string::npos) << present;
}

TEST(JsonWrite, NestedValuesInBothLayouts) {
    Kinds k{};
    k.Text = "t";
    k.Flag = true;
    k.List = {"a", "b"};
    k.MaybeList = Strings{"c"};
    k.Map = {{"b", "2"}, {"a", "1"}, {"\xC3\xA4", "4"}, {"B", "3"}}; // ascending byte order
    k.MaybeMap = StringMap{{"k", "v"}};
    k.Inner = {"x", "y"};
    k.Records = {{"x", {"1", "2"}}};
    k.Grid = {{}, {"a"}};
    k.Bits = {true, false};
    k.Pairs = {{"p", ""}};
    EXPECT_EQ(json::encode(k),
              R"({"Text":"t","Flag":true,"List":["a","b"],"MaybeList":["c"],)"
              R"("Map":{"B":"3","a":"1","b":"2","ä":"4"},"MaybeMap":{"k":"v"},)"
              R"("Inner":{"A":"x","B":"y"},"Records":{"x":{"A":"1","B":"2"}},"Grid":[[],["a"]],)"
              R"("Bits":[true,false],"Pairs":[{"A":"p","B":""}]})");
    EXPECT_EQ(json::encode(k, json::Layout::Indented), R"({
  "Text": "t",
  "Flag": true,
  "List": [
    "a",
    "b"
  ],
  "MaybeList": [
    "c"
  ],
  "Map": {
    "B": "3",
    "a": "1",
    "b": "2",
    "ä": "4"
  },
  "MaybeMap": {
    "k": "v"
  },
  "Inner": {
    "A": "x",
    "B": "y"
  },
  "Records": {
    "x": {
      "A": "1",
      "B": "2"
    }
  },
  "Grid": [
    [],
    [
      "a"
    ]
  ],
  "Bits": [
    true,
    false
  ],
  "Pairs": [
    {
      "A": "p",
      "B": ""
    }
  ]
})");
}

TEST(JsonWrite, OmitWhenEmpty) {
    struct Case {
        Sparse in;
        std::string compact;
    };
    const Case cases[] = {
        {{}, "{}"},
        {{.MaybeList = Strings{}, .MaybeMap = StringMap{}}, "{}"}, // present but empty
        {{.Flag = true}, R"({"Flag":true})"},
        {{.Text = " "}, R"({"Text":" "})"},
        {{.List = {""}}, R"({"List":[""]})"},
        {{.MaybeList = Strings{""}}, R"({"MaybeList":[""]})"},
        {{.Map = {{"", ""}}}, R"({"Map":{"":""}})"},
        {{.MaybeMap = StringMap{{"k", ""}}}, R"({"MaybeMap":{"k":""}})"},
        {{.Text = "t", .MaybeMap = StringMap{{"k", "v"}}}, R"({"Text":"t","MaybeMap":{"k":"v"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::encode(c.in), c.compact);
    EXPECT_EQ(json::encode(Sparse{}, json::Layout::Indented), "{}");
    EXPECT_EQ(json::encode(Sparse{.Flag = true}, json::Layout::Indented), "{\n  \"Flag\": true\n}");
    EXPECT_EQ(json::encode(WithRecord{}), R"({"Inner":{"A":"","B":""}})");
}

TEST(JsonWrite, ListsAndMapsAtTheTop) {
    EXPECT_EQ(json::encode(Strings{}), "[]");
    EXPECT_EQ(json::encode(Strings{}, json::Layout::Indented), "[]");
    EXPECT_EQ(json::encode(Strings{"a", "b"}), R"(["a","b"])");
    EXPECT_EQ(json::encode(Strings{"a", "b"}, json::Layout::Indented), "[\n  \"a\",\n  \"b\"\n]");
    EXPECT_EQ(json::encode(StringMap{}, json::Layout::Indented), "{}");
    EXPECT_EQ(json::encode(std::optional<Strings>{}), "null");
}

} // namespace
