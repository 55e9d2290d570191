// Profile discovery over in-memory trees: which browsers, profiles and extensions are
// found, what each entry is prefilled with, and the order of the list.

#include "core/discovery.hpp"
#include "core/extension_records.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using namespace kelvora;
using Strings = std::vector<std::string>;

// A machine made of a few paths. Folders list their entries in reverse name order, so that
// only discovery's own sort can put the result in order.
class Tree final : public DiscoverySystem {
public:
    std::map<std::string, std::string> env;
    mutable Strings queries; // status queries, in order
    mutable Strings reads;   // file reads, in order
    // Runs after each listing, to change the machine while discovery is under way.
    std::function<void(Tree&)> afterList;

    void folder(const std::string& path) {
        nodes_.insert_or_assign(path, Node{Kind::Folder, {}});
        parents(path);
    }
    void file(const std::string& path, std::string bytes) {
        nodes_.insert_or_assign(path, Node{Kind::File, std::move(bytes)});
        parents(path);
    }
    // There, but reading it fails.
    void unreadable(const std::string& path) {
        nodes_.insert_or_assign(path, Node{Kind::Unreadable, {}});
        parents(path);
    }
    // Listed as a link to a folder, with the folder's own content below it.
    void link(const std::string& path) {
        nodes_.insert_or_assign(path, Node{Kind::Link, {}});
        parents(path);
    }

    std::string environment(std::string_view name) const override {
        const auto it = env.find(std::string(name));
        return it == env.end() ? "" : it->second;
    }
    bool exists(const std::string& path) const override {
        queries.push_back(path);
        return nodes_.contains(path);
    }
    std::vector<DirectoryEntry> list(const std::string& path) const override {
        std::vector<DirectoryEntry> entries;
        const auto it = nodes_.find(path);
        if (it != nodes_.end() && it->second.kind == Kind::Folder) {
            for (auto n = nodes_.rbegin(); n != nodes_.rend(); ++n)
                if (parentOf(n->first) == path)
                    entries.push_back(
                        {n->first.substr(path.size() + 1), n->second.kind == Kind::Folder});
        }
        if (afterList) afterList(const_cast<Tree&>(*this));
        return entries;
    }
    std::optional<std::string> read(const std::string& path) const override {
        reads.push_back(path);
        const auto it = nodes_.find(path);
        if (it == nodes_.end() || it->second.kind != Kind::File) return std::nullopt;
        return it->second.bytes;
    }

private:
    enum class Kind { Folder, File, Unreadable, Link };
    struct Node {
        Kind kind;
        std::string bytes;
    };
    std::map<std::string, Node> nodes_;

    static std::string parentOf(const std::string& path) {
        const auto cut = path.rfind('\\');
        return cut == std::string::npos ? "" : path.substr(0, cut);
    }
    // Every folder above the path, up to the top; a link above it stays a link.
    void parents(const std::string& path) {
        for (std::string p = parentOf(path); !p.empty() && p.back() != ':'; p = parentOf(p))
            nodes_.try_emplace(p, Node{Kind::Folder, {}});
    }
};

const std::string local = R"(C:\Users\Thảo\AppData\Local)";
const std::string programFiles = R"(C:\Program Files)";
const std::string programFilesX86 = R"(C:\Program Files (x86))";
const std::string chromeExe = R"(\Google\Chrome\Application\chrome.exe)";
const std::string edgeExe = R"(\Microsoft\Edge\Application\msedge.exe)";
const std::string chromeData = local + R"(\Google\Chrome\User Data)";
const std::string edgeData = local + R"(\Microsoft\Edge\User Data)";

const std::string idA(32, 'a');
const std::string idB(32, 'b');
const std::string idP(32, 'p');

const std::string fallback = " · nhập ID tiện ích";

// A machine with the three base variables set and nothing installed.
Tree machine() {
    Tree tree;
    tree.env = {{"LOCALAPPDATA", local},
                {"ProgramFiles", programFiles},
                {"ProgramFiles(x86)", programFilesX86}};
    return tree;
}

