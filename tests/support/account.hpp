#pragma once
// The account the tests run as, read apart from the agent's own look-up.

#include <string>

namespace kelvora::test {

// The text form of the SID of the account this process runs as, found by the account's
// name (GetUserNameW, then LookupAccountNameW) rather than from the process token, as the
// agent finds it. Empty when either call fails.
std::string userSidByName();

} // namespace kelvora::test
