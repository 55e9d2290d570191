#include "zip_writer.hpp"

#include <array>
#include <limits>

namespace kelvora::kit {

namespace {

constexpr std::uint16_t utf8Names = 0x0800; // general purpose bit 11
constexpr std::uint16_t storedVersion = 10; // 1.0: stored entries need nothing newer

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

constexpr std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

} // namespace

std::uint32_t crc32(std::string_view bytes) {
    static constexpr auto table = crcTable();
    std::uint32_t c = 0xFFFFFFFFU;
    for (const char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

std::optional<std::string> zipStored(const std::vector<ZipEntry>& entries) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    if (entries.size() >= 0xFFFF) return std::nullopt;
    std::string out;
    std::string central;
    for (const ZipEntry& e : entries) {
        if (e.bytes.size() >= limit || e.name.size() >= 0xFFFF || out.size() >= limit)
            return std::nullopt;
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(e.bytes.size());
        const std::uint32_t crc = crc32(e.bytes);
        const auto fields = [&](std::string& to) {
            put16(to, utf8Names);
            put16(to, 0); // stored
            put16(to, e.dosTime);
            put16(to, e.dosDate);
            put32(to, crc);
            put32(to, size); // compressed
            put32(to, size); // uncompressed
            put16(to, static_cast<std::uint32_t>(e.name.size()));
            put16(to, 0); // extra field
        };
        put32(out, 0x04034B50);
        put16(out, storedVersion);
        fields(out);
        out += e.name;
        out += e.bytes;

        put32(central, 0x02014B50);
        put16(central, storedVersion); // made by: MS-DOS attributes, version 1.0
        put16(central, storedVersion);
        fields(central);
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += e.name;
    }
    if (out.size() + central.size() >= limit) return std::nullopt;
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0); // comment
    return out;
}

} // namespace kelvora::kit
