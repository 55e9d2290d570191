#pragma once
// What the install tests ask of the agent's program in its folder: whether it holds the
// bytes of a given build, and which copies of it stand moved aside beside it.

#include "support/windows.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvora::test {

// Whether the file holds exactly these bytes; programs are compared so, not printed.
inline ::testing::AssertionResult holds(const std::string& path,
                                        const std::optional<std::string>& bytes) {
    const auto actual = readFile(path);
    if (actual == bytes) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << " holds " << (actual ? std::to_string(actual->size()) : "no")
           << " bytes, not the " << (bytes ? std::to_string(bytes->size()) : "no") << " expected";
}

// The names of the program's copies moved aside in the folder.
inline std::vector<std::string> movedAside(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& name : listDir(dir))
        if (name.starts_with("Kelvora-Windows.exe.") && name.ends_with(".old"))
            names.push_back(name);
    return names;
}

} // namespace kelvora::test
