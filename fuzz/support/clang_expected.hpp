#pragma once
// Included ahead of every file of the fuzz build (-include). clang 16 to 18 implement the
// conditionally trivial special members that libstdc++'s <expected> is built on, but still
// report the older __cpp_concepts value, and libstdc++ 12 then hides std::expected
// altogether. The value is raised for those versions only, and the asserts below check
// that the compiler really keeps std::expected trivial exactly where the library means it
// to be: if it did not, the build stops here instead of running with a broken type.

#if defined(__clang__) && __clang_major__ >= 16 && __cpp_concepts < 202002L
#undef __cpp_concepts
#define __cpp_concepts 202002L
#endif

#ifdef __cplusplus
#include <expected>
#include <string>
#include <type_traits>

static_assert(std::is_trivially_destructible_v<std::expected<int, int>>);
static_assert(std::is_trivially_copy_constructible_v<std::expected<int, int>>);
static_assert(!std::is_trivially_destructible_v<std::expected<std::string, int>>);
static_assert(!std::is_trivially_destructible_v<std::expected<void, std::string>>);
static_assert(!std::is_trivially_copy_constructible_v<std::expected<int, std::string>>);
#endif
