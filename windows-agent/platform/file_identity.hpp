#pragma once
// Whether two paths name one file.

#include "core/file_identity.hpp"

#include <string>

namespace kelvora::platform {

// Decided by the file itself, not by the names: the file system's identity of each agrees
// (core/file_identity.hpp). So a short (8.3) name, a "\\?\" path, a SUBST drive, a
// junction or a hard link all count as the file they lead to. False when either cannot
// be opened or identified.
bool sameFile(const std::string& a, const std::string& b);

// The identity sameFile compares for one path: both answers of the file system, FileIdInfo
// and the older index, as core's identityFrom chooses between them. Nothing when the path
// cannot be opened.
FileIdentity identityOf(const std::string& path);

} // namespace kelvora::platform
