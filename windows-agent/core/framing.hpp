#pragma once
// One native message in each direction: a 4-byte little-endian length, then that many
// bytes of UTF-8 JSON. The browser starts a host process for each message, so a host run
// reads one request and writes one response over byte streams that the caller owns
// (core/byte_stream.hpp).

#include "core/byte_stream.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvora {

// What the extension asks.
struct Request {
    std::string Action;             // "status" or "configure"
    bool Enabled = false;           // configure: turn the daily wake on or off
    std::vector<std::string> Times; // configure: the two daily times, HH:mm:ss

    bool operator==(const Request&) const = default;
};

// The agent's answer. Every member but ok and enabled is left out when empty.
struct Response {
    bool OK = false;
    std::string Error{};
    std::string ErrorCode{};  // a step code of a failed tool run, or WINDOWS_CONFIG
    std::string SystemCode{}; // the code of a failed tool run
    std::string Version{};
    std::string Token{};
    bool Enabled = false;
    std::vector<std::string> Times{};
    std::string Browser{}; // file name of the browser executable
    std::string Profile{};

    bool operator==(const Response&) const = default;
};

// A request body longer than this is refused before any of it is read or a buffer is
// made for it; the extension's requests are a few dozen bytes.
inline constexpr std::uint32_t maxRequestLength = 8192;

// Reads exactly one frame (never a byte beyond it) and decodes its body into a fresh
// Request. A declared length of 0 or above maxRequestLength is refused without reading on.
Result<Request> readRequest(ByteReader& in);

// Writes the compact JSON body's length in one write of 4 bytes, then the body in a second.
// Nothing more is written after a failed write.
Status writeResponse(ByteWriter& out, const Response& response);

} // namespace kelvora

namespace kelvora::json {

template <>
struct Schema<Request> {
    static constexpr auto fields =
        std::tuple{field("action", &Request::Action), field("enabled", &Request::Enabled),
                   field("times", &Request::Times)};
};

template <>
struct Schema<Response> {
    static constexpr auto fields = std::tuple{
        field("ok", &Response::OK),
        field("error", &Response::Error, Omit::WhenEmpty),
        field("errorCode", &Response::ErrorCode, Omit::WhenEmpty),
        field("systemCode", &Response::SystemCode, Omit::WhenEmpty),
        field("version", &Response::Version, Omit::WhenEmpty),
        field("token", &Response::Token, Omit::WhenEmpty),
        field("enabled", &Response::Enabled),
        field("times", &Response::Times, Omit::WhenEmpty),
        field("browser", &Response::Browser, Omit::WhenEmpty),
        field("profile", &Response::Profile, Omit::WhenEmpty),
    };
};

} // namespace kelvora::json
