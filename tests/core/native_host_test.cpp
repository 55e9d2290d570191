// The native-messaging host manifest, byte for byte, and what a JSON reader gets back.

#include "core/json.hpp"
#include "core/native_host.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

struct ReadBack {
    std::vector<std::string> AllowedOrigins;
    std::string Path;
};

} // namespace

template <>
struct json::Schema<ReadBack> {
    static constexpr auto fields =
        std::tuple{json::field("allowed_origins", &ReadBack::AllowedOrigins),
                   json::field("path", &ReadBack::Path)};
};

namespace {

TEST(NativeHost, ManifestLayout) {
    // The path as it is written: backslashes escaped, Vietnamese letters as their UTF-8.
    const struct {
        std::string program, written;
    } cases[] = {
        {R"(C:\Users\An\AppData\Local\Kelvora\Windows\Kelvora-Windows.exe)",
         R"(C:\\Users\\An\\AppData\\Local\\Kelvora\\Windows\\Kelvora-Windows.exe)"},
        {"C:\\Users\\L\xC3\xA2n\\AppData\\Local\\Kelvora\\Windows\\Kelvora-Windows.exe",
         "C:\\\\Users\\\\L\xC3\xA2n\\\\AppData\\\\Local\\\\Kelvora\\\\Windows\\\\Kelvora-"
         "Windows.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nativeHostManifest("abcdefghijklmnopabcdefghijklmnop", c.program),
                  "{\n"
                  "  \"allowed_origins\": [\n"
                  "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\"\n"
                  "  ],\n"
                  "  \"description\": \"Kelvora Windows scheduler\",\n"
                  "  \"name\": \"vn.kelvora.windows\",\n"
                  "  \"path\": \"" +
                      c.written +
                      "\",\n"
                      "  \"type\": \"stdio\"\n"
                      "}");
}

TEST(NativeHost, PathsComeBackExactlyThroughAJsonReader) {
    const std::string id(32, 'p');
    for (const std::string path : {
             R"(C:\Users\Nguyễn Thị Ánh\AppData\Local\Kelvora\Windows\Kelvora-Windows.exe)",
             R"(D:\a "quoted" & <odd> name\x.exe)",
             "C:\\tab\there\\line\xE2\x80\xA8sep\\x.exe",
             R"(\\server\share\Kelvora-Windows.exe)",
         }) {
        const std::string text = nativeHostManifest(id, path);
        ReadBack back;
        ASSERT_TRUE(json::decode(text, back)) << text;
        EXPECT_EQ(back.Path, path);
        EXPECT_EQ(back.AllowedOrigins, std::vector<std::string>{"chrome-extension://" + id + "/"});
        EXPECT_FALSE(text.ends_with("\n"));
    }
    // Escaped as the shared writer does: HTML-safe, non-ASCII as UTF-8.
    const std::string text = nativeHostManifest(id, "C:\\Ánh <&>\\x.exe");
    EXPECT_NE(text.find(R"("path": "C:\\Ánh \u003c\u0026\u003e\\x.exe",)"), std::string::npos)
        << text;
}

} // namespace
