// The built host started each way it really is: by Chrome through the command interpreter
// and directly, each over a pair of named pipes; over an anonymous pipe; with its standard
// input on a file or on the null device. (Started from Linux under Wine, over a Unix pipe:
// tests/e2e/unix_pipe/.) Every way, a whole request gets its answer, and a request that
// ends early, at any byte, gets the invalid-message answer and the host ends at once.
//
// The agent and its data lie under folder names with a space, Vietnamese letters, "&" and
// parentheses: the command interpreter reads all of those in a command line.

#include "core/version.hpp"
#include "support/agent_home.hpp"
#include "support/frame.hpp"
#include "support/host_start.hpp"

#include <gtest/gtest.h>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string arguments = "chrome-extension://" + id + "/ --parent-window=0";
const std::string request = frame(R"({"action":"status"})");
const std::string status = frame(R"({"ok":true,"version":")" + std::string(version) +
                                 R"(","enabled":false,"times":["11:59:59","23:59:59"],)"
                                 R"("browser":"chrome.exe","profile":"Default"})");
const std::string invalidMessage =
    frame(R"({"ok":false,"error":"Thông điệp không hợp lệ.","enabled":false})");

class HostRuns : public ::testing::Test, protected AgentHome {
protected:
    HostRuns() : AgentHome("Dữ liệu (người dùng) & Co\\Local") {}

    std::string programs = root / "Chương trình (thử) & Co";
    std::string agent = programs + "\\Kelvora-Windows.exe";

    void SetUp() override {
        makeDirs(programs);
        copyFile(agentExe(), agent);
        writeFile(configFile,
                  R"({"Browser": "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",)"
                  R"( "Profile": "Default", "ExtensionID": ")" +
                      id +
                      R"(", "Times": ["11:59:59", "23:59:59"], "Token": "", "Enabled": false})");
    }

    Outcome start(HostStart how, const std::string& input, bool inputEnds) const {
        HostRun run;
        run.agent = agent;
        run.arguments = arguments;
        run.env = env();
        run.input = input;
        run.inputEnds = inputEnds;
        return startHost(how, run);
    }
};

class HostStarts : public HostRuns, public ::testing::WithParamInterface<HostStart> {};

TEST_P(HostStarts, AWholeRequestGetsItsAnswer) {
    // As Chrome does: the host's input stays open until the answer has been read.
    const Outcome outcome = start(GetParam(), request, false);
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(outcome.output, status);
}

TEST_P(HostStarts, ARequestThatEndsEarlyIsInvalidAndTheHostEnds) {
    std::vector<std::pair<std::string, std::string>> inputs;
    for (std::size_t n = 0; n < request.size(); ++n)
        inputs.emplace_back(std::to_string(n) + " of " + std::to_string(request.size()) + " bytes",
                            request.substr(0, n));
    inputs.emplace_back("a length above the body", le32(40) + request.substr(4));
    for (const auto& [name, input] : inputs) {
        const Outcome outcome = start(GetParam(), input, true);
        EXPECT_TRUE(outcome.finished) << name;
        EXPECT_EQ(outcome.exitCode, 0u) << name;
        EXPECT_EQ(outcome.output, invalidMessage) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, HostStarts,
                         ::testing::Values(HostStart::CommandInterpreter, HostStart::Direct,
                                           HostStart::AnonymousPipe, HostStart::File),
                         [](const auto& test) { return nameOf(test.param); });

using NullInput = HostRuns;

TEST_F(NullInput, IsAnInvalidRequest) {
    const Outcome outcome = start(HostStart::NullDevice, "", true);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(outcome.output, invalidMessage);
}

} // namespace
} // namespace kelvora::test
