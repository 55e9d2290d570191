// The wake task's document and file. Input fields (cut at NUL): the executable's path, the
// SID, then the times; the whole input also serves as one text to escape and as a
// document to turn into file bytes.
//
// Properties: escaped text holds only XML characters and no markup, and unescaping it
// gives the text back with what XML cannot hold made U+FFFD; a document is made exactly
// when the times and the SID are right, it is well-formed, carries the escaped path and
// the SID, puts each time seven hours back into UTC, and ignores the rest of the Config;
// the task file is always well-formed UTF-16LE behind a byte-order mark and reads back to
// the document with its declaration naming UTF-16.

#include "core/task_xml.hpp"
#include "core/config.hpp"
#include "core/messages.hpp"
#include "core/utf8.hpp"
#include "fuzz.hpp"

#include <array>
#include <utility>

namespace {

using namespace kelvora;

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The text as XML keeps it: each invalid byte and each character XML cannot hold as U+FFFD.
std::string asXmlKeepsIt(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = utf8::decode(text, pos);
        utf8::append(out, isXmlChar(c) ? c : utf8::replacement);
    }
    return out;
}

constexpr std::array<std::pair<std::string_view, char>, 8> references{{{"&amp;", '&'},
                                                                       {"&lt;", '<'},
                                                                       {"&gt;", '>'},
                                                                       {"&#34;", '"'},
                                                                       {"&#39;", '\''},
                                                                       {"&#x9;", '\t'},
                                                                       {"&#xA;", '\n'},
                                                                       {"&#xD;", '\r'}}};

// The length of the reference at text[0], or 0 when none of ours starts there.
std::size_t referenceAt(std::string_view text, char& stands) {
    for (const auto& [ref, c] : references) {
        if (text.starts_with(ref)) {
            stands = c;
            return ref.size();
        }
    }
    return 0;
}

void checkEscaped(std::string_view text) {
    const std::string out = escaped(text);
    FUZZ_CHECK(utf8::sanitized(out) == out);
    FUZZ_CHECK(asXmlKeepsIt(out) == out);
    FUZZ_CHECK(out.find_first_of("<>\"'\t\n\r") == std::string::npos);
    std::string back;
    for (std::size_t i = 0; i < out.size();) {
        if (out[i] != '&') {
            back += out[i++];
            continue;
        }
        char stands = 0;
        const std::size_t length = referenceAt(std::string_view(out).substr(i), stands);
        FUZZ_CHECK(length != 0);
        back += stands;
        i += length;
    }
    FUZZ_CHECK(back == asXmlKeepsIt(text));
}

bool sidShape(std::string_view sid) {
    if (!sid.starts_with("S-1-")) return false;
    std::size_t groups = 0;
    for (std::string_view rest = sid.substr(3); !rest.empty(); ++groups) {
        if (rest[0] != '-') return false;
        const std::size_t end = rest.find_first_not_of("0123456789", 1);
        const std::size_t digits = (end == std::string_view::npos ? rest.size() : end) - 1;
        if (digits == 0) return false;
        rest.remove_prefix(1 + digits);
    }
    return groups >= 2;
}

// The UTC boundary of a time in UTC+07:00 on 1 January 2026, by plain arithmetic.
std::string boundary(std::string_view time) {
    const auto number = [&](std::size_t at) {
        return (time[at] - '0') * 10 + (time[at + 1] - '0');
    };
    int seconds = number(0) * 3600 + number(3) * 60 + number(6) - 7 * 3600;
    std::string day = "2026-01-01T";
    if (seconds < 0) {
        seconds += 86400;
        day = "2025-12-31T";
    }
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02dZ", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return day + clock;
}