// A machine where Chrome is installed under Program Files.
Tree withChrome() {
    Tree tree = machine();
    tree.file(programFiles + chromeExe, "MZ");
    tree.folder(chromeData);
    return tree;
}

std::string quoted(const std::string& text) {
    return json::encode(text);
}

// A settings entry as the browsers write it.
std::string entry(const std::string& name, const std::string& path = "") {
    return R"({"path":)" + quoted(path) + R"(,"manifest":{"name":)" + quoted(name) +
           R"(,"version":"1.2.3","manifest_version":3},"state":1})";
}

// A preference file holding these settings members (id and entry).
std::string prefs(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::string members;
    for (const auto& [id, value] : settings)
        members += (members.empty() ? "" : ",") + quoted(id) + ":" + value;
    return R"({"browser":{"window_placement":{"top":10}},"extensions":{"alerts":{},"settings":{)" +
           members + R"(}},"profile":{"name":"Người dùng"}})";
}

Strings labels(const std::vector<Installation>& found) {
    Strings out;
    for (const auto& installation : found) out.push_back(installation.Label);
    return out;
}

bool contains(const Strings& list, const std::string& text) {
    return std::ranges::find(list, text) != list.end();
}

TEST(Discover, NeitherBrowserMeansNothingAndNoProfileIsLookedAt) {
    Tree tree = machine();
    // Profiles left behind by an uninstalled browser are not offered.
    tree.file(chromeData + R"(\Default\Preferences)", prefs({{idA, entry("Kelvora")}}));
    tree.file(edgeData + R"(\Default\Preferences)", prefs({{idA, entry("Kelvora")}}));
    EXPECT_TRUE(discover(tree).empty());
    EXPECT_TRUE(tree.reads.empty());
    // Each browser tries every base, in order.
    EXPECT_EQ(tree.queries,
              (Strings{local + chromeExe, programFiles + chromeExe, programFilesX86 + chromeExe,
                       local + edgeExe, programFiles + edgeExe, programFilesX86 + edgeExe}));
}

TEST(Discover, TheExecutableComesFromTheFirstBaseThatHasItAndProfilesFromLocalAppData) {
    const std::optional<std::string> unset;
    const struct {
        std::string what;
        std::map<std::string, std::optional<std::string>> env; // changes to machine()
        Strings installed;                                     // where chrome.exe is
        std::string browser;                                   // expected; empty: not found
    } cases[] = {
        {"only below ProgramFiles(x86)",
         {},
         {programFilesX86 + chromeExe},
         programFilesX86 + chromeExe},
        {"only below ProgramFiles", {}, {programFiles + chromeExe}, programFiles + chromeExe},
        {"a per-user install wins",
         {},
         {programFiles + chromeExe, local + chromeExe},
         local + chromeExe},
        {"ProgramFiles before ProgramFiles(x86)",
         {},
         {programFilesX86 + chromeExe, programFiles + chromeExe},
         programFiles + chromeExe},
        {"unset ProgramFiles tests the relative path",
         {{"ProgramFiles", unset}},
         {chromeExe.substr(1)},
         chromeExe.substr(1)},
        {"empty ProgramFiles(x86) tests the relative path",
         {{"ProgramFiles(x86)", ""}},
         {chromeExe.substr(1)},
         chromeExe.substr(1)},
        {"a base with a trailing separator",
         {{"ProgramFiles", programFiles + "\\"}},
         {programFiles + chromeExe},
         programFiles + chromeExe},
        {"a base written with forward slashes",
         {{"ProgramFiles", "C:/Program Files"}},
         {programFiles + chromeExe},
         programFiles + chromeExe},
        {"installed where no base variable points",
         {{"ProgramFiles", R"(D:\Apps)"}},
         {programFiles + chromeExe},
         ""},
        {"the relative path is not tried while every base is set", {}, {chromeExe.substr(1)}, ""},
    };
    for (const auto& c : cases) {
        Tree tree = machine();
        for (const auto& [name, value] : c.env) {
            if (value)
                tree.env[name] = *value;
            else
                tree.env.erase(name);
        }
        for (const auto& path : c.installed) tree.file(path, "MZ");
        tree.file(chromeData + R"(\Default\Preferences)", prefs({{idA, entry("Kelvora")}}));
        // A decoy next to the executable: profiles are never read there.
        tree.file(programFilesX86 + R"(\Google\Chrome\User Data\Profile 1\Preferences)", "{}");
        const auto found = discover(tree);
        if (c.browser.empty()) {
            EXPECT_TRUE(found.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].Label, "Chrome · Default · " + idA) << c.what;
        EXPECT_EQ(found[0].Config.Browser, c.browser) << c.what;
    }
}

