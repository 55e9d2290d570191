// One native message in, one out. The first input byte shapes the stream (low four bits:
// the most bytes one read hands out, 0 for all that is asked; bit 7: the stream fails at
// its end instead of ending); the rest is what the browser sent.
//
// Properties: the reader never asks its stream for more than the 4 + n bytes of the one
// frame, and nothing beyond the 4 length bytes when n is refused; the body has the
// properties of every JSON record (json_checks.hpp); a decoded request,
// written out and framed again, reads back the same; a response written from any texts
// is one 4-byte length and a body of that length, HTML-safe, that reads back to the same
// record with invalid UTF-8 made U+FFFD.

#include "core/framing.hpp"
#include "core/json.hpp"
#include "core/messages.hpp"
#include "core/utf8.hpp"
#include "fuzz.hpp"
#include "json_checks.hpp"
#include "support/frame.hpp"
#include "support/memory_streams.hpp"

namespace {

using namespace kelvora;

void checkReader(std::string_view stream, std::size_t chunk, bool failAtEnd) {
    test::MemoryInput in(stream, chunk,
                         failAtEnd ? std::optional<std::size_t>(stream.size()) : std::nullopt);
    const Result<Request> request = readRequest(in);
    // A stream that ends or fails too early: its own error comes back as it is.
    const std::string_view streamError =
        failAtEnd ? test::MemoryInput::failure : messages::messageCutShort;

    if (stream.size() < 4) {
        FUZZ_CHECK(!request && request.error().text == streamError);
        FUZZ_CHECK(in.furthest <= 4);
        return;
    }
    const std::uint32_t n = test::declaredLength(stream);
    if (n == 0 || n > maxRequestLength) {
        FUZZ_CHECK(!request && request.error().text == messages::messageTooLarge);
        FUZZ_CHECK(in.furthest <= 4);
        return;
    }
    FUZZ_CHECK(in.furthest <= 4 + std::size_t{n});
    if (stream.size() < 4 + std::size_t{n}) {
        FUZZ_CHECK(!request && request.error().text == streamError);
        return;
    }
    FUZZ_CHECK(in.consumed() == 4 + std::size_t{n});
    const std::string_view body = stream.substr(4, n);
    fuzz::checkJsonRecord(body, Request{"status", true, {"08:00:00"}});
    Request decoded;
    FUZZ_CHECK(json::decode(body, decoded).has_value() == request.has_value());
    if (!request) return;
    FUZZ_CHECK(decoded == *request);

    const std::string written = json::encode(*request);
    if (written.size() > maxRequestLength) return; // escapes can make a written body longer
    test::MemoryInput reread(test::frame(written));
    const Result<Request> back = readRequest(reread);
    FUZZ_CHECK(back && *back == *request);
}

// The texts come from the first bytes of the stream: a few hundred give every case of
// escaping, and longer texts would only slow the run down.
void checkWriter(std::string_view stream) {
    stream = stream.substr(0, 600);
    const auto part = [&](std::size_t i) {
        const std::size_t size = stream.size();
        return std::string(stream.substr(size * i / 4, size / 4));
    };
    Response response;
    response.OK = stream.size() % 2 == 1;
    response.Error = part(0);
    response.ErrorCode = part(1);
    response.Version = part(2);
    response.Enabled = stream.size() % 3 == 0;
    if (stream.size() % 5 != 0) response.Times = {part(3), part(1)};
    response.Browser = part(3);
    response.Profile = std::string(stream);

    test::MemoryOutput out;
    FUZZ_CHECK(writeResponse(out, response));
    FUZZ_CHECK(out.writes.size() == 2 && out.writes[0].size() == 4);
    const std::string& body = out.writes[1];
    FUZZ_CHECK(test::declaredLength(out.writes[0]) == body.size());
    FUZZ_CHECK(body.find_first_of("<>&") == std::string::npos);
    FUZZ_CHECK(body.find("\xE2\x80\xA8") == std::string::npos);
    FUZZ_CHECK(body.find("\xE2\x80\xA9") == std::string::npos);
    FUZZ_CHECK(utf8::sanitized(body) == body);

    Response expected = response;
    for (std::string* s : {&expected.Error, &expected.ErrorCode, &expected.Version,
                           &expected.Browser, &expected.Profile})
        *s = utf8::sanitized(*s);
    for (std::string& time : expected.Times) time = utf8::sanitized(time);
    Response back;
    FUZZ_CHECK(json::decode(body, back));
    FUZZ_CHECK(back == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] & 0x0F;
    const bool failAtEnd = (data[0] & 0x80) != 0;
    const std::string_view stream = fuzz::text(data + 1, size - 1);
    checkReader(stream, chunk == 0 ? stream.size() + 1 : chunk, failAtEnd);
    checkWriter(stream);
    return 0;
}
