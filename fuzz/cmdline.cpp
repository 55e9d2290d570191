// The command line, both ways. Input fields (cut at NUL): a program path, then its
// arguments; the whole input, read two bytes at a time as UTF-16, is also a command line
// as Windows might hand one over.
//
// Properties: a command line composed from a program and arguments splits back into
// exactly them; the arguments split from any command line compose into one that splits
// into the same arguments again; every argument that needs no quotes is left as it is.

#include "core/cmdline.hpp"
#include "core/utf8.hpp"
#include "fuzz.hpp"

namespace {

using namespace kelvora;

std::vector<std::u16string> asUtf16(std::string_view program,
                                    const std::vector<std::string>& arguments) {
    std::vector<std::u16string> out{utf8::toUtf16(program)};
    for (const std::string& argument : arguments) out.push_back(utf8::toUtf16(argument));
    return out;
}

void checkComposed(std::string_view program, const std::vector<std::string>& arguments) {
    // A path holds no quotation mark, and the program's element has no escapes for one.
    if (program.find('"') != std::string_view::npos) return;
    const std::string line = cmdline::compose(program, arguments);
    FUZZ_CHECK(cmdline::split(utf8::toUtf16(line)) == asUtf16(program, arguments));
    for (const std::string& argument : arguments) {
        if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
            FUZZ_CHECK(cmdline::quoted(argument) == argument);
    }
}

void checkSplit(std::u16string_view line) {
    const std::vector<std::u16string> args = cmdline::split(line);
    FUZZ_CHECK(args.empty() == line.empty());
    if (args.empty()) return;
    // Only texts that survive the trip through UTF-8 can be composed again.
    std::vector<std::string> arguments;
    for (const std::u16string& arg : args) {
        std::string text = utf8::fromUtf16(arg);
        if (utf8::toUtf16(text) != arg) return;
        arguments.push_back(std::move(text));
    }
    const std::string program = arguments.front();
    arguments.erase(arguments.begin());
    if (program.find('"') != std::string::npos) return;
    FUZZ_CHECK(cmdline::split(utf8::toUtf16(cmdline::compose(program, arguments))) == args);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = fuzz::fields(fuzz::text(data, size));
    const std::vector<std::string> arguments(parts.begin() + 1, parts.end());
    checkComposed(parts[0], arguments);

    std::u16string line;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        line.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    checkSplit(line);
    return 0;
}
