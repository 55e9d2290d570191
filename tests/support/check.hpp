#pragma once
// How the support reports a Windows call that failed: the test that needed it cannot go on.

#include <stdexcept>
#include <string>
#include <windows.h>

namespace kelvora::test {

inline void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

} // namespace kelvora::test
