#pragma once
// Properties every JSON record the agent reads must have, for any document:
// - the document decodes cleanly into a record with no fields exactly when it is valid
//   JSON (by the separate grammar) with an object or null at the top;
// - a document that is not valid JSON leaves the record it is read into as it was;
// - what a valid document decodes to, written out compact or indented, reads back to the
//   same record.

#include "core/json.hpp"
#include "fuzz.hpp"
#include "json_grammar.hpp"

namespace kelvora::fuzz {

// Skips every member: only the syntax, and the kind of the top value, can fail.
struct NoFields {};

} // namespace kelvora::fuzz

template <>
struct kelvora::json::Schema<kelvora::fuzz::NoFields> {
    static constexpr auto fields = std::tuple{};
};

namespace kelvora::fuzz {

// Records without == compare by what they write: every field is written, and decoded text
// is always valid UTF-8, so equal output means equal records.
template <class R>
bool same(const R& a, const R& b) {
    if constexpr (requires { a == b; })
        return a == b;
    else
        return json::encode(a) == json::encode(b);
}

// `before` is a record with something in it, to see that a broken document leaves it.
template <class R>
void checkJsonRecord(std::string_view document, const R& before) {
    JsonGrammar grammar(document);
    const bool valid = grammar.document();
    const char top = grammar.top();

    NoFields nothing;
    FUZZ_CHECK(json::decode(document, nothing).has_value() ==
               (valid && (top == '{' || top == 'n')));

    R record = before;
    const Status status = json::decode(document, record);
    if (!valid) {
        FUZZ_CHECK(!status);
        FUZZ_CHECK(same(record, before));
        return;
    }

    R fresh{};
    (void)json::decode(document, fresh);
    for (const json::Layout layout : {json::Layout::Compact, json::Layout::Indented}) {
        const std::string written = json::encode(fresh, layout);
        FUZZ_CHECK(JsonGrammar(written).document());
        R back{};
        FUZZ_CHECK(json::decode(written, back));
        FUZZ_CHECK(same(back, fresh));
    }
}

} // namespace kelvora::fuzz
