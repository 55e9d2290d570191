#pragma once
// The cases of one GoogleTest JUnit report (--gtest_output=xml:), counted as the kit's
// runner reports them.

#include <optional>
#include <string_view>

namespace kelvora::kit {

struct CaseCounts {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    int disabled = 0; // listed but not run; not part of the runner's totals
};

// Nothing when the text is not a whole report: a program that ended halfway leaves none,
// or one cut short.
std::optional<CaseCounts> countCases(std::string_view xml);

} // namespace kelvora::kit
