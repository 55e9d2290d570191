// Profile discovery over real folders and files, with LOCALAPPDATA, ProgramFiles and
// ProgramFiles(x86) pointing into a temporary folder; and the folder listing below it.

#include "app/discovery.hpp"
#include "core/json.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "support/windows.hpp"

#include <gtest/gtest.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace kelvora {
namespace {

using Strings = std::vector<std::string>;

const std::string chromeExe = R"(Google\Chrome\Application\chrome.exe)";
const std::string edgeExe = R"(Microsoft\Edge\Application\msedge.exe)";
const std::string idA(32, 'a');
const std::string idB(32, 'b');
const std::string idC(32, 'c');
const std::string idD(32, 'd');
const std::string ask = " · nhập ID tiện ích";

std::string quoted(const std::string& text) {
    return json::encode(text);
}

std::string entry(const std::string& name, const std::string& path = "") {
    return R"({"path":)" + quoted(path) + R"(,"manifest":{"name":)" + quoted(name) +
           R"(,"version":"3.1"},"location":1})";
}

std::string prefs(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::string members;
    for (const auto& [id, value] : settings)
        members += (members.empty() ? "" : ",") + quoted(id) + ":" + value;
    return R"({"extensions":{"settings":{)" + members + R"(}},"profile":{"name":"Cá nhân"}})";
}

Strings labels(const std::vector<Installation>& found) {
    Strings out;
    for (const auto& installation : found) out.push_back(installation.Label);
    return out;
}

// A user whose three folders live in a temporary folder with Vietnamese letters and spaces.
class Discovery : public ::testing::Test {
protected:
    test::TempDir root;
    std::string local = root / "Người dùng\\AppData\\Local";
    std::string programFiles = root / "Program Files";
    std::string programFilesX86 = root / "Program Files (x86)";
    std::string chromeData = local + "\\Google\\Chrome\\User Data";
    std::string edgeData = local + "\\Microsoft\\Edge\\User Data";
    test::ScopedEnv envLocal{"LOCALAPPDATA", local};
    test::ScopedEnv envProgramFiles{"ProgramFiles", programFiles};
    test::ScopedEnv envProgramFilesX86{"ProgramFiles(x86)", programFilesX86};

    static void put(const std::string& path, const std::string& bytes) {
        test::makeDirs(path.substr(0, path.rfind('\\')));
        test::writeFile(path, bytes);
    }
};

TEST_F(Discovery, NeitherBrowserGivesAnEmptyList) {
    put(chromeData + "\\Default\\Preferences", prefs({{idA, entry("Kelvora")}}));
    put(edgeData + "\\Default\\Preferences", prefs({{idA, entry("Kelvora")}}));
    // Installed somewhere no base variable names.
    put(root / "Elsewhere\\" + chromeExe, "MZ");
    EXPECT_EQ(labels(discover()), Strings{});
}

TEST_F(Discovery, ChromeOnlyBelowProgramFilesX86WithProfilesBelowLocalAppData) {
    put(programFilesX86 + "\\" + chromeExe, "MZ");
    put(chromeData + "\\Default\\Preferences", prefs({{idA, entry("Kelvora")}}));
    put(programFilesX86 + "\\Google\\Chrome\\User Data\\Profile 1\\Preferences", "{}");
    const auto found = discover();
    ASSERT_EQ(labels(found), Strings{"Chrome · Default · " + idA});
    EXPECT_EQ(found[0].Config, (Config{programFilesX86 + "\\" + chromeExe,
                                       "Default",
                                       idA,
                                       {"11:59:59", "23:59:59"},
                                       "",
                                       false}));
}

TEST_F(Discovery, UnsetBaseVariablesTestThePathRelativeToTheCurrentFolder) {
    const std::string cwd = root / "Thư mục hiện tại";
    put(cwd + "\\" + chromeExe, "MZ");
    put(cwd + "\\Google\\Chrome\\User Data\\Profile 4\\Preferences", "{}");
    put(programFiles + "\\" + edgeExe, "MZ");
    put(edgeData + "\\Default\\Preferences", "{}");
    test::ScopedEnv unsetLocal{"LOCALAPPDATA", std::nullopt};
    test::ScopedEnv emptyProgramFiles{"ProgramFiles", ""};
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(test::wide(cwd).c_str()));
    const auto found = discover();
    SetCurrentDirectoryW(previous);
    // Edge is installed below the emptied ProgramFiles, so it is not found.
    ASSERT_EQ(labels(found), Strings{"Chrome · Profile 4" + ask});
    EXPECT_EQ(found[0].Config.Browser, chromeExe);
}

