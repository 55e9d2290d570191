// Windows tools run hidden, against the stand-in schtasks.exe that SystemRoot leads to.

#include "app/command.hpp"
#include "support/stand_ins.hpp"
#include "support/system_root.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kelvora {
namespace {

using Args = std::vector<std::string>;

TEST(Command, SuccessAndTheArgumentsArriveWhole) {
    test::Schtasks schtasks;
    schtasks.script("*", 0, "done");
    const Args args = {
        "plain",     "",           "two words",          R"(quote"inside)",   R"(ends\)",
        R"(ends\\)", R"(sp ace\)", R"(\\server\share\)", "Tiếng Việt có dấu", "\"",
        "/XML"};
    ASSERT_TRUE(command(systemExe("schtasks.exe"), args));
    EXPECT_EQ(schtasks.runs(), std::vector<Args>{args});
}

TEST(Command, MegabytesOnBothStreamsAndTheCodeInTheMergedOutput) {
    test::Schtasks schtasks;
    // 1.1 MB on each stream before the code: a tool writing into a pipe that nobody reads
    // would block for ever.
    schtasks.script("/Create", 1, "ERROR: 0x8004131A and later 0x80070005", 1100000, 1100000);
    const Status status = command(systemExe("schtasks.exe"), {"/Create", "/TN", "x"});
    ASSERT_FALSE(status);
    ASSERT_TRUE(status.error().command);
    EXPECT_EQ(status.error().command->Step, "TASK_REGISTER");
    EXPECT_EQ(status.error().command->Code, "0x8004131A");
    EXPECT_EQ(status.error().text,
              "Windows chưa thực hiện được thao tác TASK_REGISTER (mã 0x8004131A).");
}

TEST(Command, ExitCodesWithoutAHexadecimalCode) {
    test::Schtasks schtasks;
    schtasks.script("/Query", 3221225477ul, "ERROR: 0x8004131 is seven digits, 0X80041318 is 0X");
    schtasks.script("/Delete", 0, "0x80070005 in the output of a success");
    const Status query = command(systemExe("schtasks.exe"), {"/Query"});
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error().command->Step, "WINDOWS_COMMAND");
    EXPECT_EQ(query.error().command->Code, "3221225477");
    EXPECT_TRUE(command(systemExe("schtasks.exe"), {"/Delete"}));
}

TEST(Command, AToolThatCannotStart) {
    test::TempDir dir;
    const struct {
        std::string tool;
        Args args;
        std::string step;
    } cases[] = {
        {dir / "SCHTASKS.EXE", {"/Create"}, "TASK_REGISTER"},
        {dir / "schtasks.exe", {"/create"}, "WINDOWS_COMMAND"},
        {dir / "reg.exe", {"delete", "x", "/f"}, "HOST_REGISTER"},
        {dir / "REG.EXE", {}, "HOST_REGISTER"},
    };
    for (const auto& c : cases) {
        const Status status = command(c.tool, c.args);
        ASSERT_FALSE(status) << c.tool;
        ASSERT_TRUE(status.error().command) << c.tool;
        EXPECT_EQ(status.error().command->Step, c.step) << c.tool;
        EXPECT_EQ(status.error().command->Code, "START_FAILED") << c.tool;
    }
}

using test::systemFolder;

TEST(Command, SystemExeIsUnderSystemRoot) {
    {
        test::ScopedEnv root("SystemRoot", R"(D:\Windows\)");
        EXPECT_EQ(systemExe("reg.exe"), R"(D:\Windows\System32\reg.exe)");
    }
    {
        test::ScopedEnv root("SystemRoot", "c:/windows");
        EXPECT_EQ(systemExe("reg.exe"), R"(c:\windows\System32\reg.exe)");
    }
    // Anything but a drive path would leave the tool to be found from the current folder
    // or on a server: the system folder Windows reports is taken instead.
    const std::string fallback = systemFolder() + R"(\schtasks.exe)";
    for (const char* root : {"\\", "/", R"(\\)", "", "Windows", "System32", "C:", "C:Windows",
                             R"(\\server\share\Windows)", R"(\\?\C:\Windows)", "%SystemRoot%"}) {
        test::ScopedEnv variable("SystemRoot", root);
        EXPECT_EQ(systemExe("schtasks.exe"), fallback) << root;
    }
    test::ScopedEnv root("SystemRoot", std::nullopt);
    EXPECT_EQ(systemExe("schtasks.exe"), fallback);
}

