#pragma once
// The stand-in virus scanner (tests/doubles/scanner.cpp) as a test sees it: from its start
// on, it holds each new file of a folder for a while, reading it and sharing reading only.

#include "support/launcher.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvora::test {

class Scanner {
public:
    // Watches folder, holding each new file whose name starts with one of the prefixes
    // (every new file without one) for holdMs. Returns once the folder is watched.
    Scanner(const std::string& folder, DWORD holdMs, const std::vector<std::string>& prefixes = {});
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    bool watching() const { return watching_; }
    // Ends it, and with it every hold, and gives the names it held, in order ("held" and
    // "released" lines, and "missed" for a file gone before it could be held).
    std::vector<std::string> stop();

private:
    bool watching_ = false;
    std::unique_ptr<Running> running_;
};

// The names that lines of this kind ("held", "released", "missed") are about.
std::vector<std::string> namesOf(const std::vector<std::string>& lines, const std::string& kind);

} // namespace kelvora::test
