#include "core/framing.hpp"

#include "core/messages.hpp"

#include <limits>

namespace kelvora {

namespace {

constexpr std::size_t lengthBytes = 4;

// Fills all of buf, however the stream splits it: pipes hand over what has arrived so far.
Status readExactly(ByteReader& in, char* buf, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
        const auto read = in.read(buf + got, n - got);
        if (!read) return std::unexpected(read.error());
        if (*read == 0) return fail(std::string(messages::messageCutShort));
        // A count beyond what was asked would put the next read outside the buffer.
        if (*read > n - got) return fail(std::string(messages::messageUnreadable));
        got += *read;
    }
    return {};
}

std::uint32_t fromLittleEndian(const char (&bytes)[lengthBytes]) {
    std::uint32_t n = 0;
    for (std::size_t i = lengthBytes; i-- > 0;) n = n << 8 | static_cast<unsigned char>(bytes[i]);
    return n;
}

} // namespace

Result<Request> readRequest(ByteReader& in) {
    char header[lengthBytes];
    if (const auto read = readExactly(in, header, lengthBytes); !read)
        return std::unexpected(read.error());
    const std::uint32_t length = fromLittleEndian(header);
    if (length == 0 || length > maxRequestLength)
        return fail(std::string(messages::messageTooLarge));

    std::string body(length, '\0');
    if (const auto read = readExactly(in, body.data(), body.size()); !read)
        return std::unexpected(read.error());

    Request request;
    if (const auto decoded = json::decode(body, request); !decoded)
        return std::unexpected(decoded.error());
    return request;
}

Status writeResponse(ByteWriter& out, const Response& response) {
    const std::string body = json::encode(response, json::Layout::Compact);
    if (body.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(std::string(messages::messageTooLarge));

    const auto length = static_cast<std::uint32_t>(body.size());
    char header[lengthBytes];
    for (std::size_t i = 0; i < lengthBytes; ++i)
        header[i] = static_cast<char>(length >> (8 * i) & 0xFF);
    // The browser reads the length and then the body, so both go out as whole writes and
    // a failed length write leaves no stray body behind it.
    if (const auto written = out.write(header, lengthBytes); !written) return written;
    return out.write(body.data(), body.size());
}

} // namespace kelvora
