#pragma once
// Windows path rules, independent of the machine the code runs on: both '\' and '/'
// separate elements, a drive ("C:") or network share ("\\server\share") prefix is the
// volume, and every path the agent builds uses backslashes.

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvora::winpath {

bool isSeparator(char c);

// The length of the volume prefix: "C:", "\\server\share", "\\?\C:", "\??\C:",
// "\\?\UNC\server\share" and the like.
std::size_t volumeLength(std::string_view path);

// Collapses repeated separators, drops "." and resolves ".." against the element before
// it (never above a root), and writes every separator as a backslash. An empty result
// is ".". In a path that starts with "\\?\" or "\??\" "." and ".." stay as they are:
// Windows passes such a path on unchanged, so they are names there.
std::string clean(std::string_view path);

// Joins the non-empty parts with backslashes and cleans the result; all parts empty
// gives an empty path, so an unset base folder leaves a relative path. The result starts
// with two separators (a network or device path) only when the first non-empty part does
// and names the server or device itself: a root-only base ("\", "/", "\\") gives a
// path from the root of the current drive.
std::string join(std::initializer_list<std::string_view> parts);

// The last element, without the volume and without trailing separators ("\" when
// nothing else is left, "." for the empty path).
std::string_view lastElement(std::string_view path);

// A drive path ("C:\..."), any path that starts with two separators (network and device
// paths), or a native device path ("\??\C:\...").
bool isAbsolute(std::string_view path);

// A drive letter, a colon and a separator ("C:\Windows"): the only form that names a
// folder on this machine whatever the current folder is, and no network share.
bool isDrivePath(std::string_view path);

} // namespace kelvora::winpath