TEST(Discover, TheUserDataFolderIsBelowLocalAppDataEvenWhenThatIsUnset) {
    Tree tree = machine();
    tree.env.erase("LOCALAPPDATA");
    tree.file(programFiles + chromeExe, "MZ");
    tree.file(R"(Google\Chrome\User Data\Profile 3\Preferences)", "{}");
    EXPECT_EQ(labels(discover(tree)), Strings{"Chrome · Profile 3" + fallback});
}

// A base variable that holds only a root stays on the current drive: no path that
// discovery asks for may start with two separators, which would make "Google" or
// "Microsoft" a server that Windows logs on to.
TEST(Discover, RootOnlyBasesGivePathsOnTheCurrentDrive) {
    Tree tree;
    tree.env = {{"LOCALAPPDATA", "\\"}, {"ProgramFiles", "/"}, {"ProgramFiles(x86)", R"(\\)"}};
    tree.file(chromeExe, "MZ");
    tree.file(R"(\Google\Chrome\User Data\Default\Preferences)", prefs({{idA, entry("Kelvora")}}));
    const auto found = discover(tree);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Config.Browser, chromeExe);
    EXPECT_EQ(tree.queries, (Strings{chromeExe, edgeExe, edgeExe, edgeExe}));
    EXPECT_EQ(tree.reads, (Strings{R"(\Google\Chrome\User Data\Default\Preferences)",
                                   R"(\Google\Chrome\User Data\Default\Secure Preferences)"}));
}

TEST(Discover, OnlyFoldersNamedLikeProfilesAreProfiles) {
    Tree tree = withChrome();
    for (const char* name : {"Default", "Profile 1", "Profile 2", "Profile 10", "Guest Profile",
                             "System Profile", "profile 1", "default", "Profile", "Profile 1a",
                             "Profile  4", "Default ", "Crashpad", "Profile 012"})
        tree.folder(chromeData + "\\" + name);
    tree.file(chromeData + R"(\Profile 5)", "a file named like a profile");
    tree.file(chromeData + R"(\Local State)", "{}");
    // A link to a profile folder elsewhere is not followed.
    tree.link(chromeData + R"(\Profile 6)");
    tree.file(chromeData + R"(\Profile 6\Preferences)", prefs({{idA, entry("Kelvora")}}));
    EXPECT_EQ(labels(discover(tree)),
              (Strings{"Chrome · Default" + fallback, "Chrome · Profile 012" + fallback,
                       "Chrome · Profile 1" + fallback, "Chrome · Profile 10" + fallback,
                       "Chrome · Profile 2" + fallback}));
    EXPECT_FALSE(contains(tree.reads, chromeData + R"(\Profile 6\Preferences)"));
}

TEST(Discover, AnUnlistableUserDataFolderGivesNothing) {
    Tree tree = machine();
    tree.file(programFiles + chromeExe, "MZ");
    tree.file(chromeData, "not a folder");
    EXPECT_TRUE(discover(tree).empty());
}