TEST_F(Discovery, ProfilesExtensionsAndTheExactOrder) {
    put(programFiles + "\\" + chromeExe, "MZ");
    put(local + "\\" + edgeExe, "MZ");
    const std::string kelvora = entry("Kelvora – đồng bộ đơn hàng");
    const std::string other = entry("Google Docs Offline");
    const std::string extensionDir = root / "Tiện ích\\kelvora";
    put(extensionDir + "\\manifest.json", R"({"name":"KELVORA","manifest_version":3})");
    put(root / "other\\manifest.json", R"({"name":"Other"})");

    // Two Kelvora extensions and one other.
    put(chromeData + "\\Default\\Preferences",
        prefs({{idB, kelvora}, {idC, other}, {idA, entry("kelvora beta")}}));
    // The same id in both files; one that fails the name test first and passes second.
    put(chromeData + "\\Profile 1\\Preferences", prefs({{idA, kelvora}, {idB, other}}));
    put(chromeData + "\\Profile 1\\Secure Preferences", prefs({{idA, kelvora}, {idB, kelvora}}));
    // Names from manifest.json: only for an empty name and an absolute path.
    put(chromeData + "\\Profile 2\\Preferences", prefs({{idA, entry("", extensionDir)},
                                                        {idB, entry("", "Tiện ích\\kelvora")},
                                                        {idC, entry("Other", extensionDir)},
                                                        {idD, entry("Kelvora", root / "other")}}));
    // Wrong-typed members fail the whole file; a null extensions member is no error.
    put(chromeData + "\\Profile 10\\Preferences",
        prefs({{idA, kelvora}, {idB, R"({"path":7,"manifest":{"name":"Kelvora"}})"}}));
    put(chromeData + "\\Profile 10\\Secure Preferences", R"({"extensions":null})");
    // Unreadable and broken files.
    test::makeDirs(chromeData + "\\Profile 3\\Preferences"); // a folder cannot be read
    put(chromeData + "\\Profile 3\\Secure Preferences", R"({"extensions":{"settings":{)");
    put(chromeData + "\\Profile 5\\Preferences", prefs({{idA, kelvora}}) + ",");
    put(chromeData + "\\Profile 5\\Secure Preferences", prefs({{idD, kelvora}}));
    // Not profiles.
    for (const char* name : {"Guest Profile", "System Profile", "Profile 1a", "Crashpad"})
        put(chromeData + "\\" + name + "\\Preferences", prefs({{idA, kelvora}}));
    put(chromeData + "\\Profile 6", prefs({{idA, kelvora}})); // a file named like a profile
    put(chromeData + "\\Local State", "{}");

    put(edgeData + "\\Default\\Secure Preferences", prefs({{idC, kelvora}}));
    // Profile folders are matched case-sensitively.
    put(edgeData + "\\profile 1\\Preferences", prefs({{idA, kelvora}}));

    EXPECT_EQ(labels(discover()), (Strings{
                                      "Chrome · Default · " + idA,
                                      "Chrome · Default · " + idB,
                                      "Chrome · Profile 1 · " + idA,
                                      "Chrome · Profile 1 · " + idB,
                                      "Chrome · Profile 10" + ask,
                                      "Chrome · Profile 2 · " + idA,
                                      "Chrome · Profile 2 · " + idD,
                                      "Chrome · Profile 3" + ask,
                                      "Chrome · Profile 5 · " + idD,
                                      "Edge · Default · " + idC,
                                  }));
}

