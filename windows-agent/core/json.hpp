#pragma once
// The agent's own JSON reader and writer. Records are described once, as a tuple of
// fields (key, member, omit-when-empty), and that one description drives both reading
// and writing:
//
//   template <> struct json::Schema<Config> {
//       static constexpr auto fields = std::tuple{
//           json::field("Browser", &Config::Browser),
//           json::field("Times", &Config::Times, json::Omit::WhenEmpty), ...};
//   };
//   Status s = json::decode(text, config);
//   std::string out = json::encode(config, json::Layout::Indented);
//
// Reading follows the agent's rules, which general-purpose libraries do not give:
// - exactly one value, surrounded by nothing but space, tab, LF or CR (a byte-order mark
//   is not white space);
// - a key matches a field exactly first (over all fields), otherwise under Unicode simple
//   case folding (ASCII letters, and U+212A KELVIN SIGN and U+017F LONG S, which fold onto
//   k and s); the first field in declared order wins among case-insensitive matches;
// - unknown members are skipped (their syntax is still checked);
// - the last of repeated keys wins, and a list, map or nested record is then replaced whole;
// - null leaves text, booleans and nested records as they were and makes lists and maps
//   absent (nullopt, or empty when the field is a plain container);
// - a value of the wrong kind anywhere is an error, but decoding goes on and fills all the
//   other members; the first such error is returned. A list element or map value of the
//   wrong kind keeps its place as an empty value;
// - a document that is not valid JSON, or nests deeper than maxDepth, fills nothing: the
//   record is left exactly as it was;
// - in strings invalid UTF-8 becomes U+FFFD byte by byte, as do lone \u surrogates.
//
// Writing: fields in declared order; HTML-safe escapes (<, >, & as \u003c, \u003e,
// \u0026), U+2028/U+2029 escaped, invalid UTF-8 written as U+FFFD; compact, or indented
// by two spaces with line feeds and no final line break. Writing cannot fail.

#include "core/error.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvora::json {

// Arrays and objects may be open at most this many at a time: a document is 1 level deep
// when its value is an array or object, so 10000 nested arrays decode and 10001 fail.
// Nested records count their own levels: {"a":{}} is 2 deep.
inline constexpr int maxDepth = 10000;

enum class Layout { Compact, Indented };
enum class Omit { Never, WhenEmpty };

template <class R, class T>
struct Field {
    std::string_view key;
    T R::*member;
    Omit omit = Omit::Never;
};

// Keys are ASCII and distinct within a record (checked at compile time).
template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, Omit omit = Omit::Never) {
    return {key, member, omit};
}

// Specialise with `static constexpr auto fields = std::tuple{field(...), ...};`.
// Field types: std::string, bool, std::vector<T>, std::optional<std::vector<T>>,
// std::map<std::string, T>, std::optional<std::map<std::string, T>>, and described records.
// Omit::WhenEmpty leaves out false, empty text, empty or absent lists and maps; a nested
// record is never left out.
template <class R>
struct Schema;

// Decodes one JSON document into `record`: members that the document does not name keep
// their values (pass a fresh record to get only what the document says). The top value
// may be null, which changes nothing. On a syntax error `record` is left as it was.
// T may also be any other supported field type (a list or map at the top).
template <class T>
Status decode(std::string_view document, T& record);

template <class T>
std::string encode(const T& record, Layout layout = Layout::Compact);

} // namespace kelvora::json

#include "core/json_impl.hpp"