// The extensions of one Chrome profile, from its two preference files.
TEST(Discover, ExtensionsOfAProfile) {
    const std::optional<std::string> none;
    const std::string kelvora = entry("Kelvora Đồng bộ đơn hàng");
    const std::string other = entry("Google Docs Offline");
    const struct {
        std::string what;
        std::optional<std::string> preferences, secure; // none: no such file
        Strings ids;                                    // taken, in label order; none: fallback
    } cases[] = {
        {"no preference file", none, none, {}},
        {"one Kelvora extension", prefs({{idA, kelvora}, {idB, other}}), none, {idA}},
        {"two Kelvora extensions",
         prefs({{idB, kelvora}, {idA, entry("KELVORA beta")}}),
         none,
         {idA, idB}},
        {"only in Secure Preferences", none, prefs({{idB, kelvora}}), {idB}},
        {"one in each file", prefs({{idB, kelvora}}), prefs({{idA, kelvora}}), {idA, idB}},
        {"the same id in both files", prefs({{idA, kelvora}}), prefs({{idA, kelvora}}), {idA}},
        {"fails the name test first, passes in the second file",
         prefs({{idA, other}}),
         prefs({{idA, kelvora}}),
         {idA}},
        {"passes first, fails in the second file",
         prefs({{idA, kelvora}}),
         prefs({{idA, other}}),
         {idA}},
        {"no Kelvora extension", prefs({{idA, other}}), prefs({{idB, other}}), {}},
        {"the last id of the range", prefs({{idP, kelvora}}), none, {idP}},
        {"ids that are not extension ids",
         prefs({{"A" + idA.substr(1), kelvora},
                {"q" + idA.substr(1), kelvora},
                {idA.substr(1), kelvora},
                {idA + "a", kelvora},
                {"0" + idA.substr(1), kelvora},
                {idA.substr(1) + "\n", kelvora}}),
         none,
         {}},
        {"an empty name", prefs({{idA, entry("")}}), none, {}},
        {"keys in other letter case",
         R"({"Extensions":{"SETTINGS":{")" + idA + R"(":{"Manifest":{"NAME":"Kelvora"}}}}})",
         none,
         {idA}},
        {"a Kelvin sign in the name",
         R"({"extensions":{"settings":{")" + idA + R"(":{"manifest":{"name":"\u212Aelvora"}}}}})",
         none,
         {idA}},
        {"a long s in the keys",
         R"({"exten\u017Fions":{"ſettings":{")" + idA + R"(":{"manifest":{"name":"Kelvora"}}}}})",
         none,
         {idA}},
        {"an entry without a manifest",
         R"({"extensions":{"settings":{")" + idA + R"(":{}}}})",
         none,
         {}},
        {"a null entry", R"({"extensions":{"settings":{")" + idA + R"(":null}}})", none, {}},
        {"a repeated settings member: the last counts",
         R"({"extensions":{"settings":{")" + idA + R"(":)" + kelvora + R"(},"settings":{")" + idB +
             R"(":)" + kelvora + "}}}",
         none,
         {idB}},
        // Files that decode to no extensions: the other file still counts.
        {"no extensions member", R"({"profile":{}})", prefs({{idA, kelvora}}), {idA}},
        {"a null extensions member", R"({"extensions":null})", none, {}},
        {"a null extensions member, the other file has one",
         R"({"extensions":null})",
         prefs({{idB, kelvora}}),
         {idB}},
        {"a null settings member", R"({"extensions":{"settings":null}})", none, {}},
        {"an empty object", "{}", none, {}},
        {"the top value null", "null", none, {}},
        // A member of the wrong kind fails the whole file, its good entries included.
        {"a path that is a number",
         prefs({{idA, kelvora}, {idB, R"({"path":5,"manifest":{"name":"Kelvora"}})"}}),
         prefs({{idP, kelvora}}),
         {idP}},
        {"a manifest that is text",
         prefs({{idA, kelvora}, {idB, R"({"manifest":"Kelvora"})"}}),
         none,
         {}},
        {"a name that is true",
         prefs({{idA, kelvora}, {idB, R"({"manifest":{"name":true}})"}}),
         none,
         {}},
        {"a version that is a number",
         prefs({{idA, kelvora}, {idB, R"({"manifest":{"name":"x","version":1}})"}}),
         none,
         {}},
        {"an entry that is text", prefs({{idA, kelvora}, {idB, R"("Kelvora")"}}), none, {}},
        {"settings that is an array",
         R"({"extensions":{"settings":[]}})",
         prefs({{idA, kelvora}}),
         {idA}},
        {"extensions that is text", R"({"extensions":"x"})", none, {}},
        {"the top value an array", "[" + prefs({{idA, kelvora}}) + "]", none, {}},
        // Members outside the decoded shape do not matter, whatever their kind.
        {"odd members elsewhere",
         R"({"extensions":{"settings":{")" + idA +
             R"(":{"manifest":{"name":"Kelvora","permissions":[1,{}]},"path":"x","granted":5}},)"
             R"("ui":7},"x":[[[]]]})",
         none,
         {idA}},
        // Broken files are passed over.
        {"not JSON", "{\"extensions\":", prefs({{idA, kelvora}}), {idA}},
        {"an empty file", "", none, {}},
        {"text after the document", prefs({{idA, kelvora}}) + "x", none, {}},
        {"nested too deep",
         R"({"x":)" + std::string(20000, '[') + std::string(20000, ']') + "}",
         prefs({{idA, kelvora}}),
         {idA}},
    };
    for (const auto& c : cases) {
        Tree tree = withChrome();
        tree.folder(chromeData + R"(\Default)");
        if (c.preferences) tree.file(chromeData + R"(\Default\Preferences)", *c.preferences);
        if (c.secure) tree.file(chromeData + R"(\Default\Secure Preferences)", *c.secure);
        Strings expected;
        for (const auto& id : c.ids) expected.push_back("Chrome · Default · " + id);
        if (c.ids.empty()) expected.push_back("Chrome · Default" + fallback);
        EXPECT_EQ(labels(discover(tree)), expected) << c.what;
    }
}

