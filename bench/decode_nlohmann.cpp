// nlohmann::json: the whole document parsed into its tree, the way it is mostly used.

#include "decode_readers.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace kelvora::bench {

namespace {

void NlohmannParse(benchmark::State& state) {
    const std::string& document = preferencesDocument();
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(document);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace kelvora::bench
