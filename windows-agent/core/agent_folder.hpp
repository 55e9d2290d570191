#pragma once
// The agent folder, below the user's local application data folder, and the names of
// everything in it.
//
// Each file that replaces another is first written whole beside it, as
// "<file>.<random>.tmp", and then moved over it; a program that was running when a newer
// one took its place is moved aside as "<file>.<random>.old". The task file that
// schtasks.exe reads is "task-<random>.xml". A run that is ended before it tidies up leaves
// such files behind, and a later run recognises them by these same rules
// (core/leftovers.hpp), so the making and the recognising of each name stand together.

#include <string>
#include <string_view>

namespace kelvora {

// The agent folder below the user's local application data folder.
inline constexpr std::string_view agentFolderBelowLocalAppData = R"(Kelvora\Windows)";

inline constexpr std::string_view configFileName = "config.json";
inline constexpr std::string_view programFileName = "Kelvora-Windows.exe";
inline constexpr std::string_view hostManifestName = "native-host.json";
inline constexpr std::string_view lastErrorFileName = "last-error.txt";

// A file name with a random part: prefix, then the random part, then suffix.
struct RandomName {
    std::string prefix;
    std::string_view suffix;

    std::string with(std::string_view random) const;
};

inline constexpr std::string_view temporarySuffix = ".tmp";
inline constexpr std::string_view movedAsideSuffix = ".old";

// "<file>.<random><suffix>", a copy of file beside it.
RandomName copyOf(std::string_view file, std::string_view suffix);

// Whether name is file + "." + any run of characters + suffix, as Windows matches names
// (ASCII letters in either case). The part between may be empty, so that the fixed
// "config.json.tmp" of earlier versions counts as well.
bool isCopyOf(std::string_view name, std::string_view file, std::string_view suffix);

// "task-<random>.xml".
RandomName taskFile();

// Whether the name fits "task-*.xml" as Windows matches names: the asterisk stands for any
// run of characters, none included, and ASCII letters match in either case.
bool isTaskFileName(std::string_view name);

} // namespace kelvora