TEST(Discover, AnUnreadablePreferenceFileIsPassedOver) {
    Tree tree = withChrome();
    tree.unreadable(chromeData + R"(\Default\Preferences)");
    tree.file(chromeData + R"(\Default\Secure Preferences)", prefs({{idA, entry("Kelvora")}}));
    tree.unreadable(chromeData + R"(\Profile 1\Preferences)");
    tree.unreadable(chromeData + R"(\Profile 1\Secure Preferences)");
    EXPECT_EQ(labels(discover(tree)),
              (Strings{"Chrome · Default · " + idA, "Chrome · Profile 1" + fallback}));
    EXPECT_EQ(tree.reads, (Strings{chromeData + R"(\Profile 1\Preferences)",
                                   chromeData + R"(\Profile 1\Secure Preferences)",
                                   chromeData + R"(\Default\Preferences)",
                                   chromeData + R"(\Default\Secure Preferences)"}));
}

// An empty Manifest name sends discovery to the extension folder's own manifest.json, but
// only when the folder's path is absolute.
TEST(Discover, TheNameFromManifestJson) {
    const struct {
        std::string what;
        std::string name, path; // in the preference file
        bool taken;
        std::optional<std::string> manifestRead; // the file read for the name, if any
    } cases[] = {
        {"a drive path", "", R"(C:\Ext\kelvora)", true, R"(C:\Ext\kelvora\manifest.json)"},
        {"a drive path with forward slashes", "", "C:/Ext/kelvora/", true,
         R"(C:\Ext\kelvora\manifest.json)"},
        {"a lower-case drive letter", "", R"(c:\ext\lower)", true, R"(c:\ext\lower\manifest.json)"},
        {"a network share", "", R"(\\server\share\kelvora)", true,
         R"(\\server\share\kelvora\manifest.json)"},
        {"a network share with forward slashes", "", "//server/share/kelvora", true,
         R"(\\server\share\kelvora\manifest.json)"},
        {"a manifest.json naming another extension", "", R"(C:\Ext\other)", false,
         R"(C:\Ext\other\manifest.json)"},
        {"no manifest.json", "", R"(C:\Ext\missing)", false, R"(C:\Ext\missing\manifest.json)"},
        {"a manifest.json that is not JSON", "", R"(C:\Ext\broken)", false,
         R"(C:\Ext\broken\manifest.json)"},
        {"a manifest.json whose name is a number", "", R"(C:\Ext\number)", false,
         R"(C:\Ext\number\manifest.json)"},
        {"a manifest.json with a wrong-kind name after a good one", "", R"(C:\Ext\twice)", true,
         R"(C:\Ext\twice\manifest.json)"},
        {"a manifest.json without a top-level name", "", R"(C:\Ext\nested)", false,
         R"(C:\Ext\nested\manifest.json)"},
        {"an unreadable manifest.json", "", R"(C:\Ext\unreadable)", false,
         R"(C:\Ext\unreadable\manifest.json)"},
        // Relative paths are never opened, even where such a file exists.
        {"a relative path", "", R"(Ext\kelvora)", false, std::nullopt},
        {"a rooted path without a drive", "", R"(\Ext\kelvora)", false, std::nullopt},
        {"a drive-relative path", "", R"(C:Ext\kelvora)", false, std::nullopt},
        {"a digit for a drive letter", "", R"(1:\Ext\kelvora)", false, std::nullopt},
        {"a drive alone", "", "C:", false, std::nullopt},
        {"no path", "", "", false, std::nullopt},
        // A name in the preference file is used as it is.
        {"a name, and a manifest.json that says otherwise", "Tiện ích khác", R"(C:\Ext\kelvora)",
         false, std::nullopt},
        {"a Kelvora name, and a manifest.json that says otherwise", "Kelvora", R"(C:\Ext\other)",
         true, std::nullopt},
    };
    for (const auto& c : cases) {
        Tree tree = withChrome();
        tree.file(R"(C:\Ext\kelvora\manifest.json)", R"({"name":"Kelvora","version":"2.0"})");
        tree.file(R"(c:\ext\lower\manifest.json)", R"({"NAME":"kelvora"})");
        tree.file(R"(\\server\share\kelvora\manifest.json)", R"({"name":"Kelvora"})");
        tree.file(R"(C:\Ext\other\manifest.json)", R"({"name":"Other"})");
        tree.file(R"(C:\Ext\broken\manifest.json)", R"({"name":"Kelvora")");
        tree.file(R"(C:\Ext\number\manifest.json)", R"({"name":7})");
        tree.file(R"(C:\Ext\twice\manifest.json)", R"({"name":"Kelvora","name":7})");
        tree.file(R"(C:\Ext\nested\manifest.json)", R"({"browser_action":{"name":"Kelvora"}})");
        tree.unreadable(R"(C:\Ext\unreadable\manifest.json)");
        tree.file(R"(Ext\kelvora\manifest.json)", R"({"name":"Kelvora"})");
        tree.file(R"(\Ext\kelvora\manifest.json)", R"({"name":"Kelvora"})");
        tree.file(R"(C:Ext\kelvora\manifest.json)", R"({"name":"Kelvora"})");
        tree.file(R"(1:\Ext\kelvora\manifest.json)", R"({"name":"Kelvora"})");
        tree.file(chromeData + R"(\Default\Preferences)", prefs({{idA, entry(c.name, c.path)}}));

        const auto found = discover(tree);
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].Config.ExtensionID, c.taken ? idA : "") << c.what;
        Strings manifests;
        for (const auto& read : tree.reads)
            if (read.ends_with("manifest.json")) manifests.push_back(read);
        EXPECT_EQ(manifests, c.manifestRead ? Strings{*c.manifestRead} : Strings{}) << c.what;
    }
}