// Elements balance, attribute values are quoted, and outside tags '&' opens one of our
// references and '<', '>' do not occur. Enough for a document built of fixed tags.
bool wellFormed(std::string_view doc) {
    constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (!doc.starts_with(declaration)) return false;
    std::vector<std::string_view> open;
    bool rootSeen = false;
    for (std::size_t i = declaration.size(); i < doc.size();) {
        const char c = doc[i];
        if (c == '<') {
            const std::size_t end = doc.find('>', i);
            if (end == std::string_view::npos) return false;
            const std::string_view tag = doc.substr(i + 1, end - i - 1);
            i = end + 1;
            if (tag.starts_with('/')) {
                if (open.empty() || open.back() != tag.substr(1)) return false;
                open.pop_back();
                continue;
            }
            if (open.empty() && rootSeen) return false;
            const std::size_t space = tag.find(' ');
            open.push_back(tag.substr(0, space));
            rootSeen = true;
            for (std::string_view attrs = space == std::string_view::npos ? "" : tag.substr(space);
                 !attrs.empty();) {
                const std::size_t eq = attrs.find("=\"");
                if (attrs[0] != ' ' || eq == std::string_view::npos) return false;
                const std::size_t close = attrs.find('"', eq + 2);
                if (close == std::string_view::npos) return false;
                if (attrs.substr(eq + 2, close - eq - 2).find_first_of("<&") !=
                    std::string_view::npos)
                    return false;
                attrs.remove_prefix(close + 1);
            }
        } else if (c == '&') {
            char stands = 0;
            const std::size_t length = referenceAt(doc.substr(i), stands);
            if (length == 0) return false;
            i += length;
        } else if (c == '>' || (open.empty() && c != '\n')) {
            return false;
        } else {
            ++i;
        }
    }
    return rootSeen && open.empty();
}

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1))
        ++n;
    return n;
}

void checkFileBytes(std::string_view document) {
    const std::string bytes = taskFileBytes(document);
    FUZZ_CHECK(bytes.size() >= 2 && bytes.size() % 2 == 0);
    FUZZ_CHECK(bytes.starts_with("\xFF\xFE"));
    std::u16string units;
    for (std::size_t i = 2; i < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    for (std::size_t i = 0; i < units.size(); ++i) {
        const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
        const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
        FUZZ_CHECK(!low);
        if (high) {
            FUZZ_CHECK(i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF);
            ++i;
        }
    }
    std::string expected = utf8::sanitized(document);
    if (const std::size_t at = expected.find("encoding=\"UTF-8\""); at != std::string::npos)
        expected.replace(at, 16, "encoding=\"UTF-16\"");
    FUZZ_CHECK(utf8::fromUtf16(units) == expected);
}

void checkDocument(std::string_view exe, std::string_view sid,
                   const std::vector<std::string>& times) {
    Config config;
    config.Times = times;
    const Result<std::string> doc = taskXML(exe, sid, config);

    const bool timesRight = !!validateTimes(times);
    FUZZ_CHECK(doc.has_value() == (timesRight && sidShape(sid)));
    if (!doc) {
        const std::string& text = doc.error().text;
        FUZZ_CHECK(text == (timesRight ? messages::userUnknown : messages::invalidTimes));
        return;
    }
    FUZZ_CHECK(wellFormed(*doc));
    FUZZ_CHECK(count(*doc, "<Command>" + escaped(exe) + "</Command>") == 1);
    FUZZ_CHECK(count(*doc, "<UserId>" + std::string(sid) + "</UserId>") == 2);
    FUZZ_CHECK(count(*doc, "<StartBoundary>" + boundary(times[0]) + "</StartBoundary>" +
                               "<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>"
                               "</CalendarTrigger><CalendarTrigger><Enabled>true</Enabled>"
                               "<StartBoundary>" +
                               boundary(times[1]) + "</StartBoundary>") == 1);

    Config full{std::string(exe), "Default", std::string(sid), times, std::string(sid), true};
    const Result<std::string> same = taskXML(exe, sid, full);
    FUZZ_CHECK(same && *same == *doc);

    checkFileBytes(*doc);
    FUZZ_CHECK(utf8::fromUtf16(utf8::toUtf16(*doc)) == *doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const std::vector<std::string_view> parts = fuzz::fields(input);
    const std::string_view exe = parts[0];
    const std::string_view sid = parts.size() > 1 ? parts[1] : std::string_view{};
    std::vector<std::string> times;
    for (std::size_t i = 2; i < parts.size() && i < 5; ++i) times.emplace_back(parts[i]);

    checkEscaped(exe);
    checkEscaped(input);
    checkDocument(exe, sid, times);
    checkFileBytes(input);
    return 0;
}
