#include "core/command_error.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

const std::string schtasks = R"(C:\Windows\System32\schtasks.exe)";
const std::string reg = R"(C:\Windows\System32\reg.exe)";

TEST(CommandError, StepFollowsTheToolNameAndTheFirstArgument) {
    const struct {
        std::string tool;
        std::vector<std::string> args;
        std::string step;
    } cases[] = {
        {schtasks,
         {"/Create", "/TN", "Kelvora-AutoSync-S-1-5-18", "/XML", "t.xml", "/F"},
         "TASK_REGISTER"},
        {schtasks, {"/Create"}, "TASK_REGISTER"},
        {R"(C:\WINDOWS\SYSTEM32\SCHTASKS.EXE)", {"/Create"}, "TASK_REGISTER"},
        {"SchTasks.Exe", {"/Create"}, "TASK_REGISTER"},
        {"C:/Windows/System32/schtasks.exe", {"/Create"}, "TASK_REGISTER"},
        {schtasks, {"/create"}, "WINDOWS_COMMAND"},
        {schtasks, {"/CREATE"}, "WINDOWS_COMMAND"},
        {schtasks, {"/Create "}, "WINDOWS_COMMAND"},
        {schtasks, {"-Create"}, "WINDOWS_COMMAND"},
        {schtasks, {"/TN", "/Create"}, "WINDOWS_COMMAND"},
        {schtasks, {"/Query", "/TN", "x"}, "WINDOWS_COMMAND"},
        {schtasks, {"/Delete", "/TN", "x", "/F"}, "WINDOWS_COMMAND"},
        {schtasks, {}, "WINDOWS_COMMAND"},
        {reg, {"add", "HKCU\\x", "/ve", "/t", "REG_SZ", "/d", "m.json", "/f"}, "HOST_REGISTER"},
        {reg, {"delete", "HKCU\\x", "/f"}, "HOST_REGISTER"},
        {reg, {"/Create"}, "HOST_REGISTER"},
        {reg, {}, "HOST_REGISTER"},
        {R"(C:\WINDOWS\SYSTEM32\REG.EXE)", {"add"}, "HOST_REGISTER"},
        {R"(C:\Windows\System32\regedit.exe)", {"add"}, "WINDOWS_COMMAND"},
        {R"(C:\Windows\System32\xreg.exe)", {"add"}, "WINDOWS_COMMAND"},
        {R"(C:\Windows\System32\reg.exe.bak)", {"add"}, "WINDOWS_COMMAND"},
        {R"(C:\reg.exe\cmd.exe)", {"add"}, "WINDOWS_COMMAND"},
        {R"(C:\Windows\System32\myschtasks.exe)", {"/Create"}, "WINDOWS_COMMAND"},
        {R"(C:\Windows\System32\cmd.exe)", {"/Create"}, "WINDOWS_COMMAND"},
        {"", {"/Create"}, "WINDOWS_COMMAND"},
    };
    for (const auto& c : cases) EXPECT_EQ(stepCode(c.tool, c.args), c.step) << c.tool;
}

