// How a failed tool run is classified. Input fields (cut at NUL): the tool's path, the exit
// code (in decimal; there is none unless the field is a number that fits 32 bits), the tool's
// output, then its arguments.
//
// Properties, each checked by plain, separate code: the step is the one that the tool's own
// file name (its last element under the Windows path rules, in any ASCII letter case) and
// the first argument give: HOST_REGISTER for reg.exe, TASK_REGISTER for schtasks.exe with
// exactly "/Create", WINDOWS_COMMAND for everything else; the system code is the leftmost 0x with
// eight hexadecimal digits as written, else the exit code in unsigned decimal, else START_FAILED;
// the message puts the two codes in the one fixed sentence.

#include "core/command_error.hpp"
#include "fuzz.hpp"
#include "oracles.hpp"

#include <charconv>
#include <optional>

namespace {

using namespace kelvora;

std::optional<std::string> leftmostHexCode(std::string_view output) {
    for (std::size_t at = output.find("0x"); at != std::string_view::npos;
         at = output.find("0x", at + 1)) {
        const std::string_view digits = output.substr(at + 2, 8);
        if (digits.size() == 8 &&
            digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos)
            return std::string(output.substr(at, 10));
    }
    return std::nullopt;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

std::string expectedStep(std::string_view tool, const std::vector<std::string>& args) {
    const std::string name = upper(fuzz::lastElement(tool));
    if (name == "REG.EXE") return "HOST_REGISTER";
    if (name == "SCHTASKS.EXE" && !args.empty() && args[0] == "/Create") return "TASK_REGISTER";
    return "WINDOWS_COMMAND";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = fuzz::fields(fuzz::text(data, size));
    const std::string_view tool = parts[0];
    std::optional<std::uint32_t> exitCode;
    if (parts.size() > 1) {
        std::uint32_t code = 0;
        const std::string_view field = parts[1];
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), code);
        if (ec == std::errc{} && end == field.data() + field.size()) exitCode = code;
    }
    const std::string_view output = parts.size() > 2 ? parts[2] : std::string_view{};
    std::vector<std::string> args;
    for (std::size_t i = 3; i < parts.size(); ++i) args.emplace_back(parts[i]);

    const commandError error = commandFailure(tool, args, output, exitCode);

    FUZZ_CHECK(error.Step == steps::taskRegister || error.Step == steps::hostRegister ||
               error.Step == steps::windowsCommand);
    FUZZ_CHECK(error.Step == expectedStep(tool, args));
    if (error.Step == steps::taskRegister) FUZZ_CHECK(!args.empty() && args[0] == "/Create");
    std::vector<std::string> firstOnly(args.begin(),
                                       args.begin() + std::min<std::size_t>(args.size(), 1));
    FUZZ_CHECK(stepCode(tool, firstOnly) == error.Step);
    FUZZ_CHECK(stepCode(upper(tool), args) == error.Step);

    if (const auto hex = leftmostHexCode(output)) {
        FUZZ_CHECK(error.Code == *hex);
    } else if (exitCode) {
        std::uint32_t back = 0;
        const auto [end, ec] =
            std::from_chars(error.Code.data(), error.Code.data() + error.Code.size(), back);
        FUZZ_CHECK(ec == std::errc{} && end == error.Code.data() + error.Code.size());
        FUZZ_CHECK(back == *exitCode);
        FUZZ_CHECK(error.Code == "0" || error.Code[0] != '0');
    } else {
        FUZZ_CHECK(error.Code == startFailed);
    }

    FUZZ_CHECK(error.message() ==
               "Windows chưa thực hiện được thao tác " + error.Step + " (mã " + error.Code + ").");
    return 0;
}
