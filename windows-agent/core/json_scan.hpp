#pragma once
// The loops that the reader spends its time in: where a run of string bytes or of digits
// ends, found many bytes at a time, and which of 16 bytes are digits. Included by
// json_reader.cpp and by its tests, which hold every width against the plain byte loop.
//
// Three widths, each exact: 16 bytes with SSE2 (which every x86-64 processor has), 8 bytes
// in a machine word elsewhere, and one byte at a time for the last few bytes of the
// document. Nothing is read past `end`: the document is a view with no padding after it.
// On a preference file, words were 16% slower than SSE2 and a byte loop for digits 10%.
//
// Forced inline: the product is built for size, and at -Os these would be calls.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvora::json::detail::scan {

// Skipped: the body of a string that is only checked; it ends at '"', '\\' or a control
//   byte (below 0x20).
// Decoded: the body of a string that is kept; it also ends at a byte at or above 0x80, the
//   UTF-8 that decoding checks.
// Digits: it ends at the first byte that is not '0' to '9'.
enum class Run : unsigned char { Skipped, Decoded, Digits };

template <Run R>
constexpr bool endsAt(char c) {
    const auto b = static_cast<unsigned char>(c);
    if constexpr (R == Run::Digits) return b < '0' || b > '9';
    return b == '"' || b == '\\' || b < 0x20 || (R == Run::Decoded && b >= 0x80);
}

template <Run R>
[[gnu::always_inline]] inline const char* bytes(const char* p, const char* end) {
    while (p != end && !endsAt<R>(*p)) ++p;
    return p;
}

// The lowest lane whose high bit is set is the first end: the subtractions and additions
// below can set lanes above a true end (through a borrow or carry), never one below it.
// Lanes are taken in memory order, so a big-endian word is turned round first.
inline constexpr std::uint64_t ones = 0x0101010101010101u;
inline constexpr std::uint64_t highs = 0x8080808080808080u;

// The lanes of w below n, for n at most 0x80.
constexpr std::uint64_t below(std::uint64_t w, unsigned char n) {
    return (w - ones * n) & ~w;
}
// The lanes of w equal to c.
constexpr std::uint64_t equal(std::uint64_t w, unsigned char c) {
    return below(w ^ (ones * c), 1);
}

template <Run R>
[[gnu::always_inline]] inline std::uint64_t wordEnds(std::uint64_t w) {
    if constexpr (R == Run::Digits) return (below(w, '0') | (w + ones * (0x7F - '9')) | w) & highs;
    std::uint64_t found = equal(w, '"') | equal(w, '\\') | below(w, 0x20);
    if constexpr (R == Run::Decoded) found |= w;
    return found & highs;
}

template <Run R>
[[gnu::always_inline]] inline const char* words(const char* p, const char* end) {
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
        if (const std::uint64_t found = wordEnds<R>(w)) return p + std::countr_zero(found) / 8;
    }
    return bytes<R>(p, end);
}

#if defined(__SSE2__)
// The lanes of v that end the run, as a mask.
template <Run R>
[[gnu::always_inline]] inline unsigned sse2Ends(__m128i v) {
    if constexpr (R == Run::Digits) {
        const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const __m128i nine = _mm_set1_epi8(9);
        return ~static_cast<unsigned>(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit))) &
               0xFFFF;
    }
    // Flipping bit 1 turns '"' into 0x20 and keeps control bytes below it, so one compare
    // with 0x20 finds both. A signed compare also takes bytes at or above 0x80 as negative,
    // as Decoded wants; the unsigned minimum keeps them out for Skipped.
    const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(0x02));
    const __m128i quoteOrControl =
        R == Run::Decoded ? _mm_cmplt_epi8(flipped, _mm_set1_epi8(0x21))
                          : _mm_cmpeq_epi8(_mm_min_epu8(flipped, _mm_set1_epi8(0x20)), flipped);
    const __m128i found = _mm_or_si128(quoteOrControl, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    return static_cast<unsigned>(_mm_movemask_epi8(found));
}

template <Run R>
[[gnu::always_inline]] inline const char* sse2(const char* p, const char* end) {
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const unsigned found = sse2Ends<R>(v)) return p + std::countr_zero(found);
    }
    return bytes<R>(p, end);
}
#endif

// The digits among the 16 bytes at p, which must all be in the document: bit i for p[i].
[[gnu::always_inline]] inline unsigned digitLanesBytes(const char* p) {
    unsigned lanes = 0;
    for (unsigned i = 0; i < 16; ++i) lanes |= (endsAt<Run::Digits>(p[i]) ? 0u : 1u) << i;
    return lanes;
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline unsigned digitLanesSse2(const char* p) {
    return ~sse2Ends<Run::Digits>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & 0xFFFF;
}
#endif

[[gnu::always_inline]] inline unsigned digitLanes(const char* p) {
#if defined(__SSE2__)
    return digitLanesSse2(p);
#else
    return digitLanesBytes(p);
#endif
}

// Where the run of kind R that starts at p ends: the first byte that ends it, or end.
template <Run R>
[[gnu::always_inline]] inline const char* runEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    return sse2<R>(p, end);
#else
    return words<R>(p, end);
#endif
}

} // namespace kelvora::json::detail::scan
