#include "core/winpath.hpp"

#include "core/ascii.hpp"

namespace kelvora::winpath {

namespace {

// The position after the next separator at or after `from`, or the path's end.
std::size_t elementEnd(std::string_view path, std::size_t from) {
    while (from < path.size() && !isSeparator(path[from])) ++from;
    return from;
}

// True when path begins with prefix, letters compared without case and any separator
// matching any other; a longer path must continue with a separator.
bool hasPrefixFold(std::string_view path, std::string_view prefix) {
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = path[i], b = prefix[i];
        if (isSeparator(b) ? !isSeparator(a) : ascii::lower(a) != ascii::lower(b)) return false;
    }
    return path.size() == prefix.size() || isSeparator(path[prefix.size()]);
}

// "\\server\share": the volume runs to the separator after the second element.
std::size_t uncLength(std::string_view path, std::size_t prefix) {
    int count = 0;
    for (std::size_t i = prefix; i < path.size(); ++i)
        if (isSeparator(path[i]) && ++count == 2) return i;
    return path.size();
}

// Whether the path starts with two separators and names what they lead to: the server of
// "\\server", the device of "\\?\C:" or "\\.\pipe", the server of "\\?\UNC\server".
bool namesItsHost(std::string_view path) {
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
    std::size_t name = 2;
    if (hasPrefixFold(path, "\\\\?") || hasPrefixFold(path, "\\\\.")) name = 4;
    if (hasPrefixFold(path, "\\\\?\\UNC") || hasPrefixFold(path, "\\\\.\\UNC")) name = 8;
    return name < path.size() && !isSeparator(path[name]);
}

// "\\?\" and "\??\", written with backslashes exactly: Windows hands such a path to the
// file system as it stands, so "." and ".." in it are names like any other.
bool isVerbatim(std::string_view path) {
    return path.starts_with(R"(\\?\)") || path.starts_with(R"(\??\)");
}

} // namespace

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::size_t volumeLength(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') return 2;
    if (path.empty() || !isSeparator(path[0])) return 0;
    // "\\.\UNC\server\share" and "\\?\UNC\server\share" name a share as "\\server\share" does.
    if (hasPrefixFold(path, "\\\\.\\UNC") || hasPrefixFold(path, "\\\\?\\UNC"))
        return uncLength(path, 8);
    if (hasPrefixFold(path, "\\\\.") || hasPrefixFold(path, "\\\\?") ||
        hasPrefixFold(path, "\\??")) {
        if (path.size() == 3) return 3;
        // The device prefix and the device's own name ("\\?\C:").
        return elementEnd(path, 4);
    }
    if (path.size() >= 2 && isSeparator(path[1])) return uncLength(path, 2);
    return 0;
}

std::string clean(std::string_view path) {
    const std::size_t volume = volumeLength(path);
    std::string out;
    for (char c : path.substr(0, volume)) out.push_back(isSeparator(c) ? '\\' : c);
    std::string_view rest = path.substr(volume);
    if (rest.empty()) {
        // A bare share ("\\server\share") stays as it is; a bare drive means its
        // current folder.
        if (volume > 1 && isSeparator(path[0]) && isSeparator(path[1])) return out;
        return out + ".";
    }
    const bool rooted = isSeparator(rest[0]);
    if (rooted) out.push_back('\\');
    const std::size_t base = out.size(); // never remove anything before this
    std::size_t floor = base;            // ".." that cannot be resolved stay below this
    const bool dotsAreNames = isVerbatim(path);
    for (std::size_t r = 0; r < rest.size();) {
        const std::size_t end = elementEnd(rest, r);
        const std::string_view element = rest.substr(r, end - r);
        r = end + 1;
        if (element.empty() || (element == "." && !dotsAreNames)) continue;
        if (element == ".." && !dotsAreNames) {
            if (out.size() > floor) {
                while (out.size() > floor && out.back() != '\\') out.pop_back();
                if (out.size() > floor) out.pop_back();
            } else if (!rooted) {
                if (out.size() > base) out.push_back('\\');
                out += "..";
                floor = out.size();
            }
            continue;
        }
        if (out.size() > base) out.push_back('\\');
        out += element;
    }
    if (out.size() == base && !rooted) out.push_back('.');
    return out;
}

std::string join(std::initializer_list<std::string_view> parts) {
    std::string joined;
    std::string_view base;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        // After a bare drive ("C:") the next part is relative to that drive's current
        // folder; a separator would make it absolute.
        const bool bareDrive = joined.size() == 2 && joined[1] == ':';
        if (base.empty())
            base = part;
        else if (!bareDrive)
            joined.push_back('\\');
        joined += part;
    }
    if (joined.empty()) return joined;
    // A root-only base ("\", "/", "\\") glued to the next part would start with two
    // separators, and the agent's own folder name would become a server that Windows logs
    // on to with the user's credentials. Only a base that names its server or device
    // keeps two; any other leading run is the root of the current drive.
    if (!namesItsHost(base)) {
        std::size_t run = 0;
        while (run < joined.size() && isSeparator(joined[run])) ++run;
        if (run > 1) joined.erase(0, run - 1);
    }
    return clean(joined);
}

std::string_view lastElement(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
    path.remove_prefix(volumeLength(path));
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1])) --i;
    path.remove_prefix(i);
    return path.empty() ? "\\" : path;
}

bool isAbsolute(std::string_view path) {
    const std::size_t volume = volumeLength(path);
    if (volume == 0) return false;
    if (isSeparator(path[0]) && isSeparator(path[1])) return true;
    // A native device path needs its device's name: "\??\" alone names nothing.
    if (hasPrefixFold(path, "\\??") && volume <= 4) return false;
    return volume < path.size() && isSeparator(path[volume]);
}

bool isDrivePath(std::string_view path) {
    return path.size() >= 3 && ascii::isLetter(path[0]) && path[1] == ':' && isSeparator(path[2]);
}

} // namespace kelvora::winpath
