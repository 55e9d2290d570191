// A buffer that grows until a call that cuts its text silently (GetModuleFileNameW) fits,
// over program paths of every length around the first buffer and the longest.

#include "core/growing_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace kelvora;

constexpr std::size_t first = 260; // MAX_PATH
constexpr std::size_t longest = 32768;

// GetModuleFileNameW for a program at a path of `length` characters: as much of the path
// as fits with its terminator, and the buffer's size when the whole path does not.
struct ModuleFileName {
    std::wstring path;
    std::vector<std::size_t> sizes; // the size of each call's buffer

    explicit ModuleFileName(std::size_t length) {
        for (std::size_t i = 0; i < length; ++i)
            path.push_back(static_cast<wchar_t>(L'a' + i % 26));
    }

    Result<std::size_t> operator()(wchar_t* buffer, std::size_t size) {
        sizes.push_back(size);
        const std::size_t copied = std::min(path.size(), size - 1);
        std::copy_n(path.data(), copied, buffer);
        buffer[copied] = L'\0';
        return path.size() < size ? path.size() : size;
    }
};

TEST(GrowingRead, GrowsUntilTheWholePathFits) {
    const struct {
        std::size_t length;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {20, {260}},
        {259, {260}}, // the terminator still fits
        {260, {260, 520}},
        {300, {260, 520}},
        {1000, {260, 520, 1040}},
        {32767, {260, 520, 1040, 2080, 4160, 8320, 16640, 33280}}, // the longest Windows has
    };
    for (const auto& c : cases) {
        ModuleFileName call(c.length);
        const auto text = growingRead<wchar_t>(first, longest, std::ref(call));
        ASSERT_TRUE(text) << c.length;
        ASSERT_TRUE(*text) << c.length;
        EXPECT_EQ(**text, call.path) << c.length;
        EXPECT_EQ(call.sizes, c.sizes) << c.length;
    }
}

TEST(GrowingRead, ATextThatNeverFitsIsNothingAndAFailedCallItsError) {
    ModuleFileName tooLong(40000);
    const auto text = growingRead<wchar_t>(first, longest, std::ref(tooLong));
    ASSERT_TRUE(text);
    EXPECT_FALSE(*text);
    EXPECT_EQ(tooLong.sizes.back(), 33280u);

    int calls = 0;
    const auto failed = growingRead<wchar_t>(first, longest, [&](wchar_t*, std::size_t) {
        ++calls;
        return Result<std::size_t>(fail("the module is gone"));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "the module is gone");
    EXPECT_EQ(calls, 1);
}

} // namespace