TEST(Discover, LabelsConfigsAndTheirOrder) {
    Tree tree = machine();
    tree.file(programFilesX86 + chromeExe, "MZ");
    tree.file(local + edgeExe, "MZ");
    const std::string kelvora = entry("Kelvora");
    tree.file(chromeData + R"(\Profile 2\Preferences)", prefs({{idB, kelvora}, {idA, kelvora}}));
    tree.file(chromeData + R"(\Profile 10\Secure Preferences)", prefs({{idP, kelvora}}));
    tree.folder(chromeData + R"(\Default)");
    tree.file(chromeData + R"(\Profile 1\Preferences)", prefs({{idA, kelvora}}));
    tree.file(edgeData + R"(\Default\Preferences)", prefs({{idB, kelvora}}));
    tree.folder(edgeData + R"(\Profile 1)");

    const auto found = discover(tree);
    EXPECT_EQ(labels(found), (Strings{
                                 "Chrome · Default · nhập ID tiện ích",
                                 "Chrome · Profile 1 · " + idA,
                                 "Chrome · Profile 10 · " + idP,
                                 "Chrome · Profile 2 · " + idA,
                                 "Chrome · Profile 2 · " + idB,
                                 "Edge · Default · " + idB,
                                 "Edge · Profile 1 · nhập ID tiện ích",
                             }));
    // The separator is a space, U+00B7 and a space: four bytes.
    EXPECT_EQ(found[1].Label.substr(6, 4), "\x20\xC2\xB7\x20");

    const std::vector<std::string> times{"11:59:59", "23:59:59"};
    const Config expected[] = {
        {programFilesX86 + chromeExe, "Default", "", times, "", false},
        {programFilesX86 + chromeExe, "Profile 1", idA, times, "", false},
        {programFilesX86 + chromeExe, "Profile 10", idP, times, "", false},
        {programFilesX86 + chromeExe, "Profile 2", idA, times, "", false},
        {programFilesX86 + chromeExe, "Profile 2", idB, times, "", false},
        {local + edgeExe, "Default", idB, times, "", false},
        {local + edgeExe, "Profile 1", "", times, "", false},
    };
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].Config, expected[i]) << found[i].Label;
}