TEST(CommandError, CodeIsTheFirstHexCodeElseTheExitCodeElseStartFailed) {
    const struct {
        const char* name;
        std::string output;
        std::optional<std::uint32_t> exitCode;
        std::string code;
    } cases[] = {
        {"hex code in a sentence", "ERROR: Access is denied. (0x80070005)\r\n", 1, "0x80070005"},
        {"letter case kept", "failed 0xdeadBEEF", 1, "0xdeadBEEF"},
        {"no boundary on either side", "abc0x8007000Dxyz", 1, "0x8007000D"},
        {"two codes give the first", "0x00000002 then 0x80070005", 1, "0x00000002"},
        {"nine digits give the first eight", "0x123456789", 1, "0x12345678"},
        {"seven digits then another character", "0x1234567g", 5, "5"},
        {"seven digits at the end", "0x1234567", 5, "5"},
        {"capital X", "0X80070005", 5, "5"},
        {"a short one before a full one", "0x1234567 0xABCDEF01", 5, "0xABCDEF01"},
        {"a prefix inside a prefix", "0x0x12345678", 5, "0x12345678"},
        {"exactly ten bytes", "0x00000000", 5, "0x00000000"},
        {"bytes above ASCII around it", "\xE1\xBB\x87 0x80041318\xFF", 1, "0x80041318"},
        {"full-width x is not x",
         "0\xEF\xBD\x98"
         "80070005",
         7, "7"},
        {"a zero byte stops nothing", std::string("\0 0x80070002", 12), 1, "0x80070002"},
        {"exit code 1", "", 1, "1"},
        {"exit code 2", "ERROR: The system cannot find the file specified.", 2, "2"},
        {"exit code 2^31 is positive", "", 0x80000000u, "2147483648"},
        {"largest exit code", "", 0xFFFFFFFFu, "4294967295"},
        // Only failures are classified, but a tool that ran is never reported as not started.
        {"exit code 0 when asked anyway", "", 0, "0"},
        {"did not start", "", std::nullopt, "START_FAILED"},
        {"wait failed after some output", "partial", std::nullopt, "START_FAILED"},
        {"a code still wins without an exit code", "0x80070002", std::nullopt, "0x80070002"},
    };
    for (const auto& c : cases) EXPECT_EQ(systemCode(c.output, c.exitCode), c.code) << c.name;
}

TEST(CommandError, FailureCarriesBothCodesAndReadsAsOneSentence) {
    const struct {
        std::string tool;
        std::vector<std::string> args;
        std::string output;
        std::optional<std::uint32_t> exitCode;
        commandError expected;
        std::string message;
    } cases[] = {
        {reg,
         {"add", "HKCU\\x"},
         "ERROR: Invalid syntax.\r\n",
         1,
         {"HOST_REGISTER", "1"},
         "Windows chưa thực hiện được thao tác HOST_REGISTER (mã 1)."},
        {schtasks,
         {"/Create", "/TN", "t"},
         "ERROR: (0x80041318)",
         1,
         {"TASK_REGISTER", "0x80041318"},
         "Windows chưa thực hiện được thao tác TASK_REGISTER (mã 0x80041318)."},
        {R"(C:\missing\SCHTASKS.EXE)",
         {"/Create"},
         "",
         std::nullopt,
         {"TASK_REGISTER", "START_FAILED"},
         "Windows chưa thực hiện được thao tác TASK_REGISTER (mã START_FAILED)."},
        {R"(C:\missing\schtasks.exe)",
         {"/Delete"},
         "",
         std::nullopt,
         {"WINDOWS_COMMAND", "START_FAILED"},
         "Windows chưa thực hiện được thao tác WINDOWS_COMMAND (mã START_FAILED)."},
        {R"(C:\missing\Reg.exe)",
         {"delete"},
         "",
         std::nullopt,
         {"HOST_REGISTER", "START_FAILED"},
         "Windows chưa thực hiện được thao tác HOST_REGISTER (mã START_FAILED)."},
    };
    for (const auto& c : cases) {
        const commandError e = commandFailure(c.tool, c.args, c.output, c.exitCode);
        EXPECT_EQ(e.Step, c.expected.Step) << c.tool;
        EXPECT_EQ(e.Code, c.expected.Code) << c.tool;
        EXPECT_EQ(e.message(), c.message) << c.tool;
    }
}

// A run ended at the time limit keeps the step its tool and first argument select and
// gets the timeout code, whatever the tool had printed before it was ended.
TEST(CommandError, ARunEndedAtTheTimeLimit) {
    const struct {
        std::string tool;
        std::vector<std::string> args;
        commandError expected;
    } cases[] = {
        {schtasks, {"/Create", "/TN", "t", "/XML", "t.xml", "/F"}, {"TASK_REGISTER", "0x800705B4"}},
        {schtasks, {"/Query", "/TN", "t"}, {"WINDOWS_COMMAND", "0x800705B4"}},
        {R"(C:\WINDOWS\SYSTEM32\REG.EXE)", {"add"}, {"HOST_REGISTER", "0x800705B4"}},
    };
    for (const auto& c : cases) {
        const commandError e = commandTimedOut(c.tool, c.args);
        EXPECT_EQ(e.Step, c.expected.Step) << c.tool;
        EXPECT_EQ(e.Code, c.expected.Code) << c.tool;
    }
    EXPECT_EQ(commandTimedOut(schtasks, {"/Create"}).message(),
              "Windows chưa thực hiện được thao tác TASK_REGISTER (mã 0x800705B4).");
}

