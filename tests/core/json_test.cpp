// Reading: tables of documents and what they decode to, and a round trip through the writer.

#include "core/extension_records.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace {

using namespace kelvora;
using Strings = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

// The defaulted comparison is needed by Sample, whose own defaulted comparison would be deleted if
// the type of Inner could not be compared.
struct Pair {
    std::string A{};
    std::string B{};
    bool operator==(const Pair&) const = default;
};

// One field of every supported kind.
struct Sample {
    std::string Name{};
    bool Enabled = false;
    Strings Tags{};
    // The optional keeps two states apart that a plain list cannot: null in the document leaves it
    // without a value, while [] gives it an empty list. MaybeLabels does the same for maps.
    std::optional<Strings> Maybe{};
    StringMap Labels{};
    std::optional<StringMap> MaybeLabels{};
    Pair Inner{};
    std::string Token{};    // has a k, for the Kelvin sign
    std::string Settings{}; // has an s, for the long s
    bool operator==(const Sample&) const = default;
};

// Two fields whose keys differ only in letter case.
struct Twins {
    // Bound to the key "Name" in the schema below, while Lower is bound to "name". The members
    // carry different names so that a test can tell which of the two keys a value landed on.
    std::string Upper{};
    std::string Lower{};
    bool operator==(const Twins&) const = default;
};

} // namespace

// The specializations stand between two unnamed namespaces because an explicit specialization has
// to be declared in a namespace that encloses the primary template, which an unnamed one here does
// not.
template <>
struct json::Schema<Pair> {
    static constexpr auto fields =
        std::tuple{json::field("A", &Pair::A), json::field("B", &Pair::B)};
};

template <>
struct json::Schema<Sample> {
    // The spelling given here is also the one that error messages show: a document that writes
    // "TAGS" is reported as "Tags". A field added to Sample needs an entry here, or the decoder
    // skips its key as unknown, and filled() should then set it too.
    static constexpr auto fields = std::tuple{
        json::field("Name", &Sample::Name),
        json::field("Enabled", &Sample::Enabled),
        json::field("Tags", &Sample::Tags),
        json::field("Maybe", &Sample::Maybe),
        json::field("Labels", &Sample::Labels),
        json::field("MaybeLabels", &Sample::MaybeLabels),
        json::field("Inner", &Sample::Inner),
        json::field("Token", &Sample::Token),
        json::field("Settings", &Sample::Settings),
    };
};

template <>
struct json::Schema<Twins> {
    // The order matters. When a key matches neither spelling exactly, as "NAME" does, the first
    // entry that folds equal takes the value, so swapping these two would send it to Lower instead
    // of Upper.
    static constexpr auto fields =
        std::tuple{json::field("Name", &Twins::Upper), json::field("name", &Twins::Lower)};
};

