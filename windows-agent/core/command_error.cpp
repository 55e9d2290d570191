#include "core/command_error.hpp"

#include "core/ascii.hpp"
#include "core/winpath.hpp"

namespace kelvora {

namespace {

// Tools print their HRESULT or Win32 code as 0x followed by eight digits, often glued to
// other text, so no word boundary is asked for. Bytes above 0x7F never match, which keeps
// the search safe on output in any code page.
std::optional<std::string_view> firstHexCode(std::string_view output) {
    constexpr std::size_t digits = 8;
    for (std::size_t i = 0; i + 2 + digits <= output.size(); ++i) {
        if (output[i] != '0' || output[i + 1] != 'x') continue;
        const std::string_view code = output.substr(i, 2 + digits);
        bool hex = true;
        for (std::size_t d = 2; d < code.size() && hex; ++d) hex = ascii::isHexDigit(code[d]);
        if (hex) return code;
    }
    return std::nullopt;
}

} // namespace

std::string stepCode(std::string_view tool, const std::vector<std::string>& args) {
    const std::string_view name = winpath::lastElement(tool);
    if (ascii::equalIgnoringCase(name, "reg.exe")) return std::string(steps::hostRegister);
    if (ascii::equalIgnoringCase(name, "schtasks.exe") && !args.empty() &&
        args.front() == "/Create")
        return std::string(steps::taskRegister);
    return std::string(steps::windowsCommand);
}

std::string systemCode(std::string_view output, std::optional<std::uint32_t> exitCode) {
    if (const auto code = firstHexCode(output)) return std::string(*code);
    if (exitCode) return std::to_string(*exitCode);
    return std::string(startFailed);
}

commandError commandFailure(std::string_view tool, const std::vector<std::string>& args,
                            std::string_view output, std::optional<std::uint32_t> exitCode) {
    return commandError{stepCode(tool, args), systemCode(output, exitCode)};
}

commandError commandTimedOut(std::string_view tool, const std::vector<std::string>& args) {
    return commandError{stepCode(tool, args), std::string(timedOut)};
}

bool gaveNoAnswer(const commandError& error) {
    return error.Code == startFailed || error.Code == timedOut;
}

} // namespace kelvora