// Only a run that the tool itself answered tells anything about what it was asked.
TEST(CommandError, WhichRunsGaveNoAnswer) {
    const struct {
        commandError error;
        bool noAnswer;
    } cases[] = {
        {commandFailure(schtasks, {"/Query"}, "", std::nullopt), true},
        {commandTimedOut(schtasks, {"/Query"}), true},
        {commandFailure(schtasks, {"/Query"}, "ERROR: The system cannot find the file.", 1), false},
        {commandFailure(schtasks, {"/Query"}, "ERROR: 0x80041318", 1), false},
        {commandFailure(schtasks, {"/Query"}, "", 2147943860u), false}, // 0x800705B4 in decimal
    };
    for (const auto& c : cases)
        EXPECT_EQ(gaveNoAnswer(c.error), c.noAnswer) << c.error.Step << " " << c.error.Code;
}

} // namespace

namespace {

// A registration that failed and a configuration that could not be put back: the text
// says both, and the failed tool run is still the error's cause, with its step and code.
TEST(CommandError, AFailedPutBackKeepsTheRegistrationsCause) {
    const Error registration = fail(commandError{"TASK_REGISTER", "0x80070005"}).error();
    const Error save{"Không thay được tệp “C:\\x\\config.json”: Access denied (mã 5).",
                     std::nullopt};
    const Error both = withPreviousNotRestored(registration, save);
    EXPECT_EQ(both.text, "Windows chưa thực hiện được thao tác TASK_REGISTER (mã 0x80070005). "
                         "Không khôi phục được cấu hình cũ: Không thay được tệp "
                         "“C:\\x\\config.json”: Access denied (mã 5).");
    ASSERT_TRUE(both.command);
    EXPECT_EQ(both.command->Step, "TASK_REGISTER");
    EXPECT_EQ(both.command->Code, "0x80070005");

    const Error plain = withPreviousNotRestored(Error{"Lỗi.", std::nullopt}, save);
    EXPECT_FALSE(plain.command);
    EXPECT_TRUE(plain.text.starts_with("Lỗi. Không khôi phục được cấu hình cũ: ")) << plain.text;
}

// A save that failed after the task was registered for it, and a task that could not be
// put back: the save's error first, then the put-back's, whose tool run is not the cause.
TEST(CommandError, AFailedTaskPutBackFollowsTheSaveError) {
    const Error save{"Không thay được tệp “C:\\x\\config.json”: Access denied (mã 5).",
                     std::nullopt};
    const Error putBack = fail(commandError{"WINDOWS_COMMAND", "1"}).error();
    const Error both = withTaskNotRestored(save, putBack);
    EXPECT_EQ(both.text, "Không thay được tệp “C:\\x\\config.json”: Access denied (mã 5). "
                         "Không khôi phục được tác vụ đánh thức cũ: Windows chưa thực hiện được "
                         "thao tác WINDOWS_COMMAND (mã 1).");
    EXPECT_FALSE(both.command);
}

// A new program that could not take the old one's place, and an old one that could not be
// put back: the placing's error first, then the put-back's.
TEST(CommandError, AFailedProgramPutBackFollowsThePlacingError) {
    const Error placing{"Không thay được tệp “C:\\x\\Kelvora-Windows.exe”: Access denied (mã 5).",
                        std::nullopt};
    const Error putBack{"Không thay được tệp “C:\\x\\Kelvora-Windows.exe”: Sharing violation "
                        "(mã 32).",
                        std::nullopt};
    const Error both = withProgramNotRestored(placing, putBack);
    EXPECT_EQ(both.text, "Không thay được tệp “C:\\x\\Kelvora-Windows.exe”: Access denied (mã 5). "
                         "Không khôi phục được chương trình cũ: Không thay được tệp "
                         "“C:\\x\\Kelvora-Windows.exe”: Sharing violation (mã 32).");
    EXPECT_FALSE(both.command);
}

} // namespace
