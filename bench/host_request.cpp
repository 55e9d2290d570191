#include "host_request.hpp"

#include "core/config_file.hpp"
#include "core/framing.hpp"
#include "core/host_request.hpp"
#include "core/origin.hpp"
#include "support/frame.hpp"
#include "support/memory_streams.hpp"

namespace kelvora::bench {

namespace {

constexpr std::string_view extensionId = "abcdefghijklmnopabcdefghijklmnop";

// The host run's own flow, with config.json's text in place of the file and, in place of
// Task Scheduler, a configure that only validates and takes the requested times.
class InMemory final : public HostOperations {
public:
    explicit InMemory(std::string_view configText) : configText_(configText) {}
    Result<Config> loadConfig() override { return parseConfig(configText_); }
    Result<Config> configure(const Request& request, const Config& current) override {
        if (auto valid = validateTimes(request.Times); !valid)
            return std::unexpected(valid.error());
        Config next = current;
        next.Times = request.Times;
        next.Enabled = request.Enabled;
        return next;
    }

private:
    std::string_view configText_;
};

} // namespace

std::string installedConfig() {
    Config config{R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
                  "Default",
                  std::string(extensionId),
                  {"11:59:59", "23:59:59"},
                  "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcd",
                  true};
    return configText(config);
}

std::string installedOrigin() {
    return expectedOrigin(extensionId);
}

std::string configureFrame(std::size_t bodyBytes) {
    const std::string head =
        R"({"action":"configure","enabled":true,"times":["08:00:00","20:30:00"],"requestId":")";
    const std::string tail = "\"}";
    std::string body = head;
    // Text such as the extension sends: words and spaces, some of them Vietnamese.
    constexpr std::string_view filler = "đồng bộ đơn hàng lúc ";
    while (body.size() + tail.size() < bodyBytes) body += filler;
    body.resize(bodyBytes - tail.size(), 'x');
    // A cut may have split a character; a plain letter keeps the text valid UTF-8.
    while (!body.empty() && (static_cast<unsigned char>(body.back()) & 0x80) != 0)
        body.back() = 'x';
    body += tail;
    return test::frame(body);
}

std::string hostRequest(std::string_view configText, std::string_view origin,
                        std::string_view frame) {
    test::MemoryInput in(frame);
    test::MemoryOutput out;
    InMemory operations(configText);
    (void)writeResponse(out, answerRequest(origin, in, operations));
    return out.bytes();
}

bool answeredOk(std::string_view framedAnswer) {
    return framedAnswer.size() > 4 && framedAnswer.substr(4).starts_with(R"({"ok":true)");
}

} // namespace kelvora::bench
