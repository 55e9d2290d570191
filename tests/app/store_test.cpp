// The configuration store over real files in a temporary LOCALAPPDATA.

#include "app/store.hpp"
#include "support/agent_home.hpp"
#include "support/capabilities.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace kelvora {
namespace {

using test::readFile;

Config sample() {
    return {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
            "Profile 2",
            "abcdefghijklmnopabcdefghijklmnop",
            {"11:59:59", "23:59:59"},
            "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE",
            true};
}

class Store : public ::testing::Test, protected test::AgentHome {
protected:
    Store() : AgentHome("AppData\\Local") {}
};

TEST_F(Store, PathsFollowLocalAppData) {
    EXPECT_EQ(installDir(), dir);
    EXPECT_EQ(configPath(), configFile);
    EXPECT_EQ(installedExe(), exe);
}

TEST_F(Store, SaveWritesTheExactLayoutAndLoadGivesTheRecordBack) {
    Config config = sample();
    config.Browser = R"(C:\Users\Nguyễn Văn A\<&>\chrome.exe)";
    ASSERT_TRUE(saveConfig(config));
    EXPECT_EQ(readFile(configFile),
              "{\n"
              "  \"Browser\": \"C:\\\\Users\\\\Nguyễn Văn "
              "A\\\\\\u003c\\u0026\\u003e\\\\chrome.exe\",\n"
              "  \"Profile\": \"Profile 2\",\n"
              "  \"ExtensionID\": \"abcdefghijklmnopabcdefghijklmnop\",\n"
              "  \"Times\": [\n"
              "    \"11:59:59\",\n"
              "    \"23:59:59\"\n"
              "  ],\n"
              "  \"Token\": \"AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE\",\n"
              "  \"Enabled\": true\n"
              "}");
    const auto loaded = loadConfig();
    ASSERT_TRUE(loaded) << loaded.error().text;
    EXPECT_EQ(*loaded, config);
    EXPECT_FALSE(test::exists(dir + "\\config.json.tmp"));
    // Nor a temporary file of any other name.
    EXPECT_EQ(test::listDir(dir), std::vector<std::string>{"config.json"});
}

TEST_F(Store, EmptyTokenIsWrittenAndLoadChecksTheRecord) {
    Config config = sample();
    config.Token = "";
    config.Enabled = false;
    ASSERT_TRUE(saveConfig(config));
    EXPECT_NE(readFile(configFile)->find("\"Token\": \"\",\n  \"Enabled\": false\n}"),
              std::string::npos);
    config.Times = {"08:00:00", "08:00:00"};
    ASSERT_TRUE(saveConfig(config)); // saving does not validate; loading does
    EXPECT_EQ(loadConfig().error().text, "Cần hai mốc giờ khác nhau, đúng HH:mm:ss.");
    config = sample();
    config.Browser = "chrome.exe";
    ASSERT_TRUE(saveConfig(config));
    EXPECT_EQ(loadConfig().error().text, "Trình duyệt, hồ sơ hoặc ID tiện ích chưa hợp lệ.");
}

TEST_F(Store, ReadingRulesOfTheFile) {
    const std::string body = R"("Browser": "C:\\x\\msedge.exe", "Profile": "Default",
        "ExtensionID": "abcdefghijklmnopabcdefghijklmnop", "Times": ["08:00:00", "20:30:00"])";
    test::writeFile(configFile, "{" + body + R"(, "Extra": {"a": [1, 2]}})");
    ASSERT_TRUE(loadConfig());
    EXPECT_EQ(loadConfig()->Token, "");
    test::writeFile(configFile, "{" + body + R"(, "Enabled": "yes"})");
    EXPECT_FALSE(loadConfig());
    test::writeFile(configFile, R"({"Times": ["08:00:00", 20]})");
    EXPECT_FALSE(loadConfig());
}

TEST_F(Store, MissingFileOrFolderIsTheFileLayersError) {
    const auto missing = loadConfig();
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text.starts_with("Không đọc được tệp “" + configFile + "”"))
        << missing.error().text;

    test::removeTree(top);
    const auto saved = saveConfig(sample());
    ASSERT_FALSE(saved);
    // The temporary file it could not create, beside config.json.
    EXPECT_TRUE(saved.error().text.starts_with("Không tạo được tệp tạm “" + dir + "\\config.json."))
        << saved.error().text;
    EXPECT_NE(saved.error().text.find(".tmp”"), std::string::npos) << saved.error().text;
    EXPECT_FALSE(test::exists(top));
}

// Left by saves that were ended halfway, or by an earlier version's one fixed name: they
// do not stand in the way of a save, and a save leaves them to the sweep (Schedule's).
TEST_F(Store, LeftoverTemporaryFilesDoNotStopASave) {
    const std::vector<std::string> leftovers = {"config.json.tmp",
                                                "config.json.0123456789abcdef.tmp"};
    for (const auto& name : leftovers) test::writeFile(dir + "\\" + name, std::string(10000, 'x'));
    ASSERT_TRUE(saveConfig(sample()));
    EXPECT_EQ(*loadConfig(), sample());
    for (const auto& name : leftovers)
        EXPECT_EQ(test::readFile(dir + "\\" + name), std::string(10000, 'x')) << name;
}

// Each save has a temporary file of its own: the name an earlier save wrote, held by
// another program that shares nothing (as that save would hold its own), is not this
// save's business, whatever the name is.
TEST_F(Store, ASaveDoesNotShareItsTemporaryFile) {
    test::FolderWatch watch(dir);
    ASSERT_TRUE(saveConfig(sample()));
    const auto earlier = watch.awaitName("config.json.", ".tmp");
    ASSERT_TRUE(earlier) << "no temporary file was seen beside config.json";
    const std::string held = dir + "\\" + *earlier;
    const test::Handle other(
        CreateFileW(test::wide(held).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(other) << held;
    Config changed = sample();
    changed.Profile = "Default";
    const Status saved = saveConfig(changed);
    ASSERT_TRUE(saved) << saved.error().text;
    EXPECT_EQ(*loadConfig(), changed);
    // Its own temporary file went with it; the other program's stays.
    auto names = test::listDir(dir);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"config.json", *earlier}));
}

