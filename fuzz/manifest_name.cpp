// An extension's manifest.json, read for its top-level name, and the test that a name is
// ours: lower-cased by the full Unicode mapping, it contains "kelvora".
//
// Properties: those of every JSON record (json_checks.hpp) in the manifest's record shape;
// manifestName gives whatever name decoding filled in, errors or not, and empty text for
// a file that is not JSON; and the name test agrees with a plain reading of the rule
// (oracles.hpp) on the decoded name and on the raw bytes of any file.

#include "core/discovery.hpp"
#include "core/extension_records.hpp"
#include "core/json.hpp"
#include "fuzz.hpp"
#include "json_checks.hpp"
#include "oracles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvora;
    const std::string_view file = fuzz::text(data, size);
    fuzz::checkJsonRecord(file, ManifestFile{"Kelvora"});

    ManifestFile decoded;
    (void)json::decode(file, decoded);
    const std::string name = manifestName(file);
    FUZZ_CHECK(name == decoded.Name);
    FUZZ_CHECK(namesKelvora(name) == fuzz::namesKelvora(name));
    FUZZ_CHECK(namesKelvora(file) == fuzz::namesKelvora(file));
    return 0;
}
