// The runner's arguments, refused before any set-up when they are wrong, and the exit code
// a run's outcome comes to.

#include "kit/run_options.hpp"

#include <gtest/gtest.h>

namespace kelvora::kit {
namespace {

using Strings = std::vector<std::string>;

TEST(RunOptions, WhatEachArgumentAsksFor) {
    const auto o = std::get<RunOptions>(
        parseRunOptions({"--REAL-TOOLS", "--time-limit", "5", "core_tests.exe", "app_tests.exe"}));
    EXPECT_TRUE(o.realTools);
    EXPECT_EQ(o.timeLimitSeconds, 5u);
    EXPECT_FALSE(o.restore);
    EXPECT_EQ(o.programs, (Strings{"core_tests.exe", "app_tests.exe"}));

    const auto none = std::get<RunOptions>(parseRunOptions({}));
    EXPECT_EQ(none.timeLimitSeconds, defaultTimeLimitSeconds);
    EXPECT_TRUE(none.programs.empty());

    const auto restore =
        std::get<RunOptions>(parseRunOptions({"--restore", "C:\\R&D\\kelvora-tests-0a"}));
    EXPECT_EQ(restore.restore, "C:\\R&D\\kelvora-tests-0a");
    EXPECT_TRUE(std::get<RunOptions>(parseRunOptions({"/?"})).help);
}

TEST(RunOptions, WrongArgumentsAreRefusedSayingWhy) {
    const struct {
        Strings args;
        const char* says;
    } cases[] = {
        {{"--time-limit"}, "--time-limit needs a number"},
        {{"--time-limit", "--real-tools"}, "--time-limit needs a number"},
        {{"--time-limit", "0"}, "--time-limit needs a number"},
        {{"--time-limit", "5s"}, "--time-limit needs a number"},
        {{"--time-limit", "-5"}, "--time-limit needs a number"},
        {{"--time-limit", "99999999999999999999"}, "--time-limit needs a number"},
        {{"--restore"}, "--restore needs the folder"},
        {{"--restore", "--real-tools"}, "--restore needs the folder"},
        {{"--restore", ""}, "--restore needs the folder"},
        {{"--restore", "X", "core_tests.exe"}, "--restore takes only the folder"},
        {{"--fast"}, "unknown option --fast"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseRunOptions(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.args.front();
        EXPECT_TRUE(std::get<std::string>(parsed).starts_with(c.says))
            << std::get<std::string>(parsed);
    }
}

TEST(ExitCode, EachOutcomeAndWhichWins) {
    const struct {
        Outcome o;
        int code;
    } cases[] = {
        {{}, 0},
        {{.smokeAsked = true}, 0},
        {{.smokeRanNoCase = true}, 0},
        {{.smokeAsked = true, .smokeRanNoCase = true}, 3},
        {{.failed = 1, .smokeAsked = true, .smokeRanNoCase = true}, 1},
        {{.interrupted = true, .failed = 1}, 4},
        {{.setUpFailed = true, .failed = 2}, 2},
        {{.putBackFailed = true, .interrupted = true}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(exitCode(c.o), c.code);
}

} // namespace
} // namespace kelvora::kit
