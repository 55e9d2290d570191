// An extension's manifest.json, decoded for its top-level name.
//
// Properties: those of every JSON record (json_checks.hpp), against the separate grammar.

#include "core/json.hpp"
#include "fuzz.hpp"
#include "json_checks.hpp"

namespace {

struct ManifestFile {
    std::string Name;
    bool operator==(const ManifestFile&) const = default;
};

} // namespace

template <>
struct kelvora::json::Schema<ManifestFile> {
    static constexpr auto fields = std::tuple{kelvora::json::field("name", &ManifestFile::Name)};
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvora::fuzz::checkJsonRecord(kelvora::fuzz::text(data, size), ManifestFile{"Kelvora"});
    return 0;
}
