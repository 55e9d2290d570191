#include "core/winpath.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

TEST(WinPath, Join) {
    const struct {
        std::initializer_list<std::string_view> parts;
        std::string expected;
    } cases[] = {
        {{R"(C:\Users\an\AppData\Local)", "Kelvora", "Windows"},
         R"(C:\Users\an\AppData\Local\Kelvora\Windows)"},
        {{"", "Kelvora", "Windows"}, R"(Kelvora\Windows)"},
        {{"", "", ""}, ""},
        {{R"(C:\a\)", R"(\b)"}, R"(C:\a\b)"},
        {{"C:/a//b", "c/d"}, R"(C:\a\b\c\d)"},
        {{R"(C:\a\.\b)", "."}, R"(C:\a\b)"},
        {{R"(C:\a\b\..)", "c"}, R"(C:\a\c)"},
        {{R"(C:\..)", "a"}, R"(C:\a)"},
        {{"..", "a"}, R"(..\a)"},
        {{R"(a\..\..)", "b"}, R"(..\b)"},
        {{"a", ".."}, "."},
        {{"C:", "a"}, "C:a"},
        {{R"(\\server\share)", "x"}, R"(\\server\share\x)"},
        {{"System32", "reg.exe"}, R"(System32\reg.exe)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(winpath::join(c.parts), c.expected) << ::testing::PrintToString(c.parts.size());
}

// A base that is only a root ("\" or "/" in LOCALAPPDATA or SystemRoot) must stay on the
// current drive: glued to the next part, its separator would otherwise turn the product's
// own folder name into a server to log on to. A network or device prefix is kept only
// where the base itself names the server or device.
TEST(WinPath, JoinNeverMakesANetworkPathOfItsParts) {
    const struct {
        std::initializer_list<std::string_view> parts;
        std::string expected;
    } cases[] = {
        {{"\\", "Kelvora", "Windows"}, R"(\Kelvora\Windows)"},
        {{"/", "Kelvora", "Windows"}, R"(\Kelvora\Windows)"},
        {{R"(\\)", "Kelvora", "Windows"}, R"(\Kelvora\Windows)"},
        {{"//", "Kelvora", "Windows"}, R"(\Kelvora\Windows)"},
        {{R"(\\\)", "Kelvora", "Windows"}, R"(\Kelvora\Windows)"},
        {{R"(\/)", "Kelvora", "Windows"}, R"(\Kelvora\Windows)"},
        {{"\\", "System32", "schtasks.exe"}, R"(\System32\schtasks.exe)"},
        {{"\\", R"(\Google\Chrome\User Data)"}, R"(\Google\Chrome\User Data)"},
        {{"\\", R"(\\x)"}, R"(\x)"},
        {{"", "\\", R"(\\x)"}, R"(\x)"},
        {{R"(\\\Users\an)", "Kelvora"}, R"(\Users\an\Kelvora)"},
        {{R"(\\?\)", "Kelvora"}, R"(\?\Kelvora)"},
        {{R"(\\.\)", "Kelvora"}, R"(\Kelvora)"},
        {{R"(\\?\UNC\)", "Kelvora"}, R"(\?\UNC\Kelvora)"},
        {{R"(\\.\UNC)", "Kelvora"}, R"(\UNC\Kelvora)"},
        {{"C:", R"(\\x)"}, R"(C:\x)"},
        // The base's own server, share or device stays.
        {{R"(\\server\share)", "Kelvora"}, R"(\\server\share\Kelvora)"},
        {{"//server/share/", "Kelvora"}, R"(\\server\share\Kelvora)"},
        {{R"(\\server)", "Kelvora"}, R"(\\server\Kelvora)"},
        {{R"(\\?\C:\Users)", "Kelvora"}, R"(\\?\C:\Users\Kelvora)"},
        {{R"(\\.\UNC\server\share)", "x"}, R"(\\.\UNC\server\share\x)"},
        {{R"(\\server\share)", R"(\\x)"}, R"(\\server\share\x)"},
    };
    for (const auto& c : cases) {
        const std::string joined = winpath::join(c.parts);
        EXPECT_EQ(joined, c.expected) << *c.parts.begin() << " + " << *(c.parts.end() - 1);
    }
}

// "\\?\UNC\server\share" is a share as "\\.\UNC\server\share" and "\\server\share" are.
TEST(WinPath, VolumeLength) {
    const struct {
        std::string_view path;
        std::size_t volume;
    } cases[] = {
        {R"(C:\x)", 2},
        {"C:", 2},
        {R"(\\server\share\x)", 14},
        {R"(\\.\UNC\server\share\x)", 20},
        {R"(\\?\UNC\server\share\x)", 20},
        {R"(\\?\unc\server\share\x)", 20},
        {R"(//?/UNC/server/share/x)", 20},
        {R"(\\?\UNC\server\share)", 20},
        {R"(\\?\UNC\server)", 14},
        {R"(\\?\C:\x)", 6},
        {R"(\\.\pipe\x)", 8},
        {R"(\??\C:\x)", 6},
        {R"(\x)", 0},
        {"x", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(winpath::volumeLength(c.path), c.volume) << c.path;
}

// Windows hands a "\\?\" or "\??\" path to the file system as it stands: "." and ".." are
// names there, never steps. Every other path has them resolved.
TEST(WinPath, CleanLeavesDotsOfVerbatimPaths) {
    const struct {
        std::string_view path, expected;
    } cases[] = {
        {R"(\\?\C:\a\..\b)", R"(\\?\C:\a\..\b)"},
        {R"(\\?\C:\a\.\b)", R"(\\?\C:\a\.\b)"},
        {R"(\\?\C:\..)", R"(\\?\C:\..)"},
        {R"(\\?\UNC\server\share\..\x)", R"(\\?\UNC\server\share\..\x)"},
        {R"(\??\C:\a\..\b)", R"(\??\C:\a\..\b)"},
        {R"(\\?\C:\a\\b)", R"(\\?\C:\a\b)"},
        // Not verbatim: resolved as before.
        {R"(\\.\C:\a\..\b)", R"(\\.\C:\b)"},
        {R"(\\.\UNC\server\share\a\..\x)", R"(\\.\UNC\server\share\x)"},
        {R"(//?/C:/a/../b)", R"(\\?\C:\b)"},
        {R"(\\server\share\a\..\b)", R"(\\server\share\b)"},
        {R"(C:\a\..\b)", R"(C:\b)"},
    };
    for (const auto& c : cases) EXPECT_EQ(winpath::clean(c.path), c.expected) << c.path;
}

TEST(WinPath, LastElement) {
    const struct {
        std::string_view path, expected;
    } cases[] = {
        {R"(C:\x\chrome.exe)", "chrome.exe"},
        {"C:/x/chrome.exe", "chrome.exe"},
        {R"(C:\x/mixed\msedge.exe)", "msedge.exe"},
        {R"(C:\x\chrome.exe\\)", "chrome.exe"},
        {"C:chrome.exe", "chrome.exe"},
        {R"(\\server\share)", "\\"},
        {R"(\\server\share\chrome.exe)", "chrome.exe"},
        // The long form of a network path: the server and the share are the volume.
        {R"(\\?\UNC\server\share\chrome.exe)", "chrome.exe"},
        {"//?/UNC/server/chrome.exe", "\\"},
        {R"(\\.\UNC\server\chrome.exe)", "\\"},
        {"C:\\", "\\"},
        {"chrome.exe", "chrome.exe"},
        {"", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(winpath::lastElement(c.path), c.expected) << c.path;
}

TEST(WinPath, IsAbsolute) {
    for (const char* path : {R"(C:\x)", "C:/x", R"(\\server\share)", "//server/share",
                             R"(\\?\C:\x)", R"(\??\C:\x)", R"(\\.\pipe\x)"})
        EXPECT_TRUE(winpath::isAbsolute(path)) << path;
    for (const char* path : {"x", "C:x", "C:", R"(\x)", "/x", R"(\??\C:)", R"(\??\\x)", ""})
        EXPECT_FALSE(winpath::isAbsolute(path)) << path;
}

// Where the system folder may be taken from SystemRoot: only a drive path names one on
// this machine whatever the current folder; the rest would make a tool's path relative or
// put it on a server.
TEST(WinPath, IsDrivePath) {
    for (const char* path : {R"(C:\Windows)", "c:/windows", R"(D:\)", R"(Z:\x\y)"})
        EXPECT_TRUE(winpath::isDrivePath(path)) << path;
    for (const char* path :
         {"", "C:", "C:Windows", R"(\Windows)", "Windows", R"(\\server\share)", R"(\\?\C:\Windows)",
          R"(\??\C:\Windows)", R"(1:\x)", R"(::\x)", R"( C:\Windows)"})
        EXPECT_FALSE(winpath::isDrivePath(path)) << path;
}

} // namespace
