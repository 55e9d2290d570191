#pragma once
// The readers that json_decode sets side by side, each in its own source file: a peer's
// header in the same file as another's changes how the compiler treats both (simdjson's
// beside RapidJSON's slowed RapidJSON by a quarter). Each reader that builds the record
// builds exactly what discovery's extensionSettings gives, so that json_decode can check
// they agree before it times them.

#include "core/extension_records.hpp"

#include <map>
#include <optional>
#include <string>

namespace kelvora::bench {

using ExtensionMap = std::map<std::string, ExtensionSettings>;

// The 5 MB synthetic Preferences file that every reader goes over, made once.
const std::string& preferencesDocument();

// extensions.settings.<id>.path, .manifest.name and .manifest.version, with RapidJSON's
// SAX reader; nullopt when it refuses the document.
std::optional<ExtensionMap> rapidJsonRecord(const std::string& document);

// The same with simdjson's On-Demand API.
std::optional<ExtensionMap> simdjsonRecord(const std::string& document);
// The kernel simdjson picked for this processor at run time.
std::string simdjsonImplementation();

} // namespace kelvora::bench
