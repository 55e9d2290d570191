#pragma once
// The records that the stand-in programs write (the browser's log, the scheduler's runs):
// one "key=value" a line.

#include <string>
#include <vector>

namespace kelvora::test {

// The values of the record's lines for this key, in order; a CR before the line end is
// not part of a value.
inline std::vector<std::string> recordValues(const std::string& record, const std::string& key) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < record.size();) {
        std::size_t end = record.find('\n', at);
        if (end == std::string::npos) end = record.size();
        std::string line = record.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(key + "=")) out.push_back(line.substr(key.size() + 1));
        at = end + 1;
    }
    return out;
}

} // namespace kelvora::test