TEST(StoreRelative, UnsetLocalAppDataMeansTheCurrentFolder) {
    test::TempDir root;
    test::ScopedEnv env{"LOCALAPPDATA", std::nullopt};
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(test::wide(root.path()).c_str()));
    const std::string relative(test::relativeAgentFolder);
    EXPECT_EQ(installDir(), relative);
    EXPECT_EQ(configPath(), relative + "\\config.json");
    test::makeDirs(root / relative);
    EXPECT_TRUE(saveConfig(sample()));
    const auto loaded = loadConfig();
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(test::exists(root / relative + "\\config.json"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, sample());
}

// "\" in LOCALAPPDATA is the root of the current drive, never a server named Kelvora.
TEST(StoreRootOnly, ARootOnlyLocalAppDataStaysOnTheCurrentDrive) {
    const std::string onDrive = "\\" + std::string(test::relativeAgentFolder);
    for (const char* root : {"\\", "/", R"(\\)", R"(\\\)", "//"}) {
        test::ScopedEnv env{"LOCALAPPDATA", root};
        EXPECT_EQ(installDir(), onDrive) << root;
        EXPECT_EQ(configPath(), onDrive + "\\config.json") << root;
        EXPECT_EQ(installedExe(), onDrive + "\\Kelvora-Windows.exe") << root;
    }
}

} // namespace
} // namespace kelvora

namespace kelvora {
namespace {

// Things in the way of a save: each gives a clear error and keeps the old file.
TEST_F(Store, ASaveThatCannotBeDoneKeepsTheOldFile) {
    ASSERT_TRUE(saveConfig(sample()));
    const auto before = readFile(configFile);
    Config changed = sample();
    changed.Profile = "Default";
    const auto attributes = [](const std::string& path, DWORD value) {
        return SetFileAttributesW(test::wide(path).c_str(), value);
    };
    std::optional<test::HeldFile> held;
    const struct {
        const char* name;
        std::function<void()> arrange, undo;
        std::string mentioned; // the path the error names
    } cases[] = {
        {"read-only config.json", [&] { attributes(configFile, FILE_ATTRIBUTE_READONLY); },
         [&] { attributes(configFile, FILE_ATTRIBUTE_NORMAL); }, "config.json”"},
        // Waited for within the bound, then given up on; it shares nothing, so that no
        // rename gets past it, with POSIX semantics or without.
        {"config.json held by a program that never lets go", [&] { held.emplace(configFile, 0); },
         [&] { held.reset(); }, "config.json”"},
    };
    for (const auto& c : cases) {
        c.arrange();
        const Status saved = saveConfig(changed);
        c.undo();
        ASSERT_FALSE(saved) << c.name;
        EXPECT_NE(saved.error().text.find(c.mentioned), std::string::npos)
            << c.name << ": " << saved.error().text;
        EXPECT_NE(saved.error().text.find("(mã "), std::string::npos) << saved.error().text;
        EXPECT_EQ(readFile(configFile), before) << c.name;
        // The save's own temporary file goes with it.
        EXPECT_EQ(test::listDir(dir), std::vector<std::string>{"config.json"}) << c.name;
    }
}

} // namespace
} // namespace kelvora

namespace kelvora {
namespace {

// The "(mã N)." that ends an error of the file layer: N, or nothing when it is not there.
std::optional<unsigned long> trailingCode(const std::string& text) {
    const std::string opening = "(mã ";
    const std::size_t at = text.rfind(opening);
    if (at == std::string::npos || !text.ends_with(").")) return std::nullopt;
    const std::string digits =
        text.substr(at + opening.size(), text.size() - 2 - at - opening.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoul(digits);
}

// Another program opens config.json, sharing everything (delete included), and keeps it
// open. Where the system documents a rename of POSIX semantics (NTFS, a recent enough
// Windows: posixRenameDocumented) it must work: the save goes past it, and the reader still
// reads the file it opened; without one (Wine, FAT32, exFAT) no rename can replace a file
// that is open, and the save fails cleanly once it has waited out its bound.
TEST_F(Store, ASavePastAReaderThatStaysDependsOnThePosixRename) {
    ASSERT_TRUE(saveConfig(sample()));
    const std::string file = dir + "\\config.json";
    const auto before = readFile(file);
    const bool documented = test::posixRenameDocumented(dir);
    const test::Capability posix = test::posixRenameOverAHeldFile(dir);
    test::note("rename with POSIX semantics over a held file in " + dir, posix);
    EXPECT_EQ(posix.available, documented) << "the probe's own rename, error " << posix.error;
    Config changed = sample();
    changed.Profile = "Default";

    const test::HeldFile reader(file, test::shareAll);
    ASSERT_TRUE(reader.held());
    const Status saved = saveConfig(changed);
    if (documented) {
        ASSERT_TRUE(saved) << saved.error().text;
        EXPECT_EQ(*loadConfig(), changed);
        EXPECT_EQ(reader.read(), before);
    } else {
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().text.starts_with("Không thay được tệp “" + file + "”: "))
            << saved.error().text;
        EXPECT_TRUE(trailingCode(saved.error().text)) << saved.error().text;
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(reader.read(), before);
    }
    EXPECT_EQ(test::listDir(dir), std::vector<std::string>{"config.json"});
}

} // namespace
} // namespace kelvora
