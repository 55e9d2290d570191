#pragma once
// Whether a path is there, as a status query that follows links decides it. Windows
// reports a link's own attributes, and a link whose target is gone still has them: only
// opening what it leads to tells. Kept apart from the Windows calls because Wine cannot
// show that case: it makes no links of its own, and through the host system's links it
// reports their targets, so a link that leads nowhere is simply not there.

#include "core/error.hpp"

#include <cstdint>

namespace kelvora {

// The attribute bit that marks a link (a symbolic link or a junction), as Windows numbers it.
inline constexpr std::uint32_t attributeReparsePoint = 0x400;

// What the file system reports of one path.
class PathReport {
public:
    // The path's own attributes: a link's, not its target's.
    virtual Result<std::uint32_t> attributes() = 0;
    // Opens what the path leads to, following links.
    virtual Status openTarget() = 0;

protected:
    ~PathReport() = default;
};

// Success when the path is there as a file or a folder, a link only when its target is;
// otherwise the error of the report that said no.
Status pathStatus(PathReport& path);

} // namespace kelvora