TEST(Discover, TheEnvironmentIsReadAfreshForEveryBrowserAndEveryCall) {
    Tree tree = machine();
    tree.file(programFiles + chromeExe, "MZ");
    tree.folder(chromeData + R"(\Default)");
    const std::string otherLocal = R"(D:\Local)";
    tree.file(otherLocal + edgeExe, "MZ");
    tree.folder(otherLocal + R"(\Microsoft\Edge\User Data\Profile 7)");
    tree.folder(edgeData + R"(\Profile 8)");
    // LOCALAPPDATA changes once Chrome's profiles have been listed.
    tree.afterList = [&](Tree& t) { t.env["LOCALAPPDATA"] = otherLocal; };
    const auto first = discover(tree);
    EXPECT_EQ(labels(first),
              (Strings{"Chrome · Default" + fallback, "Edge · Profile 7" + fallback}));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].Config.Browser, otherLocal + edgeExe);

    tree.afterList = nullptr;
    tree.env["LOCALAPPDATA"] = local;
    tree.env["ProgramFiles"] = R"(E:\Nowhere)";
    EXPECT_TRUE(discover(tree).empty());
}

TEST(NamesKelvora, LowerCasedNameContainsTheWord) {
    const struct {
        std::string name;
        bool expected;
    } cases[] = {
        {"kelvora", true},
        {"Kelvora", true},
        {"KELVORA", true},
        {"kElVoRa", true},
        {"Tiện ích Kelvora – đồng bộ", true},
        {"xkelvorax", true},
        {"\u212A"
         "elvora",
         true}, // KELVIN SIGN lower-cases to k
        {"\u212A"
         "ELVORA",
         true},
        {"\u0130kelvora", true}, // a multi-character lower case before the word
        {"kelvor", false},
        {"kelvor a", false},
        {"kel\u00ADvora", false}, // a soft hyphen inside
        {"\uFF2B"
         "elvora",
         false},                 // FULLWIDTH K lower-cases to a fullwidth k
        {"kelvor\u0430", false}, // CYRILLIC a
        {"k\u0435lvora", false}, // CYRILLIC e
        {"kelvo\u0280a", false}, // LATIN LETTER SMALL CAPITAL R
        {"kelvor\u212B", false}, // ANGSTROM SIGN lower-cases to å, not a
        {"kelv\u00D3ra", false}, // O WITH ACUTE lower-cases to ó
        {"", false},
        {"Google Docs Offline", false},
        {"kelvor\xFF"
         "a",
         false}, // a bad byte is a character of its own
        {"kelvora\xFF", true},
    };
    for (const auto& c : cases) EXPECT_EQ(namesKelvora(c.name), c.expected) << c.name;
}

