// Paths and command lines that hold a NUL. Windows takes a text up to its first NUL, so
// such a path would name a shorter one: every call that hands a path or a command line to
// Windows refuses it instead, and the file the shorter path names is left as it was.

#include "app/command.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/replace.hpp"
#include "support/stand_ins.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace kelvora {
namespace {

using namespace std::string_literals;

template <class T>
Status outcome(const Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

// "<what> “<path>”: <reason> (mã 123).": ERROR_INVALID_NAME, as for any name Windows
// cannot take.
void expectRefused(const Error& error, const std::string& what, const std::string& path,
                   const std::string& name) {
    EXPECT_TRUE(error.text.starts_with(what + " “" + path + "”: ")) << name << ": " << error.text;
    EXPECT_TRUE(error.text.ends_with("(mã 123).")) << name << ": " << error.text;
}

TEST(WindowsNames, TheFileCallsRefuseAPathWithANul) {
    test::TempDir root;
    const std::string victim = root / "config.json";
    const std::string other = root / "other.json";
    const std::string cut = victim + "\0.tmp"s;
    const struct {
        const char* name;
        std::string what;
        std::string path;
        std::function<Status()> call;
    } cases[] = {
        {"read", "Không đọc được tệp", cut, [&] { return outcome(platform::readFile(cut)); }},
        {"write", "Không ghi được tệp", cut, [&] { return platform::writeFile(cut, "new"); }},
        {"delete", "Không xóa được tệp", cut, [&] { return platform::removeFile(cut); }},
        {"replace onto it", "Không thay được tệp", cut,
         [&] { return platform::replaceFile(other, cut); }},
        {"replace from it", "Không thay được tệp", cut,
         [&] { return platform::replaceFile(cut, other); }},
        {"query", "Không tìm thấy", cut, [&] { return platform::queryPath(cut); }},
        {"create folders", "Không tạo được thư mục", root / "new\0x"s,
         [&] { return platform::createDirectories(root / "new\0x"s); }},
        {"list a folder", "Không đọc được thư mục", root.path() + "\0x"s,
         [&] { return platform::listDirectory(root.path() + "\0x"s).status; }},
        {"make a temporary file", "Không tạo được tệp tạm", "",
         [&] {
             return outcome(platform::TemporaryFile::create(root.path() + "\0x"s, taskFile()));
         }},
    };
    for (const auto& c : cases) {
        test::writeFile(victim, "keep");
        test::writeFile(other, "other");
        const Status status = c.call();
        ASSERT_FALSE(status) << c.name;
        if (c.path.empty())
            EXPECT_TRUE(status.error().text.ends_with("(mã 123).")) << status.error().text;
        else
            expectRefused(status.error(), c.what, c.path, c.name);
        EXPECT_EQ(test::readFile(victim), "keep") << c.name;
        EXPECT_EQ(test::readFile(other), "other") << c.name;
        auto names = test::listDir(root.path());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"config.json", "other.json"})) << c.name;
    }
}

// The program or one of its arguments cut short at the NUL would start another program, or
// the same with other arguments.
TEST(WindowsNames, NoProgramStartsFromACommandLineWithANul) {
    test::Schtasks schtasks;
    const std::string tool = systemExe("schtasks.exe");
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
    } cases[] = {
        {"the program", tool + "\0\\reg.exe"s, {"/Query"}},
        {"an argument", tool, {"/Query", "/TN", "Kelvora\0 /F"s}},
    };
    for (const auto& c : cases) {
        const auto run = platform::runTool(c.program, c.arguments, std::chrono::seconds(20));
        ASSERT_FALSE(run) << c.name;
        expectRefused(run.error(), "Không chạy được", c.program, c.name);
        const Status detached = platform::startDetached(c.program, c.arguments);
        ASSERT_FALSE(detached) << c.name;
        expectRefused(detached.error(), "Không chạy được", c.program, c.name);
        // As a tool that did not start.
        const Status status = command(c.program, c.arguments);
        ASSERT_FALSE(status) << c.name;
        EXPECT_EQ(status.error().command->Code, "START_FAILED") << c.name;
    }
    EXPECT_TRUE(schtasks.runs().empty());
}

} // namespace
} // namespace kelvora
