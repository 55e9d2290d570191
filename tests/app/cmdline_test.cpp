// The agent splits its own command line; it must agree with the system's splitter.

#include "core/cmdline.hpp"
#include "core/utf8.hpp"
#include "support/windows.hpp"

#include <shellapi.h>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// Gives the reference answer for both tests: Windows itself splits the line, and the result comes
// back as UTF-16 units to compare with the agent's.
std::vector<std::u16string> systemSplit(const std::u16string& line) {
    int count = 0;
    // Copies unit by unit, which keeps surrogate pairs intact because wchar_t is 16 bits wide on
    // Windows.
    const std::wstring w(line.begin(), line.end());
    wchar_t** args = CommandLineToArgvW(w.c_str(), &count);
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i) out.emplace_back(args[i], args[i] + wcslen(args[i]));
    // The pointer array and its strings are one allocation, so a single call frees both, and only
    // after the strings are copied.
    LocalFree(args);
    return out;
}

TEST(CommandLineAgainstSystem, SplitAgrees) {
    // Backslashes count only before a quote: \\\"f gives \"f, while a\\b stays as it is.
    const char* lines[] = {
        "a.exe",
        R"("C:\Program Files\a.exe" --run)",
        R"("C:\dir\"x y)",
        "a.exe  --run   b ",
        "a.exe\t\"x y\"\tz",
        R"(a.exe a\\b "c\\" d\"e \\\"f)",
        R"(a.exe "" x)",
        R"(a.exe "a""b" """a""" """" """"")",
        R"(a.exe "x y)",
        R"(a.exe chrome-extension://abc/ --parent-window=0)",
        R"(a.exe x\ y\\ "z\\\\" "\\\"")",
        R"(C:\a\b.exe "tiếng việt" 😀)",
    };
    for (const char* line : lines) {
        const std::u16string units = utf8::toUtf16(line);
        EXPECT_EQ(cmdline::split(units), systemSplit(units)) << line;
    }
}

TEST(CommandLineAgainstSystem, ComposedLinesSplitBack) {
    // A trailing backslash matters once an argument needs quotes: left single in "sp ace\", it
    // would escape the closing quote.
    const std::vector<std::string> args = {
        "",           "a b",        R"(a"b)",     R"(end\)",
        R"(end\\)",   R"(sp ace\)", R"(\"x\\"\)", "tab\tx",
        "Tiếng Việt", "\"",         "\\",         "--profile-directory=Profile 1"};
    const std::string program = R"(C:\Program Files\x\chrome.exe)";
    const auto split = systemSplit(utf8::toUtf16(cmdline::compose(program, args)));
    // Stops the test on a wrong count, since the loop below indexes split by args.
    ASSERT_EQ(split.size(), args.size() + 1);
    EXPECT_EQ(utf8::fromUtf16(split[0]), program);
    for (std::size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(utf8::fromUtf16(split[i + 1]), args[i]) << i;
}

} // namespace
} // namespace kelvora