TEST_F(Discovery, AFileHeldOpenByAnotherProgramIsPassedOver) {
    put(programFiles + "\\" + chromeExe, "MZ");
    const std::string held = chromeData + "\\Default\\Preferences";
    put(held, prefs({{idA, entry("Kelvora")}}));
    put(chromeData + "\\Default\\Secure Preferences", prefs({{idB, entry("Kelvora")}}));
    const HANDLE other = CreateFileW(test::wide(held).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const auto found = discover();
    CloseHandle(other);
    EXPECT_EQ(labels(found), Strings{"Chrome · Default · " + idB});
    EXPECT_EQ(labels(discover()),
              (Strings{"Chrome · Default · " + idA, "Chrome · Default · " + idB}));
}

// Preference files and manifests over the whole-file limit are passed over as unreadable
// (sparse files: they take no disk space).
TEST_F(Discovery, FilesOverTheSizeLimitArePassedOver) {
    put(programFiles + "\\" + chromeExe, "MZ");
    const std::string big = prefs({{idA, entry("Kelvora")}});
    test::makeDirs(chromeData + "\\Default");
    test::writeSparseFile(chromeData + "\\Default\\Preferences", 100ull << 30, big);
    put(chromeData + "\\Default\\Secure Preferences", prefs({{idB, entry("Kelvora")}}));
    const std::string extension = root / "Extensions\\kelvora";
    test::makeDirs(extension);
    test::writeSparseFile(extension + "\\manifest.json", (256ull << 20) + 1,
                          R"({"name":"Kelvora"})");
    put(chromeData + "\\Profile 1\\Preferences", prefs({{idC, entry("", extension)}}));
    EXPECT_EQ(labels(discover()),
              (Strings{"Chrome · Default · " + idB, "Chrome · Profile 1" + ask}));
}

// Makes `link` a junction to `target`; false where the file system cannot make one.
bool makeJunction(const std::string& link, const std::string& target) {
    test::makeDirs(link);
    const HANDLE h =
        CreateFileW(test::wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The mount-point form of the reparse data: tag, sizes, then the NT name of the target
    // and an empty print name, both zero-terminated.
    const std::wstring name = L"\\??\\" + test::wide(target);
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(8 + 8 + nameBytes + 2 * sizeof(wchar_t));
    const auto put16 = [&](std::size_t at, std::size_t v) {
        buffer[at] = static_cast<unsigned char>(v);
        buffer[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, buffer.size() - 8); // ReparseDataLength
    put16(8, 0);                 // SubstituteNameOffset
    put16(10, nameBytes);        // SubstituteNameLength
    put16(12, nameBytes + 2);    // PrintNameOffset
    put16(14, 0);                // PrintNameLength
    std::memcpy(buffer.data() + 16, name.data(), nameBytes);
    DWORD returned = 0;
    const BOOL ok =
        DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    return ok;
}

// A LOCALAPPDATA whose Chrome "User Data" holds "Profile 7", a link to a folder elsewhere.
struct LinkedProfile {
    std::string local;
    std::string elsewhere;
};

// Windows makes it here, as a junction. Wine can make no link, so under Wine the suite's
// fixture has laid out the same tree with a link that Wine reports as one
// (tests/wine/start), and names it in KELVORA_LINKS. Nothing when neither can be had.
std::optional<LinkedProfile> linkedProfile(const test::TempDir& root) {
    LinkedProfile made{root / "Linked\\Local", root / "Linked\\Elsewhere"};
    test::makeDirs(made.elsewhere);
    if (makeJunction(made.local + "\\Google\\Chrome\\User Data\\Profile 7", made.elsewhere))
        return made;
    wchar_t prepared[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"KELVORA_LINKS", prepared, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    const std::string links = test::narrow(std::wstring(prepared, n));
    return LinkedProfile{links + "\\Local", links + "\\Elsewhere"};
}

TEST_F(Discovery, ALinkToAProfileFolderIsNotFollowed) {
    put(programFiles + "\\" + chromeExe, "MZ");
    const auto linked = linkedProfile(root);
    if (!linked) GTEST_SKIP() << "this file system cannot make a link to a folder";
    test::ScopedEnv linkedLocal{"LOCALAPPDATA", linked->local};
    const std::string userData = linked->local + "\\Google\\Chrome\\User Data";
    put(linked->elsewhere + "\\Preferences", prefs({{idA, entry("Kelvora")}}));
    test::makeDirs(userData + "\\Default");
    ASSERT_TRUE(test::exists(userData + "\\Profile 7\\Preferences"));
    // The link is there, its target being there, but it is listed as what it is: not a
    // folder (folders end in a backslash here).
    EXPECT_TRUE(platform::queryPath(userData + "\\Profile 7"));
    Strings listed;
    for (const auto& e : platform::listDirectory(userData).entries)
        listed.push_back(e.name + (e.directory ? "\\" : ""));
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (Strings{"Default\\", "Profile 7"}));
    EXPECT_EQ(labels(discover()), Strings{"Chrome · Default" + ask});
}

TEST(Listing, EntriesWithTheirOwnTypes) {
    test::TempDir root;
    test::makeDirs(root / "Thư mục con");
    test::writeFile(root / "tệp.txt", "x");
    test::writeFile(root / "Preferences", "");
    auto listing = platform::listDirectory(root.path());
    ASSERT_TRUE(listing.status) << listing.status.error().text;
    std::ranges::sort(listing.entries, {}, &DirectoryEntry::name);
    EXPECT_EQ(listing.entries, (std::vector<DirectoryEntry>{
                                   {"Preferences", false},
                                   {"Thư mục con", true},
                                   {"tệp.txt", false},
                               }));

    const auto empty = platform::listDirectory(root / "Thư mục con");
    EXPECT_TRUE(empty.status);
    EXPECT_TRUE(empty.entries.empty());
}

TEST(Listing, WhatCannotBeListedIsAnErrorWithNoEntries) {
    test::TempDir root;
    test::writeFile(root / "file", "x");
    for (const std::string& path : {root / "missing", root / "missing\\deeper", root / "file"}) {
        const auto listing = platform::listDirectory(path);
        EXPECT_TRUE(listing.entries.empty()) << path;
        ASSERT_FALSE(listing.status) << path;
        EXPECT_TRUE(
            listing.status.error().text.starts_with("Không đọc được thư mục “" + path + "”"))
            << listing.status.error().text;
    }
}

} // namespace
} // namespace kelvora
