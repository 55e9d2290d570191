// The tests' own launcher, held to its bounds: a child that never ends is ended at the
// time given, and everything it started with it; a program it leaves behind holding the
// output ends with the run instead of holding it.

#include "support/launcher.hpp"
#include "support/stand_ins.hpp"

#include <gtest/gtest.h>

namespace kelvora::test {
namespace {

using Then = Schtasks::Then;

TEST(Launcher, EndsAChildAndAllItStartedAtTheTimeoutOrWithTheRun) {
    const struct {
        const char* name;
        Then then;
        bool finished;
        std::string output;
        DWORD processes; // in the child's job: the stand-in and the program it left
    } cases[] = {
        {"never answers", Then::Hang, false, "", 1},
        {"starts a program and never answers", Then::ChildAndHang, false, "", 2},
        {"answers and leaves a program holding the output", Then::Child, true, "done\r\n", 2},
    };
    for (const auto& c : cases) {
        Schtasks schtasks;
        schtasks.script("*", 0, "done", 0, 0, c.then);
        Launch launch;
        launch.program = standIn("schtasks.exe");
        launch.commandLine = "schtasks.exe /Query";
        launch.input = "";
        // Far above what the stand-in takes to answer.
        launch.timeoutMs = 5000;
        const Outcome outcome = run(launch);
        ASSERT_TRUE(outcome.started) << c.name;
        EXPECT_EQ(outcome.finished, c.finished) << c.name;
        EXPECT_EQ(outcome.output, c.output) << c.name;
        EXPECT_EQ(outcome.processes, c.processes) << c.name;
        if (c.finished) {
            EXPECT_EQ(outcome.exitCode, 0u) << c.name;
            EXPECT_EQ(outcome.stillRunning, 1u) << c.name << ": the program it left";
        }
        auto started = schtasks.started(0);
        ASSERT_TRUE(started.contains("pid")) << c.name;
        EXPECT_TRUE(processEnds(std::stoul(started["pid"]), 10000)) << c.name;
        if (c.processes == 2) {
            ASSERT_FALSE(started["child"].empty() || started["child"] == "0") << c.name;
            EXPECT_TRUE(processEnds(std::stoul(started["child"]), 10000)) << c.name;
        }
    }
}

} // namespace
} // namespace kelvora::test
