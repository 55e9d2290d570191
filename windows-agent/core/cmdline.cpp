#include "core/cmdline.hpp"

namespace kelvora::cmdline {

namespace {

bool blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool needsQuotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\"") != std::string_view::npos;
}

// The program's path: up to the next quotation mark when it starts with one, otherwise
// up to the first blank. No escapes.
std::u16string programElement(std::u16string_view line, std::size_t& pos) {
    std::u16string program;
    if (line[0] == u'"') {
        pos = 1;
        while (pos < line.size() && line[pos] != u'"') program.push_back(line[pos++]);
        if (pos < line.size()) ++pos;
    } else {
        while (pos < line.size() && !blank(line[pos])) program.push_back(line[pos++]);
    }
    return program;
}

} // namespace

std::string quoted(std::string_view argument) {
    if (!needsQuotes(argument)) return std::string(argument);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quotation mark follows them.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        out.push_back(c);
        backslashes = 0;
    }
    out.append(2 * backslashes, '\\');
    out.push_back('"');
    return out;
}

std::string compose(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line;
    if (program.find_first_of(" \t") != std::string_view::npos || program.empty())
        line = "\"" + std::string(program) + "\"";
    else
        line = program;
    for (const auto& argument : arguments) line += " " + quoted(argument);
    return line;
}

std::vector<std::u16string> split(std::u16string_view line) {
    std::vector<std::u16string> args;
    if (line.empty()) return args;
    std::size_t pos = 0;
    args.push_back(programElement(line, pos));
    while (pos < line.size() && blank(line[pos])) ++pos;
    if (pos == line.size()) return args;

    // quotes counts the quotation marks of the current quoted run: 1 inside quotes; a
    // run of three consecutive marks gives one literal mark.
    std::u16string current;
    std::size_t backslashes = 0;
    int quotes = 0;
    while (pos < line.size()) {
        const char16_t c = line[pos];
        if (blank(c) && quotes == 0) {
            args.push_back(std::move(current));
            current.clear();
            backslashes = 0;
            while (pos < line.size() && blank(line[pos])) ++pos;
            if (pos == line.size()) return args;
        } else if (c == u'\\') {
            current.push_back(c);
            ++backslashes;
            ++pos;
        } else if (c == u'"') {
            // 2n backslashes before a mark give n and the mark toggles quoting; 2n+1
            // give n and a literal mark.
            current.resize(current.size() - backslashes / 2);
            if (backslashes % 2 == 0) {
                ++quotes;
            } else {
                current.back() = u'"';
            }
            backslashes = 0;
            ++pos;
            for (; pos < line.size() && line[pos] == u'"'; ++pos) {
                if (++quotes == 3) {
                    current.push_back(u'"');
                    quotes = 0;
                }
            }
            if (quotes == 2) quotes = 0;
        } else {
            current.push_back(c);
            backslashes = 0;
            ++pos;
        }
    }
    args.push_back(std::move(current));
    return args;
}

} // namespace kelvora::cmdline
