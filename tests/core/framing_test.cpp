#include "core/framing.hpp"
#include "core/messages.hpp"
#include "core/version.hpp"
#include "support/frame.hpp"
#include "support/memory_streams.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

using namespace kelvora;
using test::frame;
using test::le32;
using test::MemoryInput;
using test::MemoryOutput;

const std::string tooLarge(messages::messageTooLarge);
const std::string cutShort(messages::messageCutShort);
const std::string unreadable(messages::messageUnreadable);

// A request body of exactly `size` bytes (at least 20) that asks for the status.
std::string statusBodyOfSize(std::size_t size) {
    const std::string head = R"({"action":"status")";
    return head + std::string(size - head.size() - 1, ' ') + "}";
}

std::string outcome(const Result<Request>& r) {
    return r ? "action=" + r->Action : r.error().text;
}

constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();

TEST(ReadRequest, LengthsAndStreamEnds) {
    const std::string body8192 = statusBodyOfSize(8192);
    const struct {
        const char* name;
        std::string input;
        std::string expected;
        std::size_t furthest; // no read may reach beyond this offset
        std::size_t consumed;
    } cases[] = {
        {"length 0", le32(0) + "{}", tooLarge, 4, 4},
        {"length 1 is read and decoded", le32(1) + "{", "json", 5, 5},
        {"length 2", frame("{}"), "action=", 6, 6},
        {"length 8192", frame(body8192), "action=status", 8196, 8196},
        {"length 8193", le32(8193) + body8192 + " ", tooLarge, 4, 4},
        {"bytes 00 00 00 80", std::string("\x00\x00\x00\x80", 4) + "{}", tooLarge, 4, 4},
        {"bytes FF FF FF FF", "\xFF\xFF\xFF\xFF{}", tooLarge, 4, 4},
        {"little-endian 256", std::string("\x00\x01\x00\x00", 4) + statusBodyOfSize(256),
         "action=status", 260, 260},
        {"empty input", "", cutShort, 4, 0},
        {"ends after 3 bytes", std::string("\x02\x00\x00", 3), cutShort, 4, 3},
        {"ends in the body", le32(18) + R"({"action":)", cutShort, 22, 14},
        {"ends right after the length", le32(2), cutShort, 6, 4},
        {"a second frame stays unread", frame(R"({"action":"status"})") + frame("{}"),
         "action=status", 23, 23},
    };
    for (const std::size_t chunk : {whole, std::size_t{1}, std::size_t{3}}) {
        for (const auto& c : cases) {
            MemoryInput in(c.input, chunk);
            const auto result = readRequest(in);
            const std::string got = outcome(result);
            if (c.expected == "json") {
                // The JSON reader's own error, not one of the stream's.
                EXPECT_FALSE(result) << c.name;
                EXPECT_NE(got, tooLarge) << c.name;
                EXPECT_NE(got, cutShort) << c.name;
            } else {
                EXPECT_EQ(got, c.expected) << c.name << ", chunk " << chunk;
            }
            EXPECT_LE(in.furthest, c.furthest) << c.name << ", chunk " << chunk;
            EXPECT_EQ(in.consumed(), c.consumed) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(ReadRequest, AsksForWholePiecesNotByteByByte) {
    const struct {
        const char* name;
        std::string input;
        std::size_t calls;
    } cases[] = {
        {"a whole frame: the length, then the body", frame(statusBodyOfSize(8192)), 2},
        {"a refused length: no body read at all", le32(8193) + std::string(8193, ' '), 1},
        {"length 0", le32(0), 1},
    };
    for (const auto& c : cases) {
        MemoryInput in(c.input, whole);
        (void)readRequest(in);
        EXPECT_EQ(in.calls, c.calls) << c.name;
    }
}

TEST(ReadRequest, StreamErrorsComeBackAsTheyAre) {
    const std::string input = frame(R"({"action":"status"})");
    for (const std::size_t failAt : {0, 2, 4, 10, 22}) {
        MemoryInput in(input, whole, failAt);
        EXPECT_EQ(outcome(readRequest(in)), MemoryInput::failure) << failAt;
        EXPECT_LE(in.furthest, input.size()) << failAt;
    }
}

// A stream that says it read more than it was asked for has broken its promise; the
// count must not be trusted to move on in the buffer.
TEST(ReadRequest, AReaderThatOverstatesItsCountIsRefused) {
    class Overstating final : public ByteReader {
    public:
        Result<std::size_t> read(char* buf, std::size_t n) override {
            std::fill_n(buf, n, '\x02');
            return n + extra;
        }
        std::size_t extra = 1;
    } in;
    EXPECT_EQ(outcome(readRequest(in)), unreadable);
}

struct Decoded {
    const char* body;
    bool ok;
    Request request;
};

TEST(ReadRequest, DecodesTheBody) {
    const Request status{"status", false, {}};
    const Request empty{};
    const Decoded cases[] = {
        {R"({"action":"status"})", true, status},
        {R"({"ACTION":"status"})", true, status},
        {R"({"Action":"status"})", true, status},
        {R"({"aCtIoN":"status"})", true, status},
        {R"({"action":"configure","enabled":true,"times":["08:00:00","20:30:00"]})",
         true,
         {"configure", true, {"08:00:00", "20:30:00"}}},
        {R"({"Enabled":true,"TIMES":["x"]})", true, {"", true, {"x"}}},
        {R"({"action":"status","extra":[1,{"a":null}],"token":"t"})", true, status},
        {R"({"action":"configure","action":"status"})", true, status},
        {" \t\r\n{\"action\":\"status\"} \n", true, status},
        {"null", true, empty},
        {"{}", true, empty},
        {R"({"action":null,"enabled":null,"times":null})", true, empty},
        {R"({"times":[]})", true, empty},
        {"{\"action\":\"st\xFFtus\"}", true, {"st\xEF\xBF\xBDtus", false, {}}},
        {R"({"action":"a\u0026b"})", true, {"a&b", false, {}}},
        {R"({"action-":"status"})", true, empty},
        {R"({"enabled":"true"})", false, {}},
        {R"({"enabled":1})", false, {}},
        {R"({"times":"08:00:00"})", false, {}},
        {R"({"times":["08:00:00",8]})", false, {}},
        {R"({"action":5})", false, {}},
        {R"({"action":["status"]})", false, {}},
        {R"({"action":"status"}{"action":"configure"})", false, {}},
        {"{} {}", false, {}},
        {"{}x", false, {}},
        {R"({"action":"status",})", false, {}},
        {R"({'action':'status'})", false, {}},
        {"status", false, {}},
        {"\xEF\xBB\xBF{}", false, {}},
        {" ", false, {}},
    };
    for (const auto& c : cases) {
        MemoryInput in(frame(c.body), whole);
        const auto result = readRequest(in);
        EXPECT_EQ(result.has_value(), c.ok) << c.body << ": " << outcome(result);
        if (result && c.ok) {
            EXPECT_EQ(*result, c.request) << c.body;
        }
    }
}

TEST(WriteResponse, BodiesInMemberOrder) {
    const struct {
        const char* name;
        Response response;
        std::string body;
    } cases[] = {
        {"refusal",
         {.OK = false, .Error = "Thông điệp không hợp lệ."},
         R"({"ok":false,"error":"Thông điệp không hợp lệ.","enabled":false})"},
        {"status, no token yet",
         {.OK = true,
          .Version = std::string(version),
          .Enabled = false,
          .Times = {"08:00:00", "20:30:00"},
          .Browser = "chrome.exe",
          .Profile = "Default"},
         R"({"ok":true,"version":")" + std::string(version) +
             R"(","enabled":false,"times":["08:00:00","20:30:00"],"browser":"chrome.exe","profile":"Default"})"},
        {"configured",
         {.OK = true,
          .Version = std::string(version),
          .Token = "abc_-",
          .Enabled = true,
          .Times = {"18:00:00", "06:30:00"},
          .Browser = "msedge.exe",
          .Profile = "Profile 2"},
         R"({"ok":true,"version":")" + std::string(version) +
             R"(","token":"abc_-","enabled":true,"times":["18:00:00","06:30:00"],"browser":"msedge.exe","profile":"Profile 2"})"},
        {"failed tool run",
         {.OK = false,
          .Error = "Windows chưa thực hiện được thao tác TASK_REGISTER (mã 0x80070005).",
          .ErrorCode = "TASK_REGISTER",
          .SystemCode = "0x80070005"},
         R"({"ok":false,"error":"Windows chưa thực hiện được thao tác TASK_REGISTER (mã 0x80070005).","errorCode":"TASK_REGISTER","systemCode":"0x80070005","enabled":false})"},
        {"every member",
         {true, "e", "c", "s", "v", "t", true, {"a"}, "b", "p"},
         R"({"ok":true,"error":"e","errorCode":"c","systemCode":"s","version":"v","token":"t","enabled":true,"times":["a"],"browser":"b","profile":"p"})"},
        {"nothing set", {}, R"({"ok":false,"enabled":false})"},
        {"HTML-safe escapes",
         {.Error = "<b> & </b>"},
         R"({"ok":false,"error":"\u003cb\u003e \u0026 \u003c/b\u003e","enabled":false})"},
        {"quotes, backslashes, controls and separators",
         {.Error = "a\"b\\c\n\t\x01\xE2\x80\xA8\xE2\x80\xA9"},
         R"({"ok":false,"error":"a\"b\\c\n\t\u0001\u2028\u2029","enabled":false})"},
        {"invalid UTF-8",
         {.Profile = "P\xFF"},
         "{\"ok\":false,\"enabled\":false,\"profile\":\"P\xEF\xBF\xBD\"}"},
        {"an empty time still counts as a list member",
         {.Times = {""}},
         R"({"ok":false,"enabled":false,"times":[""]})"},
        {"no times: left out like the other empty members",
         {.OK = true, .Enabled = true, .Times = {}},
         R"({"ok":true,"enabled":true})"},
        {"a token escaped, with times",
         {.Token = "a<b", .Times = {"08:00:00"}},
         R"({"ok":false,"token":"a\u003cb","enabled":false,"times":["08:00:00"]})"},
    };
    for (const auto& c : cases) {
        MemoryOutput out;
        ASSERT_TRUE(writeResponse(out, c.response)) << c.name;
        ASSERT_EQ(out.writes.size(), 2u) << c.name;
        EXPECT_EQ(out.writes[0], le32(static_cast<std::uint32_t>(c.body.size()))) << c.name;
        EXPECT_EQ(out.writes[1], c.body) << c.name;
    }
}

