#pragma once
// The Windows command-line conventions, both ways: composing a command line so that a
// program splits it back into exactly the arguments given, and splitting one as
// CommandLineToArgvW does (which would otherwise cost the start-up of SHELL32).

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::cmdline {

// One argument as it must appear on a command line: unchanged when it needs no quotes;
// otherwise in double quotes, with backslashes doubled where they precede a quotation
// mark or the closing quote, and each quotation mark escaped.
std::string quoted(std::string_view argument);

// The program's path followed by the arguments. The path is read by its own simpler
// rule (it ends at the next quotation mark, with no escapes), so it is only enclosed in
// quotes when it holds a space or a tab.
std::string compose(std::string_view program, const std::vector<std::string>& arguments);

// Splits a command line by CommandLineToArgvW's rules. Element 0 is the program; an
// empty command line gives no elements at all.
std::vector<std::u16string> split(std::u16string_view commandLine);

} // namespace kelvora::cmdline
