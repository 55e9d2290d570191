// Ours: discovery's own extensionSettings, which decodes the record and skips the rest.

#include "decode_readers.hpp"
#include "preferences.hpp"

#include <benchmark/benchmark.h>

namespace kelvora::bench {

const std::string& preferencesDocument() {
    static const std::string document = syntheticPreferences(5 * 1024 * 1024);
    return document;
}

namespace {

void Kelvora(benchmark::State& state) {
    const std::string& document = preferencesDocument();
    for (auto _ : state) {
        auto settings = extensionSettings(document);
        benchmark::DoNotOptimize(settings);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

BENCHMARK(Kelvora)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace kelvora::bench