TEST(WriteResponse, TheRefusalFrameByteForByte) {
    MemoryOutput out;
    ASSERT_TRUE(writeResponse(out, {.OK = false, .Error = "Thông điệp không hợp lệ."}));
    ASSERT_EQ(out.writes.size(), 2u);
    EXPECT_EQ(out.writes[0], std::string("\x48\x00\x00\x00", 4));
    EXPECT_EQ(out.writes[1].size(), 72u);
    // Vietnamese letters go out as their UTF-8 bytes: "ô" is C3 B4, "đ" C4 91, "ợ" E1 BB A3.
    EXPECT_NE(out.writes[1].find("Th\xC3\xB4ng \xC4\x91i\xE1\xBB\x87p"), std::string::npos);
    EXPECT_NE(out.writes[1].find("h\xE1\xBB\xA3p l\xE1\xBB\x87"), std::string::npos);
    EXPECT_EQ(out.writes[1].find("\\u"), std::string::npos);
}

TEST(WriteResponse, ALargeResponseHasNoCap) {
    MemoryOutput out;
    const std::string long_(20000, 'x');
    ASSERT_TRUE(writeResponse(out, {.Error = long_}));
    ASSERT_EQ(out.writes.size(), 2u);
    const std::string body = R"({"ok":false,"error":")" + long_ + R"(","enabled":false})";
    EXPECT_EQ(out.writes[0], le32(static_cast<std::uint32_t>(body.size())));
    EXPECT_EQ(out.writes[1], body);
}

TEST(WriteResponse, StopsAtTheFirstFailedWrite) {
    const struct {
        std::size_t failCall;
        std::size_t written;
    } cases[] = {{0, 0}, {1, 1}};
    for (const auto& c : cases) {
        MemoryOutput out(c.failCall);
        const Status s = writeResponse(out, {.OK = true, .Version = std::string(version)});
        ASSERT_FALSE(s) << c.failCall;
        EXPECT_EQ(s.error().text, "pipe closed") << c.failCall;
        EXPECT_EQ(out.writes.size(), c.written) << c.failCall;
        EXPECT_EQ(out.calls, c.failCall + 1) << "no write after the failed one";
    }
}

} // namespace