TEST(IsAbsoluteExtensionPath, DriveOrTwoSeparators) {
    const struct {
        std::string path;
        bool expected;
    } cases[] = {
        {R"(C:\x)", true},    {"C:/x", true},      {"z:\\", true},         {R"(\\server\s)", true},
        {"//server/s", true}, {R"(\/x)", true},    {R"(/\x)", true},       {R"(\\?\C:\x)", true},
        {"C:", false},        {"C:x", false},      {R"(\x)", false},       {"/x", false},
        {R"(1:\x)", false},   {R"(é:\x)", false},  {R"(\??\C:\x)", false}, {"x", false},
        {"", false},          {R"(CC:\x)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAbsoluteExtensionPath(c.path), c.expected) << c.path;
}

TEST(ExtensionRecords, ManifestName) {
    const struct {
        std::string document;
        std::string name;
    } cases[] = {
        {R"({"name":"Kelvora","version":"1.0"})", "Kelvora"},
        {R"({"Name":"a"})", "a"},
        {R"({"name":"a","name":"b"})", "b"},
        {R"({"name":"a","name":null})", "a"},
        {R"({"name":"Kelvora","version":3})", "Kelvora"}, // the version is not decoded
        {R"({"name":"Kelvora","icons":{"16":"x.png"}})", "Kelvora"},
        {R"({"name":7})", ""},
        {R"({"name":["Kelvora"]})", ""},
        {R"({"short_name":"Kelvora"})", ""},
        {R"({"name":"Kelvora")", ""},
        {R"({"name":"Kelvora"} {})", ""},
        {R"(["Kelvora"])", ""},
        {R"("Kelvora")", ""},
        {"null", ""},
        {"", ""},
        {"\xEF\xBB\xBF{\"name\":\"Kelvora\"}", ""}, // a byte-order mark is not JSON
        {"{\"name\":\"Kel\xFFvora\"}", "Kel\uFFFDvora"},
    };
    for (const auto& c : cases) EXPECT_EQ(manifestName(c.document), c.name) << c.document;
}

TEST(ExtensionRecords, PreferenceSettings) {
    const auto settings = extensionSettings(
        R"({"extensions":{"settings":{"x":{"path":"C:\\e","manifest":{"name":"N","version":"1"}},)"
        R"("y":{}}}})");
    ASSERT_TRUE(settings);
    ASSERT_EQ(settings->size(), 2u);
    EXPECT_EQ(settings->at("x").Path, R"(C:\e)");
    EXPECT_EQ(settings->at("x").Manifest.Name, "N");
    EXPECT_EQ(settings->at("x").Manifest.Version, "1");
    EXPECT_EQ(settings->at("y").Path, "");

    const auto wrong = extensionSettings(R"({"extensions":{"settings":{"x":{"path":1}}}})");
    ASSERT_FALSE(wrong);
    EXPECT_FALSE(wrong.error().text.empty());
    EXPECT_FALSE(extensionSettings("{"));
    const auto none = extensionSettings(R"({"extensions":null})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

} // namespace
