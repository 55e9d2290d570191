// The kit runner's count of a GoogleTest JUnit report, over reports written as GoogleTest
// 1.12 writes them.

#include "kit/junit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvora::kit {
namespace {

std::string report(const std::string& cases) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="9" failures="1" disabled="1" errors="0" time="0.1" name="AllTests">
  <testsuite name="S" tests="9" failures="1" disabled="1" skipped="1" errors="0" time="0.1">
)" + cases +
           R"(  </testsuite>
</testsuites>
)";
}

const std::string passed =
    R"(    <testcase name="Passes" file="a.cpp" line="1" status="run" result="completed" time="0" classname="S" />
)";
const std::string failedTwice =
    R"(    <testcase name="FailsTwice" status="run" result="completed" time="0" classname="S">
      <failure message="a.cpp:3&#x0A;Expected: x" type=""><![CDATA[a.cpp:3
Expected: x]]></failure>
      <failure message="a.cpp:4" type=""><![CDATA[a.cpp:4]]></failure>
    </testcase>
)";
const std::string skipped =
    R"(    <testcase name="Skips" status="run" result="skipped" time="0" classname="S">
      <skipped message="a.cpp:5&#x0A;no small drive"><![CDATA[a.cpp:5
no small drive]]></skipped>
    </testcase>
)";
const std::string disabled =
    R"(    <testcase name="DISABLED_Off" status="notrun" result="suppressed" time="0" classname="S" />
)";
// A quoted value may hold a '>', which ends the tag only outside quotes.
const std::string tricky =
    R"(    <testcase name="Case/0" value_param="1 > 0" status="run" result="completed" time="0" classname="P/S" />
)";

TEST(JunitCount, EachKindOfCase) {
    const struct {
        const char* name;
        std::string cases;
        CaseCounts expected;
    } table[] = {
        {"none", "", {}},
        {"one passed", passed, {1, 0, 0, 0}},
        {"a failure of two assertions is one case", failedTwice, {0, 1, 0, 0}},
        {"skipped", skipped, {0, 0, 1, 0}},
        {"disabled is listed, not run", disabled, {0, 0, 0, 1}},
        {"quoted text that looks like markup", tricky, {1, 0, 0, 0}},
        {"all together", passed + failedTwice + skipped + disabled + tricky + passed, {3, 1, 1, 1}},
    };
    for (const auto& c : table) {
        const auto counts = countCases(report(c.cases));
        ASSERT_TRUE(counts) << c.name;
        EXPECT_EQ(counts->passed, c.expected.passed) << c.name;
        EXPECT_EQ(counts->failed, c.expected.failed) << c.name;
        EXPECT_EQ(counts->skipped, c.expected.skipped) << c.name;
        EXPECT_EQ(counts->disabled, c.expected.disabled) << c.name;
    }
}

TEST(JunitCount, NoWholeReportIsNoCount) {
    const std::string whole = report(passed + failedTwice);
    const std::string cut[] = {
        "",
        "not a report",
        whole.substr(0, whole.find("</testsuites>")),
        whole.substr(0, whole.find("<failure") + 3),
        // A case whose tag or body never ends.
        report(R"(    <testcase name="X" status="run)"),
        report(R"(    <testcase name="X" status="run" result="completed">)"),
    };
    for (const auto& text : cut) EXPECT_FALSE(countCases(text)) << text;
    EXPECT_TRUE(countCases(whole));
}

} // namespace
} // namespace kelvora::kit
