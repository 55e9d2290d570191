// The agent's own throw helpers and operator new (app/throw_helpers.cpp), in a probe
// built as the agent is: where the library would throw, the program ends with abort's
// exit status; the nothrow forms still answer with a null pointer.

#include "support/launcher.hpp"

#include <gtest/gtest.h>

namespace kelvora::test {
namespace {

// What the C runtime's abort() ends a program with.
constexpr DWORD aborted = 3;

TEST(ThrowHelpers, WhereTheLibraryWouldThrowTheProgramAborts) {
    const struct {
        std::string probe;
        DWORD exitCode;
        std::string output;
    } cases[] = {
        {"string-length", aborted, ""},
        {"vector-at", aborted, ""},
        {"new", aborted, ""},
        // Standard output is in text mode.
        {"nothrow-new", 0, "null\r\n"},
        {"ordinary", 0, "4000\r\n"},
    };
    for (const auto& c : cases) {
        Launch launch;
        launch.program = programDir() + "\\throw_probe.exe";
        launch.commandLine = "throw_probe.exe " + c.probe;
        launch.input = "";
        const Outcome outcome = run(launch);
        ASSERT_TRUE(outcome.started) << c.probe;
        EXPECT_TRUE(outcome.finished) << c.probe;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.probe;
        EXPECT_EQ(outcome.output, c.output) << c.probe;
    }
}

} // namespace
} // namespace kelvora::test
