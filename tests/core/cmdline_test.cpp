#include "core/cmdline.hpp"
#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

std::vector<std::string> splitUtf8(std::string_view line) {
    std::vector<std::string> out;
    for (const auto& a : cmdline::split(utf8::toUtf16(line))) out.push_back(utf8::fromUtf16(a));
    return out;
}

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsLikeWindows) {
    const struct {
        std::string line;
        Args expected;
    } cases[] = {
        {"", {}},
        {"a.exe", {"a.exe"}},
        {R"("C:\Program Files\a.exe" x)", {R"(C:\Program Files\a.exe)", "x"}},
        {R"("C:\dir\"x y)", {R"(C:\dir\)", "x", "y"}}, // no escapes in the program
        {"a.exe  --run   b ", {"a.exe", "--run", "b"}},
        {"a.exe\t\"x y\"\tz", {"a.exe", "x y", "z"}},
        {R"(a.exe a\\b "c\\" d\"e \\\"f)", {"a.exe", R"(a\\b)", R"(c\)", R"(d"e)", R"(\"f)"}},
        {R"(a.exe "" x)", {"a.exe", "", "x"}},
        {R"(a.exe "a""b")", {"a.exe", R"(a"b)"}},
        {R"(a.exe """a""")", {"a.exe", R"("a")"}},
        {R"(a.exe "x y)", {"a.exe", "x y"}},
        {" a.exe b", {"", "a.exe", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitUtf8(c.line), c.expected) << c.line;
}

TEST(CommandLine, ComposeRoundTripsAwkwardArguments) {
    const Args args = {"plain",
                       "",
                       "with space",
                       "tab\there",
                       R"(quote"in)",
                       R"(end\)",
                       R"(end\\)",
                       R"(sp ace\)",
                       R"(\"mixed\\"\)",
                       R"(\\server\x)",
                       "Tiếng Việt",
                       "--profile-directory=Profile 1",
                       "\"",
                       "\\"};
    const std::string program = R"(C:\Program Files\Google\Chrome\Application\chrome.exe)";
    Args expected = {program};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(splitUtf8(cmdline::compose(program, args)), expected);
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(cmdline::quoted("--new-window"), "--new-window");
    EXPECT_EQ(cmdline::quoted(R"(C:\a\b)"), R"(C:\a\b)");
    EXPECT_EQ(cmdline::quoted(""), R"("")");
    EXPECT_EQ(cmdline::quoted(R"(a b\)"), R"("a b\\")");
    EXPECT_EQ(cmdline::quoted(R"(a"b)"), R"("a\"b")");
    EXPECT_EQ(cmdline::compose("C:\\x\\reg.exe", {"add"}), "C:\\x\\reg.exe add");
}

} // namespace
