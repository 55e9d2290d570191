#pragma once
// A zip archive of whole files, stored without compression: what the kit's runner packs
// its results in. Windows' Explorer, Python's zipfile and Info-ZIP all read it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::kit {

struct ZipEntry {
    std::string name; // UTF-8, '/' between folders
    std::string bytes;
    std::uint16_t dosDate = 0x21; // 1980-01-01
    std::uint16_t dosTime = 0;
};

std::uint32_t crc32(std::string_view bytes);

// The archive's bytes; nothing when an entry is too big for a zip without its 64-bit
// extension (4 GiB, or 65535 entries), which a test run never comes near.
std::optional<std::string> zipStored(const std::vector<ZipEntry>& entries);

} // namespace kelvora::kit
