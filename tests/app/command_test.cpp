// Windows tools run hidden, against the stand-in schtasks.exe installed in the prefix.

#include "app/command.hpp"
#include "support/stand_ins.hpp"

#include <gtest/gtest.h>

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

TEST(Command, SystemExeIsUnderSystemRoot) {
    {
        test::ScopedEnv root("SystemRoot", R"(D:\Windows\)");
        EXPECT_EQ(systemExe("reg.exe"), R"(D:\Windows\System32\reg.exe)");
    }
    for (const char* rootOnly : {"\\", "/", R"(\\)"}) {
        test::ScopedEnv root("SystemRoot", rootOnly);
        EXPECT_EQ(systemExe("schtasks.exe"), R"(\System32\schtasks.exe)") << rootOnly;
    }
    test::ScopedEnv root("SystemRoot", std::nullopt);
    EXPECT_EQ(systemExe("schtasks.exe"), R"(System32\schtasks.exe)");
}

} // namespace
} // namespace kelvora