// A program of that name in the current folder's System32 must never be what starts. The
// tool is one that every Windows has and that changes nothing, hostname.exe, so that the
// system's own copy may run for real wherever the test runs; the planted one is the
// stand-in, which would log its run and answer a run without arguments with exit code 1.
TEST(Command, WithoutSystemRootThePlantedToolInTheCurrentFolderDoesNotStart) {
    test::Schtasks planted;
    test::TempDir downloads;
    test::makeDirs(downloads / "System32");
    test::copyFile(test::standIn("schtasks.exe"), downloads / R"(System32\hostname.exe)");
    wchar_t previous[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(test::wide(downloads.path()).c_str()));
    std::string tool;
    Status status;
    {
        test::ScopedEnv root("SystemRoot", std::nullopt);
        tool = systemExe("hostname.exe");
        status = command(tool, {});
    }
    SetCurrentDirectoryW(std::wstring(previous, length).c_str());
    EXPECT_EQ(CompareStringOrdinal(test::wide(tool).c_str(), -1,
                                   test::wide(systemFolder() + R"(\hostname.exe)").c_str(), -1,
                                   TRUE),
              CSTR_EQUAL)
        << tool;
    EXPECT_TRUE(status) << status.error().text;
    EXPECT_TRUE(planted.runs().empty());
}

// The agent has no console: with none of its own, each tool would get a console window,
// which a terminal set as the default may show whatever SW_HIDE says. And it runs in the
// system folder, not in the folder the installer was started from.
TEST(Command, AToolHasAConsoleWithoutAWindowAndRunsInTheSystemFolder) {
    test::Schtasks schtasks;
    ASSERT_TRUE(command(systemExe("schtasks.exe"), {"/Create"}));
    auto started = schtasks.started(0);
    EXPECT_EQ(started["consoles"], "1");
    EXPECT_EQ(started["window"], "0");
    EXPECT_EQ(started["job"], "1");
    EXPECT_EQ(CompareStringOrdinal(test::wide(started["cwd"]).c_str(), -1,
                                   test::wide(systemFolder()).c_str(), -1, TRUE),
              CSTR_EQUAL)
        << started["cwd"];
}

using Then = test::Schtasks::Then;
using namespace std::chrono_literals;

// Whatever the tool does, the run ends at the limit with the timeout's code, and the tool
// and all it started are ended with it: nothing is left to hold the task file or to finish
// the job later.
TEST(Command, AToolThatNeverEndsIsEndedAtTheLimit) {
    const struct {
        const char* name;
        std::string first;
        Then then;
        std::string step;
    } cases[] = {
        {"hangs before writing", "/Create", Then::Hang, "TASK_REGISTER"},
        // Its code and a megabyte are out, but it never ends: the code is not its answer.
        {"hangs after writing", "/Query", Then::AnswerAndHang, "WINDOWS_COMMAND"},
        {"starts a program and hangs", "/Delete", Then::ChildAndHang, "WINDOWS_COMMAND"},
    };
    for (const auto& c : cases) {
        test::Schtasks schtasks;
        schtasks.script(c.first, 1, "ERROR: 0x80070005", 1 << 20, 0, c.then);
        const Status status = command(systemExe("schtasks.exe"), {c.first, "/TN", "x"}, 2s);
        ASSERT_FALSE(status) << c.name;
        ASSERT_TRUE(status.error().command) << c.name;
        EXPECT_EQ(status.error().command->Step, c.step) << c.name;
        EXPECT_EQ(status.error().command->Code, "0x800705B4") << c.name;
        EXPECT_EQ(status.error().text,
                  "Windows chưa thực hiện được thao tác " + c.step + " (mã 0x800705B4).")
            << c.name;
        auto started = schtasks.started(0);
        ASSERT_TRUE(started.contains("pid")) << c.name;
        EXPECT_TRUE(test::processEnds(std::stoul(started["pid"]), 10000)) << c.name;
        if (c.then == Then::ChildAndHang) {
            ASSERT_FALSE(started["child"].empty() || started["child"] == "0") << c.name;
            EXPECT_TRUE(test::processEnds(std::stoul(started["child"]), 10000)) << c.name;
        }
    }
}

// A program the tool started and left running holds the output pipe open for ever; the
// run ends with the tool all the same, with its answer, and the program is ended too.
TEST(Command, AProgramLeftHoldingTheOutputDoesNotHoldTheRun) {
    const struct {
        unsigned long exitCode;
        std::string text;
        std::optional<std::string> code; // none: success
    } cases[] = {
        {0, "SUCCESS: created.", std::nullopt},
        {1, "ERROR: 0x80041318", "0x80041318"},
    };
    for (const auto& c : cases) {
        test::Schtasks schtasks;
        schtasks.script("/Create", c.exitCode, c.text, 0, 0, Then::Child);
        // Far above the run itself: a run held by the pipe would end here, timed out.
        const Status status = command(systemExe("schtasks.exe"), {"/Create"}, 20s);
        if (c.code) {
            ASSERT_FALSE(status) << c.text;
            EXPECT_EQ(status.error().command->Code, *c.code) << c.text;
        } else {
            EXPECT_TRUE(status) << status.error().text;
        }
        auto started = schtasks.started(0);
        ASSERT_FALSE(started["child"].empty() || started["child"] == "0") << c.text;
        EXPECT_TRUE(test::processEnds(std::stoul(started["child"]), 10000)) << c.text;
    }
}

} // namespace
} // namespace kelvora
