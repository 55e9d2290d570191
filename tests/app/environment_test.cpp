// Reading a variable of the environment: its whole value, whatever its length, from a
// buffer that grows from 128 characters to the longest value Windows keeps.

#include "platform/environment.hpp"
#include "support/windows.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

TEST(Environment, EveryLengthOfValueIsReadWhole) {
    const std::string name = "KELVORA_TEST_LONG_VALUE";
    // Lengths in UTF-16 units, around each size of the buffer. Every seventh letter is
    // Vietnamese, one unit in UTF-16 and two bytes in UTF-8.
    for (std::size_t units : {1u, 127u, 128u, 129u, 255u, 256u, 257u, 5000u, 32766u}) {
        std::string value;
        for (std::size_t i = 0; i < units; ++i) value += i % 7 == 3 ? "ư" : "a";
        test::ScopedEnv set(name, value);
        EXPECT_EQ(platform::environment(name), value) << units << " characters";
    }
}

TEST(Environment, UnsetAndEmptyAreBothEmpty) {
    const std::string name = "KELVORA_TEST_EMPTY_VALUE";
    {
        test::ScopedEnv unset(name, std::nullopt);
        EXPECT_EQ(platform::environment(name), "");
    }
    test::ScopedEnv empty(name, "");
    EXPECT_EQ(platform::environment(name), "");
}

} // namespace
} // namespace kelvora
