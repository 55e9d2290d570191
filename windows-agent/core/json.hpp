#pragma once
// The agent's own JSON reader and writer. Records are described once, as a tuple of
// fields (key, member, omit-when-empty), and that one description drives both reading
// and writing:
//
//   template <> struct json::Schema<Config> {
//       static constexpr auto fields = std::tuple{
//           json::field("Browser", &Config::Browser), ...};
//   };
//
// Reading follows the agent's rules, which general-purpose libraries do not give:
// exact key match first, then a match under Unicode simple case folding; unknown members
// skipped; the last of repeated keys wins; null leaves text and booleans as they were
// and makes lists and maps absent; a member of the wrong kind is an error while the
// other members are still filled; invalid UTF-8 in strings becomes U+FFFD; nesting
// deeper than maxDepth is an error. A document that is not valid JSON fills nothing.
//
// Writing: fields in declared order; HTML-safe escapes (<, >, & as \u003c, \u003e,
// \u0026), U+2028/U+2029 escaped, invalid UTF-8 written as U+FFFD; compact, or indented
// by two spaces with line feeds and no final line break.

#include "core/error.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvora::json {

inline constexpr int maxDepth = 10000;

enum class Layout { Compact, Indented };
enum class Omit { Never, WhenEmpty };

template <class R, class T>
struct Field {
    std::string_view key;
    T R::*member;
    Omit omit = Omit::Never;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, Omit omit = Omit::Never) {
    return {key, member, omit};
}

// Specialise with `static constexpr auto fields = std::tuple{field(...), ...};`.
// Field types: std::string, bool, std::vector<T>, std::optional<std::vector<T>>,
// std::map<std::string, T>, std::optional<std::map<std::string, T>>, and described records.
template <class R>
struct Schema;

// Decodes one JSON document into `record`. On a syntax error `record` is left as it was.
template <class R>
Status decode(std::string_view document, R& record);

template <class R>
std::string encode(const R& record, Layout layout = Layout::Compact);

} // namespace kelvora::json

#include "core/json_impl.hpp"
