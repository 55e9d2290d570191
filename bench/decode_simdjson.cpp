// simdjson's On-Demand API building the record. The parser and the padded copy of the
// document are made once, as a program that reads many files would; its first stage
// picks its kernel for the processor at run time, the rest is compiled here.

#include "decode_readers.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

namespace kelvora::bench {

namespace {

namespace ondemand = simdjson::ondemand;

void readManifest(ondemand::object manifest, ExtensionManifest& out) {
    out = {};
    for (ondemand::field member : manifest) {
        if (member.key() == "name")
            out.Name = std::string_view(member.value().get_string());
        else if (member.key() == "version")
            out.Version = std::string_view(member.value().get_string());
    }
}

void readEntry(ondemand::object entry, ExtensionSettings& out) {
    for (ondemand::field member : entry) {
        if (member.key() == "path")
            out.Path = std::string_view(member.value().get_string());
        else if (member.key() == "manifest")
            readManifest(member.value().get_object(), out.Manifest);
    }
}

// Every member of the top object is visited, so that the whole document is gone over; the
// last of repeated keys wins, as in ours. On-Demand checks less than ours: values it skips
// are only bracketed, not checked for syntax, and what follows the top value is not looked
// at (3.0 has no document::at_end).
ExtensionMap read(ondemand::parser& parser, const simdjson::padded_string& json) {
    ExtensionMap settings;
    ondemand::document document = parser.iterate(json);
    for (ondemand::field top : document.get_object()) {
        if (top.key() != "extensions") continue;
        for (ondemand::field extensions : top.value().get_object()) {
            if (extensions.key() != "settings") continue;
            settings.clear();
            for (ondemand::field entry : extensions.value().get_object()) {
                std::string id(std::string_view(entry.unescaped_key()));
                readEntry(
                    entry.value().get_object(),
                    settings.insert_or_assign(std::move(id), ExtensionSettings{}).first->second);
            }
        }
    }
    return settings;
}

void SimdjsonOnDemandRecord(benchmark::State& state) {
    const simdjson::padded_string json(preferencesDocument());
    ondemand::parser parser;
    for (auto _ : state) {
        ExtensionMap settings = read(parser, json);
        benchmark::DoNotOptimize(settings);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
}

BENCHMARK(SimdjsonOnDemandRecord)->Unit(benchmark::kMillisecond);

} // namespace

std::optional<ExtensionMap> simdjsonRecord(const std::string& document) {
    const simdjson::padded_string json(document);
    ondemand::parser parser;
    try {
        return read(parser, json);
    } catch (const simdjson::simdjson_error&) {
        return std::nullopt;
    }
}

std::string simdjsonImplementation() {
    return std::string(simdjson::get_active_implementation()->name());
}

} // namespace kelvora::bench