namespace {

// U+FFFD in UTF-8, the replacement character that the tests expect for an invalid byte and for a
// surrogate without its partner.
const std::string fffd = "\xEF\xBF\xBD";

// A record with every field set, to see what a document leaves alone.
Sample filled() {
    // No field holds its default value (Enabled is true, both optionals are engaged), so a field
    // that was reset can be told from one that was left alone. Tests that expect an untouched
    // record compare against a fresh call of this.
    return Sample{"old",         true,  {"t"}, Strings{"m"}, {{"k", "v"}}, StringMap{{"mk", "mv"}},
                  {"in", "1.0"}, "tok", "set"};
}

// The preference records compare nothing themselves: every member they hold, by extension id.
using Entry = std::tuple<std::string, std::string, std::string>; // path, manifest name, version
using Entries = std::map<std::string, Entry>;

// Flattens each record into a tuple, which does have a comparison, so that whole maps can be
// checked with one EXPECT_EQ. An entry whose members are empty still appears under its id, which
// lets a test tell an empty entry from a missing one.
Entries entries(const ProfilePreferences& preferences) {
    Entries out;
    for (const auto& [id, s] : preferences.Extensions.Settings)
        out[id] = {s.Path, s.Manifest.Name, s.Manifest.Version};
    return out;
}

// Reserves the whole size first, since some documents built here reach 20 MB. With n at 0 the
// result is an empty string, which the run length tests use as their shortest run.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Decodes and expects success; the record starts empty.
template <class T>
T decoded(std::string_view doc) {
    // The check is an EXPECT because the ASSERT macros return without a value and so cannot be
    // used in a function that returns one. After a failure the test goes on with whatever the
    // record holds.
    T out{};
    const Status s = json::decode(doc, out);
    EXPECT_TRUE(s.has_value()) << doc << "\n" << (s ? "" : s.error().text);
    return out;
}

// Gives success a text of its own, so that a test can compare outcomes with one EXPECT_EQ. The
// record is passed by reference because an error does not mean it is unchanged: a wrong kind is
// reported while the other members are still filled in.
template <class T>
std::string errorOf(std::string_view doc, T& out) {
    const Status s = json::decode(doc, out);
    return s ? std::string("(no error)") : s.error().text;
}

// ---------------------------------------------------------------------------------------
// Keys

TEST(JsonRead, KeysMatchExactlyThenIgnoringCase) {
    // The three expected texts are the fields a key could land on. A row with three empty texts
    // says that the key matches nothing and that its member is skipped without an error.
    struct Case {
        std::string doc;
        std::string name, token, settings;
    };
    // Some literals are cut in two because a hex escape takes every hex digit that follows: "\xAA"
    // directly before "EN" would read the E as part of the escape. The adjacent pieces are joined
    // again by the compiler.
    const Case cases[] = {
        {R"({"Name":"a"})", "a", "", ""},
        {R"({"name":"a"})", "a", "", ""},
        {R"({"NAME":"a"})", "a", "", ""},
        {R"({"nAmE":"a"})", "a", "", ""},
        {R"({"\u004eame":"a"})", "a", "", ""},      // the decoded key is compared
        {R"({"\u006e\u0061me":"a"})", "a", "", ""}, // and then folded
        {R"({"To\u212Aen":"k"})", "", "k", ""},     // KELVIN SIGN folds onto k
        {"{\"TO\xE2\x84\xAA"
         "EN\":\"k\"}",
         "", "k", ""},
        {R"({"\u017Fettings":"s"})", "", "", "s"}, // LONG S folds onto s
        {"{\"SETTING\xC5\xBF\":\"s\"}", "", "", "s"},
        {"{\"\xC5\xBF"
         "e\xC5\xBF"
         "tings\":\"s\"}",
         "", "", ""}, // one s too many
        // No other character folds onto ASCII, and nothing is ignored.
        {R"({"Name_":"x"})", "", "", ""},
        {R"({"Na-me":"x"})", "", "", ""},
        {R"({"Na_me":"x"})", "", "", ""},
        {R"({"Nam":"x"})", "", "", ""},
        {R"({"Namee":"x"})", "", "", ""},
        {R"({" Name":"x"})", "", "", ""},
        {R"({"\uFF2Eame":"x"})", "", "", ""},    // FULLWIDTH N
        {R"({"\u212Aame":"x"})", "", "", ""},    // a Kelvin sign is a k, not an n
        {R"({"\u017Fame":"x"})", "", "", ""},    // a long s is an s
        {R"({"To\u0138en":"x"})", "", "", ""},   // KRA is no k
        {R"({"Toke\u0274":"x"})", "", "", ""},   // SMALL CAPITAL N is no n
        {"{\"Nam\xC3\xA9\":\"x\"}", "", "", ""}, // e with acute
        {"{\"Nam\xFF\":\"x\"}", "", "", ""},     // an invalid byte
        {R"({"":"x"})", "", "", ""},
    };
    // The three fields are checked for each row, so a value that lands on the wrong field fails
    // the test as well as one that is lost. decoded() adds the check that an unmatched key is no
    // error.
    for (const auto& c : cases) {
        const auto s = decoded<Sample>(c.doc);
        EXPECT_EQ(s.Name, c.name) << c.doc;
        EXPECT_EQ(s.Token, c.token) << c.doc;
        EXPECT_EQ(s.Settings, c.settings) << c.doc;
    }
}

TEST(JsonRead, HyphensAndUnderscoresAreNotIgnored) {
    // Enabled starts as false and the document says true, so a false result means that the key did
    // not match. The second loop is the control: the same value under a key that differs only in
    // case does arrive.
    for (const char* doc : {R"({"enabled_":true})", R"({"en-abled":true})", R"({"en_abled":true})",
                            R"({"_enabled":true})", R"({"enabled ":true})"})
        EXPECT_FALSE(decoded<Sample>(doc).Enabled) << doc;
    for (const char* doc : {R"({"enabled":true})", R"({"ENABLED":true})", R"({"Enabled":true})"})
        EXPECT_TRUE(decoded<Sample>(doc).Enabled) << doc;
}

TEST(JsonRead, AnExactMatchBeatsAnEarlierCaseInsensitiveOne) {
    struct Case {
        std::string doc;
        Twins want;
    };
    // In the second row an exact match has to be looked for among all the fields before folding is
    // tried. A single pass that took the first key equal under folding would stop at "Name" and
    // give {"a", ""}.
    const Case cases[] = {
        {R"({"Name":"a"})", {"a", ""}},
        {R"({"name":"a"})", {"", "a"}}, // "Name" comes first and folds equal, but "name" is exact
        {R"({"NAME":"a"})", {"a", ""}}, // no exact match: the first field in declared order
        {R"({"nAME":"a"})", {"a", ""}},
        {R"({"name":"b","Name":"a"})", {"a", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded<Twins>(c.doc), c.want) << c.doc;
}

// ---------------------------------------------------------------------------------------
// Repeated keys, unknown members, null

TEST(JsonRead, TheLastOfRepeatedKeysCountsAndReplacesWhole) {
    struct Case {
        std::string doc;
        Sample want;
    };
    // A repeated key starts over and does not merge. For Inner, the first value sets A to "n" and
    // B to "v"; the second names only B, and the result is {"", "w"}, with A empty again. Repeats
    // are recognised after folding, so "NAME" following "Name" replaces it. An empty object leaves
    // MaybeLabels engaged and empty, which differs from absent.
    const Case cases[] = {
        {R"({"Name":"a","Name":"b"})", {.Name = "b"}},
        {R"({"name":"a","Name":"b"})", {.Name = "b"}},
        {R"({"Name":"b","NAME":"a"})", {.Name = "a"}},
        {R"({"Enabled":true,"enabled":false})", {}},
        {R"({"Tags":["a","b"],"Tags":["c"]})", {.Tags = {"c"}}},
        {R"({"Tags":["a","b"],"Tags":[]})", {}},
        {R"({"Maybe":["a"],"Maybe":null})", {}},
        {R"({"Maybe":null,"Maybe":["a"]})", {.Maybe = Strings{"a"}}},
        {R"({"Labels":{"a":"1"},"Labels":{"b":"2"}})", {.Labels = {{"b", "2"}}}},
        {R"({"Labels":{"a":"1","a":"2"}})", {.Labels = {{"a", "2"}}}},
        {R"({"MaybeLabels":{"a":"1"},"MaybeLabels":{}})", {.MaybeLabels = StringMap{}}},
        {R"({"Inner":{"A":"n","B":"v"},"Inner":{"B":"w"}})", {.Inner = {"", "w"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded<Sample>(c.doc), c.want) << c.doc;

    // In a map of records, a repeated entry is a fresh record too.
    const auto p = decoded<ProfilePreferences>(
        R"({"extensions":{"settings":{"x":{"path":"p","manifest":{"name":"n"}},"x":{"path":"q"}}}})");
    // The manifest name "n" from the first "x" must be gone: if the second entry were decoded over
    // the first, the tuple would be {"q", "n", ""}.
    EXPECT_EQ(entries(p), (Entries{{"x", {"q", "", ""}}}));
}

TEST(JsonRead, UnknownMembersAreSkippedWhateverTheirValue) {
    // The object with "Name", "Tags" and "Enabled" holds keys of Sample with wrong kinds. It would
    // change the record or raise an error if the keys inside a skipped value were matched against
    // the fields of the outer record.
    const char* values[] = {
        "null",
        "true",
        "false",
        "0",
        "-1.5e+3",
        R"("")",
        R"("a\"b\\c\u00e9\n")",
        "\"\xFF\xFE\"",
        "[]",
        "{}",
        R"([1,"a",[{}],{"x":[null]}])",
        R"({"Name":"not this one","Tags":[1],"Enabled":"no"})",
        " [ 1 , { \"a\" : 2 } ] ",
    };
    for (const char* v : values) {
        // Token follows the skipped value, so it is filled only when the reader has stopped
        // exactly at the end of that value. Stopping early or late would give a syntax error or
        // lose it.
        const std::string doc = std::string(R"({"Name":"a","Other":)") + v + R"(,"Token":"t"})";
        Sample s{};
        EXPECT_EQ(errorOf(doc, s), "(no error)");
        EXPECT_EQ(s, (Sample{.Name = "a", .Token = "t"})) << doc;
    }
}

TEST(JsonRead, NullLeavesTextBooleansAndRecordsAndMakesListsAndMapsAbsent) {
    // Starting from a full record makes both halves of the rule visible: what null leaves alone
    // keeps its old value, and what it makes absent loses it.
    Sample s = filled();
    ASSERT_TRUE(json::decode(R"({"Name":null,"Enabled":null,"Tags":null,"Maybe":null,)"
                             R"("Labels":null,"MaybeLabels":null,"Inner":null})",
                             s));
    // Name, Enabled and Inner stay as filled() set them. The two plain containers become empty and
    // the two optionals lose their value, so the same null has a different effect by the type of
    // the field.
    Sample want = filled();
    want.Tags.clear();
    want.Maybe.reset();
    want.Labels.clear();
    want.MaybeLabels.reset();
    EXPECT_EQ(s, want);

    // Inside a list or map, a null keeps the element's empty value and its place.
    const auto n = decoded<Sample>(R"({"Tags":["a",null,"b"],"Labels":{"k":null}})");
    // Dropping the null would shift "b" from index 2 to index 1. An element is new when its null
    // is read, so there is no older value to keep and it stays empty.
    EXPECT_EQ(n.Tags, (Strings{"a", "", "b"}));
    EXPECT_EQ(n.Labels, (StringMap{{"k", ""}}));
    const auto p = decoded<ProfilePreferences>(R"({"extensions":{"settings":{"id":null}}})");
    EXPECT_EQ(entries(p), (Entries{{"id", {"", "", ""}}}));

    // A null document changes nothing.
    s = filled();
    // At the top the rule for records applies: null is accepted as a document and the record keeps
    // its members.
    for (const char* doc : {"null", " null\n"}) {
        EXPECT_EQ(errorOf(doc, s), "(no error)");
        EXPECT_EQ(s, filled());
    }
}

TEST(JsonRead, TheTopRecordKeepsWhatTheDocumentDoesNotName) {
    Sample s = filled();
    ASSERT_TRUE(json::decode(R"({"Name":"new","Inner":{"A":"x"}})", s));
    Sample want = filled();
    want.Name = "new";
    // B was "1.0" and becomes empty because the document gives only A. Keeping unnamed members
    // applies to the top record alone.
    want.Inner = {"x", ""}; // a nested record is replaced whole
    EXPECT_EQ(s, want);
    // An empty object names no member, so the result of the previous call has to survive it
    // unchanged.
    ASSERT_TRUE(json::decode("{}", s));
    EXPECT_EQ(s, want);
}

// ---------------------------------------------------------------------------------------
// Wrong kinds

TEST(JsonRead, AWrongKindIsAnErrorButTheRestIsFilled) {
    struct Case {
        std::string doc;
        Sample want; // starting from filled()
        std::string error;
    };
    Sample base = filled();
    // Builds the record expected for a row: the filled one, with Token set to "T" because each
    // document carries that member, plus the row's own change. An empty change therefore says that
    // the member of the wrong kind kept its old value.
    const auto with = [&](auto change) {
        Sample s = base;
        s.Token = "T";
        change(s);
        return s;
    };
    // A good member after the bad one shows that decoding goes on past a wrong kind. It also
    // closes the object, which is why most of the documents below stop before their last brace.
    const std::string tail = R"(,"Token":"T"})";
    // How much is kept depends on where the wrong kind sits. With "Tags":"a" the list itself is
    // wrong, so the old {"t"} stays. With ["a",1,"b",[]] the list is right and replaces the old
    // one, and each bad element keeps its place as an empty text, giving {"a", "", "b", ""}. Two
    // elements are wrong there, but the error names the first, at index 1.
    const Case cases[] = {
        {R"({"Name":1)" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Name” sai kiểu, cần một chuỗi."},
        {R"({"Name":true)" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Name” sai kiểu, cần một chuỗi."},
        {R"({"Name":["a"])" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Name” sai kiểu, cần một chuỗi."},
        {R"({"Enabled":"false")" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Enabled” sai kiểu, cần true hoặc false."},
        {R"({"Enabled":0)" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Enabled” sai kiểu, cần true hoặc false."},
        {R"({"Tags":"a")" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Tags” sai kiểu, cần một mảng."},
        {R"({"Tags":{})" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Tags” sai kiểu, cần một mảng."},
        {R"({"Maybe":"a")" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Maybe” sai kiểu, cần một mảng."},
        {R"({"Tags":["a",1,"b",[]])" + tail, with([](Sample& s) {
             s.Tags = {"a", "", "b", ""};
         }),
         "JSON: giá trị của “Tags[1]” sai kiểu, cần một chuỗi."},
        {R"({"Labels":[])" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Labels” sai kiểu, cần một đối tượng."},
        {R"({"MaybeLabels":"x")" + tail, with([](Sample&) {}),
         "JSON: giá trị của “MaybeLabels” sai kiểu, cần một đối tượng."},
        {R"({"Labels":{"a":"1","b":false})" + tail, with([](Sample& s) {
             s.Labels = {{"a", "1"}, {"b", ""}};
         }),
         "JSON: giá trị của “Labels.b” sai kiểu, cần một chuỗi."},
        {R"({"Inner":"x")" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Inner” sai kiểu, cần một đối tượng."},
        {R"({"Inner":{"A":[],"B":"2"})" + tail, with([](Sample& s) {
             // A was "in" before. It is empty now, not kept, because the nested record was begun
             // anew once its value proved to be an object.
             s.Inner = {"", "2"};
         }),
         "JSON: giá trị của “Inner.A” sai kiểu, cần một chuỗi."},
        // The first wrong kind is the one reported.
        {R"({"Enabled":"x","Name":1,"Tags":"y")" + tail, with([](Sample&) {}),
         "JSON: giá trị của “Enabled” sai kiểu, cần true hoặc false."},
        // A wrong kind after the good members, and a case-folded key.
        {R"({"Token":"T","name":"new","TAGS":[true]})", with([](Sample& s) {
             s.Name = "new";
             s.Tags = {""};
         }),
         "JSON: giá trị của “Tags[0]” sai kiểu, cần một chuỗi."},
    };
    // The error and the record are checked together, since this kind of failure returns both a
    // message and a partly updated record.
    for (const auto& c : cases) {
        Sample s = base;
        EXPECT_EQ(errorOf(c.doc, s), c.error) << c.doc;
        EXPECT_EQ(s, c.want) << c.doc;
    }
}

TEST(JsonRead, AWrongKindDeepInsideNamesThePath) {
    // The path is spelled with the record's own keys, as the browsers write them.
    ProfilePreferences p{};
    // The path joins field keys and map keys with dots; "abc" is the extension's id, taken from
    // the document. An index into a list would follow in brackets.
    EXPECT_EQ(errorOf(R"({"extensions":{"settings":{"abc":{"path":5,"manifest":{"name":"K"}},)"
                      R"("def":{"path":"d"}}}})",
                      p),
              "JSON: giá trị của “extensions.settings.abc.path” sai kiểu, cần một chuỗi.");
    // The manifest of the same entry and the whole next entry come after the bad path, and both
    // are still read.
    EXPECT_EQ(entries(p), (Entries{{"abc", {"", "K", ""}}, {"def", {"d", "", ""}}}));

    // Reset before each document, because a wrong kind leaves the members it could decode and the
    // top record keeps what a later document does not name.
    p = {};
    EXPECT_EQ(errorOf(R"({"extensions":{"settings":{"abc":{"manifest":{"version":1.5}}}}})", p),
              "JSON: giá trị của “extensions.settings.abc.manifest.version” sai kiểu, cần một "
              "chuỗi.");
    p = {};
    EXPECT_EQ(errorOf(R"({"extensions":{"settings":[]}})", p),
              "JSON: giá trị của “extensions.settings” sai kiểu, cần một đối tượng.");
    p = {};
    EXPECT_EQ(errorOf(R"({"Extensions":{"Settings":[]}})", p),
              "JSON: giá trị của “extensions.settings” sai kiểu, cần một đối tượng.");
}

TEST(JsonRead, ADocumentOfAnotherKindThanTheRecordIsAnError) {
    // These documents are valid JSON, so the message is the one for a wrong kind, without a path
    // since no member is involved. Nothing in them can be assigned, not even from the object
    // inside "[{}]", and the record stays as it was.
    for (const char* doc : {"[]", "[{}]", R"("Name")", "1", "true", "false"}) {
        Sample s = filled();
        EXPECT_EQ(errorOf(doc, s), "JSON: tài liệu sai kiểu, cần một đối tượng.") << doc;
        EXPECT_EQ(s, filled()) << doc;
    }
}

TEST(JsonRead, ListsAndMapsCanBeTheDocument) {
    EXPECT_EQ(decoded<Strings>(R"(["a","b"])"), (Strings{"a", "b"}));
    EXPECT_EQ(decoded<StringMap>(R"({"b":"2","a":"1"})"), (StringMap{{"a", "1"}, {"b", "2"}}));
    Strings l;
    // With a list at the top there is no field name before the index, so the path is "[1]" alone.
    // The element of the wrong kind still takes its place in the list.
    EXPECT_EQ(errorOf(R"(["a",2])", l), "JSON: giá trị của “[1]” sai kiểu, cần một chuỗi.");
    EXPECT_EQ(l, (Strings{"a", ""}));
    EXPECT_EQ(errorOf(R"({"a":1})", l), "JSON: tài liệu sai kiểu, cần một mảng.");
}

// ---------------------------------------------------------------------------------------
// Syntax

TEST(JsonRead, ASyntaxErrorLeavesTheRecordUntouched) {
    // Most of these begin with good members that differ from filled(), so a decoder that wrote to
    // the record before it had seen the whole document would be caught. The error comes late on
    // purpose: at the end, after the closing brace, or inside a later value.
    const std::string docs[] = {
        R"({"Name":"new","Tags":["x"],"Enabled":false,)",
        R"({"Name":"new","Tags":["x"],"Enabled":false)",
        R"({"Name":"new","Tags":["x")",
        R"({"Name":"new","Inner":{"A":"x"})",
        R"({"Name":"new"} x)",
        R"({"Name":1,"Enabled":tru})", // a wrong kind first: the syntax error still wins
        R"({"Name":"new","Other":[1,2})",
        R"({"Name":"new","Labels":{"a":"b",}})",
    };
    for (const auto& doc : docs) {
        Sample s = filled();
        // This is the opposite of a wrong kind, which fills what it can. A caller may keep using
        // the record after a syntax error, since it holds what it held before the call.
        EXPECT_FALSE(json::decode(doc, s).has_value()) << doc;
        EXPECT_EQ(s, filled()) << doc;
    }
}

TEST(JsonRead, SyntaxErrorsSayWhatAndWhere) {
    struct Case {
        std::string doc;
        std::string error;
    };
    // Bytes are counted from 1. In {"Name" "a"} the brace is byte 1, the key with its quotes bytes
    // 2 to 7 and the space byte 8, so the unexpected quote is byte 9. For a malformed number the
    // position is where a digit was needed: in {"X":1.} the point is byte 7 and the error names
    // the brace at byte 8. In 01 the zero is already a complete number, so the 1 is an unexpected
    // character instead.
    const Case cases[] = {
        {"", "JSON không hợp lệ: tài liệu rỗng."},
        {" \t\r\n", "JSON không hợp lệ: tài liệu rỗng."},
        {"\xEF\xBB\xBF{}",
         "JSON không hợp lệ: tài liệu bắt đầu bằng dấu BOM; cần UTF-8 không có BOM."},
        {"{", "JSON không hợp lệ: dữ liệu kết thúc giữa chừng."},
        {R"({"Name":"abc)", "JSON không hợp lệ: dữ liệu kết thúc giữa chừng."},
        {R"({"Name" "a"})", "JSON không hợp lệ: ký tự không mong đợi ở byte 9."},
        {"{} {}", "JSON không hợp lệ: còn dữ liệu thừa sau giá trị, ở byte 4."},
        {"{\"Name\":\"a\x01\"}", "JSON không hợp lệ: ký tự điều khiển trong chuỗi ở byte 11."},
        {R"({"Name":"\q"})", "JSON không hợp lệ: chuỗi thoát sai ở byte 10."},
        {R"({"X":01})", "JSON không hợp lệ: ký tự không mong đợi ở byte 7."},
        {R"({"X":1.})", "JSON không hợp lệ: số sai dạng ở byte 8."},
        {R"({"X":-})", "JSON không hợp lệ: số sai dạng ở byte 7."},
    };
    for (const auto& c : cases) {
        Sample s{};
        EXPECT_EQ(errorOf(c.doc, s), c.error) << c.doc;
    }
}

TEST(JsonRead, OnlyWhiteSpaceMayFollowTheValue) {
    // JSON has four white space characters: space, tab, line feed and carriage return. They may
    // stand before the value as well as after it.
    const char* good[] = {"{}", " {} ", "\t\r\n{}\t\r\n", "{}\n", "null", " null "};
    for (const char* doc : good) {
        Sample s{};
        EXPECT_EQ(errorOf(doc, s), "(no error)") << doc;
    }
    // Form feed, vertical tab, the no-break space (C2 A0) and a BOM are not white space in JSON,
    // though other definitions accept some of them. The row with a zero byte passes its length,
    // because a string built from a plain literal would end at that byte and leave a valid "{}".
    const std::string bad[] = {
        "{}{}",
        "{} {}",
        "{}}",
        "{},",
        "{}x",
        "{}\f",
        "{}\v",
        std::string("{}\0", 3),
        "null null",
        "{} null",
        "{}[]",
        "{} \"a\"",
        "{} 1",
        "{} // note",
        "{}\xC2\xA0",
        "{}\xEF\xBB\xBF",
        "\f{}",
        "\xC2\xA0{}",
        "{\"Name\":\"a\"}{\"Name\":\"b\"}",
    };
    for (const auto& doc : bad) {
        Sample s{};
        EXPECT_FALSE(json::decode(doc, s).has_value()) << doc;
        // The last document sets Name in a complete first object before the extra one begins, so
        // this also shows that the extra data is found before the record is changed.
        EXPECT_EQ(s, Sample{}) << doc;
    }
    // Two values of kinds other than the record's, too.
    for (const char* doc : {"[] []", "\"a\" \"b\"", "1 2", "true false"}) {
        Strings l;
        EXPECT_FALSE(json::decode(doc, l).has_value()) << doc;
    }
}

TEST(JsonRead, GrammarOfObjectsAndArrays) {
    // The last row nests arrays and objects under keys that Sample does not have, so the skipped
    // values get the same variety of shapes as the decoded ones.
    const char* good[] = {
        R"({})",
        R"({ })",
        R"({"Tags":[]})",
        R"({"Tags":[ ]})",
        R"( { "Tags" : [ "a" , "b" ] , "Name" : "n" } )",
        R"({"X":{"a":{"b":[[],[{}]]}},"Y":[[[]]]})",
    };
    for (const char* doc : good) {
        Sample s{};
        EXPECT_EQ(errorOf(doc, s), "(no error)") << doc;
    }
    // Many mistakes appear twice, once under Name or Tags, which are decoded, and once under X,
    // which is skipped: a trailing comma, for example, is wrong in "Tags":["a",] and in
    // "X":{"a":1,}. A value that nobody reads must be held to the same grammar.
    const char* bad[] = {
        R"({,})",
        R"({"Name":"a",})",
        R"({"Name"})",
        R"({"Name":})",
        R"({"Name" "a"})",
        R"({Name:"a"})",
        R"({'Name':'a'})",
        R"({"Name":"a" "Token":"b"})",
        R"({"Name":"a";})",
        R"({"Tags":[,]})",
        R"({"Tags":["a",]})",
        R"({"Tags":["a" "b"]})",
        R"({"Tags":["a"})",
        R"({"Tags":"a"]})",
        R"({"X":{"a"}})",
        R"({"X":{"a":}})",
        R"({"X":{1:2}})",
        R"({"X":[1,,2]})",
        R"({"X":[1}})",
        R"({"X":{"a":1]})",
        R"({"X":{"a":1,}})",
        R"({"X":[1 2]})",
        R"({"X":{"a" 1}})",
        R"({"X":})",
        R"({"X":[)",
        R"({"X":{)",
        R"({"X":{"a")",
        "[",
        "]",
        "}",
        "{\"X\":[] /* c */}",
    };
    for (const char* doc : bad) {
        Sample s{};
        EXPECT_FALSE(json::decode(doc, s).has_value()) << doc;
    }
}

// Each form in three places: skipped, as a wrong kind for a text field, and at the top;
// and each near the end of the document and with more than 16 bytes after it.
void expectNumberGrammar(std::string_view number, bool valid) {
    // No field of Sample takes a number, so a valid one gives success in the first two documents
    // and a wrong kind in the last two. The array adds a number that is followed by a bracket
    // instead of a brace.
    const std::string docs[] = {
        std::string(R"({"X":)") + std::string(number) + "}",
        std::string(R"({"X":[)") + std::string(number) + "]}",
        std::string(R"({"Name":)") + std::string(number) + "}",
        std::string(number),
    };
    for (const auto& near : docs) {
        for (const std::string& doc : {near, near + std::string(20, ' ')}) {
            Sample s{};
            const Status st = json::decode(doc, s);
            // Tells the two families of errors apart by their start. A wrong kind begins with
            // "JSON: " and a syntax error with "JSON không hợp lệ", so a number that is well
            // formed but not wanted counts as valid. Changing either wording breaks this check.
            const bool syntaxOk = st || st.error().text.starts_with("JSON: ");
            EXPECT_EQ(syntaxOk, valid) << doc << "\n" << (st ? "" : st.error().text);
        }
    }
}

TEST(JsonRead, NumberGrammar) {
    // Only the form counts, not the value: 1e400 is beyond the range of a double and the number of
    // thirty digits fits no built-in integer, yet both are valid. An exponent may have leading
    // zeros, as in 1E+05, although the integer part may not.
    for (const char* n : {"0",
                          "-0",
                          "1",
                          "-1",
                          "10",
                          "1234567890",
                          "123456789012345678901234567890",
                          "0.5",
                          "-0.0",
                          "1.25",
                          "1e5",
                          "1E5",
                          "1e+5",
                          "1e-5",
                          "1E+05",
                          "0e0",
                          "0.1e10",
                          "-1.0E-0",
                          "1e400",
                          "4.9e-324"})
        expectNumberGrammar(n, true);
    // The bytes EF BC 91 are a fullwidth digit one, which is a digit in Unicode but not in JSON.
    // "1 2" is two valid numbers with nothing to join them, so it fails inside the object and the
    // array and also as a whole document.
    for (const char* n :
         {"01",  "-01",   "00",    "+1",    ".5",  "1.",   "1.e5",         "-.5",      "1e",
          "1e+", "1E-",   "-",     "--1",   "- 1", "0x10", "1_000",        "Infinity", "-Infinity",
          "NaN", "1.5.5", "1e5e5", "1e5.5", "0.",  "01.5", "\xEF\xBC\x91", "1 2"})
        expectNumberGrammar(n, false);
}

TEST(JsonRead, Literals) {
    struct Case {
        std::string doc;
        bool valid;
        bool enabled;
    };
    // The last row is valid syntax but the wrong kind for a record, so it is marked valid and
    // Enabled stays false. For the invalid rows, false is the initial value that a syntax error
    // leaves in place.
    const Case cases[] = {
        {R"({"Enabled":true})", true, true},
        {R"({"Enabled":false})", true, false},
        {R"({"Enabled":null})", true, false},
        {R"({"X":[true,false,null]})", true, false},
        {R"({"Enabled":True})", false, false},
        {R"({"Enabled":TRUE})", false, false},
        {R"({"Enabled":tru})", false, false},
        {R"({"Enabled":truee})", false, false},
        {R"({"Enabled":t})", false, false},
        {R"({"Enabled":fals})", false, false},
        {R"({"Enabled":falsey})", false, false},
        {R"({"Enabled":nul})", false, false},
        {R"({"Enabled":nulll})", false, false},
        {R"({"Enabled":NULL})", false, false},
        {R"({"Enabled":None})", false, false},
        {R"({"X":undefined})", false, false},
        {R"({"X":nil})", false, false},
        {R"({"X":[tru]})", false, false},
        {"nul", false, false},
        {"true", true, false},
    };
    for (const auto& c : cases) {
        Sample s{};
        const Status st = json::decode(c.doc, s);
        const bool syntaxOk = st || st.error().text.starts_with("JSON: ");
        EXPECT_EQ(syntaxOk, c.valid) << c.doc;
        EXPECT_EQ(s.Enabled, c.enabled) << c.doc;
    }
}

// ---------------------------------------------------------------------------------------
// Strings

// `literal` is the JSON text of a string, quotes included.
Result<std::string> stringOf(std::string_view literal) {
    // The literal is pasted into the document unchanged, so a caller can pass raw control
    // characters, invalid UTF-8 or a string without its closing quote. A decoding error is handed
    // on in the result instead of failing the test here.
    Sample s{};
    const std::string doc = std::string(R"({"Name":)") + std::string(literal) + "}";
    if (Status st = json::decode(doc, s); !st) return std::unexpected(st.error());
    return s.Name;
}

TEST(JsonRead, StringEscapesAndSurrogates) {
    struct Case {
        std::string literal;
        std::string value;
    };
    const Case cases[] = {
        {R"("")", ""},
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("a/b")", "a/b"},
        {R"("\u0041\u00e9\u00E9\u1ec7")", "A\xC3\xA9\xC3\xA9\xE1\xBB\x87"},
        {R"("\u0000")", std::string("\0", 1)},
        {R"("\u001f\u007F")", "\x1F\x7F"},
        {R"("\uFFFD")", fffd},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"}, // a pair is one character
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {R"("\uD800\uDC00")", "\xF0\x90\x80\x80"},
        {R"("\uD83D")", fffd}, // high alone at the end
        {R"("\uD83Dx")", fffd + "x"},
        {R"("\uD83D\n")", fffd + "\n"}, // the next escape is read normally
        {R"("\uD83D\u0041")", fffd + "A"},
        {R"("\uD83D\uD83D\uDE00")", fffd + "\xF0\x9F\x98\x80"},
        {R"("\uDE00")", fffd}, // low alone
        {R"("\uDE00\uD83D")", fffd + fffd},
        {R"("\uD83D\\uDE00")", fffd + "\\uDE00"},
        {R"("\uD83D\\")", fffd + "\\"},
        {"\"Vi\xE1\xBB\x87t \xF0\x9F\x98\x80\"", "Vi\xE1\xBB\x87t \xF0\x9F\x98\x80"},
        {"\"\x7F\"", "\x7F"},
    };
    for (const auto& c : cases) {
        const auto got = stringOf(c.literal);
        // Has to be an ASSERT, since the next line reads the value, which does not exist when
        // decoding failed.
        ASSERT_TRUE(got.has_value()) << c.literal << "\n" << got.error().text;
        EXPECT_EQ(*got, c.value) << c.literal;
    }
}

TEST(JsonRead, InvalidUtf8BecomesOneReplacementPerByte) {
    struct Case {
        std::string literal;
        std::string value;
    };
    // A sequence that is not valid gives as many replacements as it has bytes, not one for the
    // whole. ED A0 80 would encode the surrogate U+D800 and gives three; F4 90 80 80 would lie
    // above U+10FFFF and gives four. E1 BB is the start of a three-byte character without its last
    // byte, so it gives two, and the quote or escape after it keeps its meaning.
    const Case cases[] = {
        {"\"a\x80"
         "b\"",
         "a" + fffd + "b"},
        {"\"\xFF\xFE\"", fffd + fffd},
        {"\"\xC0\xAF\"", fffd + fffd},            // overlong
        {"\"\xED\xA0\x80\"", fffd + fffd + fffd}, // an encoded surrogate
        {"\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},
        {"\"\xE1\xBB\"", fffd + fffd},           // cut short by the closing quote
        {"\"\xE1\xBB\\n\"", fffd + fffd + "\n"}, // cut short by an escape
        {"\"\xF0\x9F\x98"
         "a\"",
         fffd + fffd + fffd + "a"},
        {"\"\xC3\"", fffd},
        {"\"\xEF\xBF\xBD\"", fffd}, // a real U+FFFD stays
    };
    for (const auto& c : cases) {
        const auto got = stringOf(c.literal);
        ASSERT_TRUE(got.has_value()) << c.literal << "\n" << got.error().text;
        EXPECT_EQ(*got, c.value) << c.literal;
    }
    // Keys too, before they are matched or stored.
    const auto l = decoded<StringMap>("{\"a\xFF\":\"1\",\"\\u0062\":\"2\"}");
    // The invalid byte in the first key is stored as a replacement, and the escape in the second
    // key is decoded to "b" before it is used as a map key.
    EXPECT_EQ(l, (StringMap{{"a" + fffd, "1"}, {"b", "2"}}));
}

TEST(JsonRead, BadStringsFailWhetherDecodedOrSkipped) {
    const std::string literals[] = {
        "\"a\x01\"",       "\"\x1F\"",    "\"\t\"",
        "\"\n\"",          "\"\r\"",      std::string("\"\0\"", 3),
        R"("\x41")",       R"("\'")",     R"("\a")",
        R"("\U0041")",     R"("\u")",     R"("\u12")",
        R"("\u12G4")",     R"("\u 123")", R"("\u-123")",
        R"("\)",           R"("abc)",     "\"",
        R"("\uD83D\u12")",
    };
    for (const auto& lit : literals) {
        // Puts the same literal in four places: a decoded text, a skipped value, a list element
        // and a key. The error must not depend on whether anyone wants the string. Where the
        // literal lacks its closing quote, the rest of the document becomes part of the string.
        for (const std::string& doc : {R"({"Name":)" + lit + "}", R"({"Other":)" + lit + "}",
                                       R"({"Tags":[)" + lit + "]}", "{" + lit + ":1}"}) {
            Sample s = filled();
            const Status st = json::decode(doc, s);
            ASSERT_FALSE(st.has_value()) << doc;
            EXPECT_TRUE(st.error().text.starts_with("JSON không hợp lệ")) << doc;
            EXPECT_EQ(s, filled()) << doc;
        }
    }
}

// Strings and digits are scanned many bytes at a time: whatever the length of the run
// before it, the byte that ends a run is found exactly where it is, whether the string is
// decoded (Name) or skipped (Other), and the error names that byte.
TEST(JsonRead, RunsOfEveryLengthEndExactlyWhereTheyEnd) {
    // These prefixes end just before the position, so each expectation below is a prefix plus a
    // number and a full stop.
    const std::string control = "JSON không hợp lệ: ký tự điều khiển trong chuỗi ở byte ";
    const std::string escape = "JSON không hợp lệ: chuỗi thoát sai ở byte ";
    const std::string unexpected = "JSON không hợp lệ: ký tự không mong đợi ở byte ";
    const std::string number = "JSON không hợp lệ: số sai dạng ở byte ";
    // Lengths from 0 to 48 put the end of the run at each offset within a group of 8 or 16 bytes,
    // and behind up to three full groups of 16.
    for (std::size_t n = 0; n <= 48; ++n) {
        const std::string run = repeat("a", n);
        for (const std::string key : {"Name", "Other"}) {
            const std::string head = "{\"" + key + "\":\"" + run;
            // The tested byte comes directly after head, and bytes are counted from 1, hence the
            // added one. For Name with an empty run, head is {"Name":" with 9 bytes, so the fault
            // is at byte 10.
            const std::string at = std::to_string(head.size() + 1) + ".";
            Sample s{};
            EXPECT_EQ(errorOf(head + "\"}", s), "(no error)") << n;
            EXPECT_EQ(s.Name, key == "Name" ? run : "") << n;
            // Ends the plain run with a character of two bytes and then an escape for the same
            // character. Under Name both must come out as é; under Other they are only passed
            // over, and Name stays empty.
            EXPECT_EQ(errorOf(head + "é\\u00E9\"}", s), "(no error)") << n;
            EXPECT_EQ(s.Name, key == "Name" ? run + "éé" : "") << n;
            EXPECT_EQ(errorOf(head + "\x1F\"}", s), control + at) << key << " " << n;
            EXPECT_EQ(errorOf(head + "\\x\"}", s), escape + at) << key << " " << n;
            EXPECT_EQ(errorOf(head, s), "JSON không hợp lệ: dữ liệu kết thúc giữa chừng.") << n;
        }
        // Numbers near the end of the document, and with more than 16 bytes after them.
        for (const std::string tail : {"", "                    "}) {
            // The leading 1 keeps the number valid when n is 0, and the run of sevens after it
            // takes each length in turn.
            const std::string digits = "{\"Other\":1" + repeat("7", n);
            const std::string at = std::to_string(digits.size() + 1) + ".";
            Sample s{};
            EXPECT_EQ(errorOf(digits + "}" + tail, s), "(no error)") << n;
            EXPECT_EQ(errorOf(digits + "x}" + tail, s), unexpected + at) << n;
            // The point itself is at digits.size() + 1 and is allowed there. The fault is the
            // missing digit after it, so the error names the next byte, the brace.
            EXPECT_EQ(errorOf(digits + ".}" + tail, s),
                      number + std::to_string(digits.size() + 2) + ".")
                << n;
            // Everything up to the point takes 12 bytes, the sevens n + 1 more, then "e" and "-"
            // two more. The brace, where a digit of the exponent is needed, is therefore byte n +
            // 16.
            EXPECT_EQ(errorOf("{\"Other\":-0." + repeat("7", n + 1) + "e-}" + tail, s),
                      number + std::to_string(n + 16) + ".")
                << n;
            // With n at 0 there is no digit between the point at byte 12 and the "e" at byte 13,
            // so the number is malformed there. From n = 1 on it is valid. The tail now stands
            // inside the object, directly after the number.
            EXPECT_EQ(errorOf("{\"Other\":-0." + repeat("7", n) + "e-7" + tail + "}", s),
                      n == 0 ? number + "13." : "(no error)")
                << n;
            EXPECT_EQ(errorOf(digits + ".5E+5" + tail + "}", s), "(no error)") << n;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Depth

std::string nestedArrays(std::size_t levels) {
    // The innermost pair is an empty array and counts as a level: nestedArrays(2) is [[]].
    return repeat("[", levels) + repeat("]", levels);
}
// The innermost "{}" is a level of its own, so it is wrapped levels - 1 times: nestedObjects(2) is
// {"a":{}}. The argument must be at least 1, because 0 would wrap around in the unsigned
// subtraction.
std::string nestedObjects(std::size_t levels) {
    return repeat(R"({"a":)", levels - 1) + "{}" + repeat("}", levels - 1);
}

TEST(JsonRead, NestingUpToTheLimitDecodesAndOneMoreFails) {
    // The expected message spells the limit out as text. A change of the constant stops the build
    // here, which points to the texts that have to change with it.
    static_assert(json::maxDepth == 10000);
    const std::string tooDeep = "JSON: lồng quá 10000 cấp ở byte ";
    struct Case {
        std::string doc;
        bool ok;
    };
    // Each row spends the levels that its fixed part opens. The list in "Tags" is level 2 and
    // leaves max - 2; in the extensions document the outer object and the four named ones take
    // five levels and leave max - 5. One more array in either must fail.
    const std::size_t max = json::maxDepth;
    // The record's own object is level 1, so a member may hold max - 1 more levels.
    const Case cases[] = {
        {R"({"X":)" + nestedArrays(max - 1) + "}", true},
        {R"({"X":)" + nestedArrays(max) + "}", false},
        {R"({"X":)" + nestedObjects(max - 1) + "}", true},
        {R"({"X":)" + nestedObjects(max) + "}", false},
        {R"({"Tags":[)" + nestedArrays(max - 2) + "]}", true}, // a wrong kind, skipped
        {R"({"Tags":[)" + nestedArrays(max - 1) + "]}", false},
        // Levels of decoded records count as well: extensions, settings, the entry, manifest.
        {R"({"extensions":{"settings":{"i":{"manifest":{"x":)" + nestedArrays(max - 5) + "}}}}}",
         true},
        {R"({"extensions":{"settings":{"i":{"manifest":{"x":)" + nestedArrays(max - 4) + "}}}}}",
         false},
    };
    for (const auto& c : cases) {
        Sample s = filled();
        ProfilePreferences p{};
        // Picks the record by the first key: the documents that begin with "extensions" go to the
        // preferences, the others to Sample.
        const Status st =
            c.doc.starts_with(R"({"e)") ? json::decode(c.doc, p) : json::decode(c.doc, s);
        // Tests for the depth error alone. The row with arrays inside "Tags" is within the limit
        // but still reports a wrong kind, and that must count as accepted.
        const bool syntaxOk = st || !st.error().text.starts_with(tooDeep);
        EXPECT_EQ(syntaxOk, c.ok) << c.doc.substr(0, 40) << " " << c.doc.size();
        if (!c.ok) {
            // Exceeding the depth leaves the record alone, as a syntax error does, also when the
            // limit is passed inside a member that would have been a wrong kind.
            EXPECT_EQ(s, filled());
            EXPECT_EQ(entries(p), Entries{});
        }
    }
    // A list at the top: its own level is the first.
    Strings l;
    // The depth is allowed here, so what remains is the wrong kind: the first element of the list
    // is itself a list, not a text.
    EXPECT_EQ(errorOf(nestedArrays(max), l), "JSON: giá trị của “[0]” sai kiểu, cần một chuỗi.");
    EXPECT_EQ(errorOf(nestedArrays(max + 1), l),
              tooDeep + std::to_string(max + 1) + "."); // the byte of the 10001st bracket
}

TEST(JsonRead, VeryDeepOrLargeDocumentsFailOrPassCleanly) {
    const std::size_t deep = 100000;
    // Ten times the limit or more. Some of these are also cut off before they close, but the limit
    // is reached long before the end, so the depth error is the one expected and not the one for
    // unfinished data.
    const std::string docs[] = {
        repeat("[", deep),
        nestedArrays(deep),
        repeat(R"({"a":)", deep),
        R"({"X":)" + repeat("[{\"a\":", deep),
        R"({"Tags":)" + nestedArrays(deep) + "}",
    };
    for (const auto& doc : docs) {
        Sample s = filled();
        const Status st = json::decode(doc, s);
        ASSERT_FALSE(st.has_value());
        EXPECT_TRUE(st.error().text.starts_with("JSON: lồng quá 10000 cấp")) << st.error().text;
        EXPECT_EQ(s, filled());
    }
    // 20 MB of a skipped member, and of a decoded string.
    const std::string segment = repeat("abcdefghij", 10) + "\\n\xC3\xA9"; // 104 bytes
    // Integer division gives 192307 segments, 19,999,928 bytes in total.
    const std::size_t count = 20'000'000 / segment.size();
    const std::string big = repeat(segment, count);
    Sample s{};
    ASSERT_TRUE(json::decode(R"({"X":")" + big + R"(","Name":"n"})", s));
    // Name stands behind the large skipped member, so its value shows that the skip ended at the
    // right quote.
    EXPECT_EQ(s.Name, "n");
    ASSERT_TRUE(json::decode(R"({"Name":")" + big + R"("})", s));
    EXPECT_EQ(s.Name, repeat(repeat("abcdefghij", 10) + "\n\xC3\xA9", count));
    // Adds breadth to the size: 1,000,001 elements side by side at one level must not count
    // towards the depth limit.
    ASSERT_TRUE(json::decode(R"({"X":[)" + repeat("1,", 1'000'000) + "1]}", s));
}

// ---------------------------------------------------------------------------------------
// Whole documents

TEST(JsonRead, APreferenceFile) {
    const std::string doc = R"({
  "account_info": [{"email": "x@example.com", "full_name": "\u0041"}],
  "extensions": {
    "alerts": {"initialized": true},
    "settings": {
      "abcdefghijklmnopabcdefghijklmnop": {
        "active_permissions": {"api": ["storage", "nativeMessaging"], "manifest_permissions": []},
        "location": 1,
        "manifest": {"name": "Kelvora", "version": "1.2.3", "permissions": ["x"],
                     "background": {"service_worker": "sw.js"}},
        "path": "C:\\Users\\Lan\\ext",
        "state": 1
      },
      "ppppppppppppppppppppppppppppppppp": {"path": "abc\\1.0_0", "was_installed_by_default": false}
    },
    "ui": {"developer_mode": false}
  },
  "profile": {"name": "Người dùng 1", "exit_type": "Normal"}
})";
    EXPECT_EQ(entries(decoded<ProfilePreferences>(doc)),
              (Entries{
                  {"abcdefghijklmnopabcdefghijklmnop", {"C:\\Users\\Lan\\ext", "Kelvora", "1.2.3"}},
                  {"ppppppppppppppppppppppppppppppppp", {"abc\\1.0_0", "", ""}},
              }));
    // No extensions member, or a null one: nothing, and no error.
    EXPECT_EQ(entries(decoded<ProfilePreferences>(R"({"profile":{}})")), Entries{});
    EXPECT_EQ(entries(decoded<ProfilePreferences>(R"({"extensions":null})")), Entries{});
    // For the map of settings, null means empty; for the extensions record in the check before it,
    // null leaves the new record as it is. Either way there are no entries.
    EXPECT_EQ(entries(decoded<ProfilePreferences>(R"({"extensions":{"settings":null}})")),
              Entries{});
}

// The scanners read many bytes at a time, but never past the end of the document, which is
// a view with nothing after it: every prefix of these documents, held in memory that ends
// where the prefix ends, decodes as the same bytes in a std::string (which has a terminator
// after them) do. AddressSanitizer, in the native build, also sees any read past the end.
TEST(JsonRead, NothingIsReadPastTheEndOfTheDocument) {
    // Together these have long and short runs, numbers with fraction and exponent, escapes, a
    // surrogate pair, literals and nested skipped values, so that the prefixes end inside each of
    // these.
    const std::string docs[] = {
        R"({"Other":-12345678901.5e+3,"Name":"abcdefghijklmnopqrstuvwxyz0123456789é\u00e9",)"
        R"("Tags":["a",[1,2,{"x":"yyyyyyyyyyyyyyyyyyyyyyyyy"}]],"Enabled":true})",
        R"({"Name":"\\\"\u0041\\","X":[0.25,1e-7,-0,true,false,null,{}],"Y":"\uD83D\uDE00"})",
    };
    for (const std::string& doc : docs) {
        // Runs from the empty prefix to the whole document, both included. Almost all prefixes are
        // cut short, so it is mostly the error texts, with their positions, that are compared.
        for (std::size_t size = 0; size <= doc.size(); ++size) {
            // The array has exactly as many bytes as the view, and no terminator is added. With
            // size 0 it is a valid allocation without any element that may be read.
            const auto exact = std::make_unique<char[]>(size);
            std::copy_n(doc.begin(), size, exact.get());
            Sample fromExact{}, fromString{};
            const std::string prefix = doc.substr(0, size);
            EXPECT_EQ(errorOf(std::string_view(exact.get(), size), fromExact),
                      errorOf(prefix, fromString))
                << prefix;
            // Comparing the records as well covers the full document, where both calls succeed and
            // an equal "(no error)" would say nothing about the values.
            EXPECT_EQ(fromExact, fromString) << prefix;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Round trip

TEST(JsonRoundTrip, EncodeThenDecodeGivesTheRecordBack) {
    // The empty record has optionals without a value, the last one has optionals that hold an
    // empty container; the writer must keep the two apart. The texts hold what a writer has to
    // escape or may choose to: quotes, backslashes, control characters, markup, the line
    // separators U+2028 and U+2029, and a zero byte, for which the length is passed.
    const Sample records[] = {
        {},
        filled(),
        {.Name = "<a href=\"x\">&amp;</a>\\/",
         .Enabled = true,
         .Tags = {"", "\x01\x1F\x7F", "\t\n\r\b\f", "\xE2\x80\xA8\xE2\x80\xA9"},
         .Maybe = Strings{},
         .Labels = {{"", ""}, {"\xF0\x9F\x98\x80", "Vi\xE1\xBB\x87t"}, {"\"", "\\"}},
         .MaybeLabels = StringMap{},
         .Inner = {"C:\\Program Files\\x", std::string("a\0b", 3)},
         .Token = "t",
         .Settings = "s"},
    };
    for (const auto& r : records) {
        // The layout may change the white space of the text but not what it decodes to, so both
        // are held to the same record.
        for (const auto layout : {json::Layout::Compact, json::Layout::Indented}) {
            const std::string text = json::encode(r, layout);
            Sample back = filled(); // the document names every field, so nothing shows through
            ASSERT_TRUE(json::decode(text, back)) << text;
            EXPECT_EQ(back, r) << text;
        }
    }
    ProfilePreferences p;
    p.Extensions.Settings["abc"] = {"C:\\x", {"Kelvora", "1.0"}};
    // An entry with nothing set must come back as an empty entry under its id, not disappear from
    // the map.
    p.Extensions.Settings["def"] = {};
    EXPECT_EQ(entries(decoded<ProfilePreferences>(json::encode(p, json::Layout::Indented))),
              entries(p));
}

} // namespace
