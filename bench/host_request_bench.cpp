// Time per host request in core, by body size. Wall time on a shared machine is noisy:
// the instruction counts of bench/callgrind are the figures to compare.

#include "host_request.hpp"

#include <benchmark/benchmark.h>

namespace {

void HostRequest(benchmark::State& state) {
    const std::string config = kelvora::bench::installedConfig();
    const std::string origin = kelvora::bench::installedOrigin();
    const std::string frame =
        kelvora::bench::configureFrame(static_cast<std::size_t>(state.range(0)));
    // The same request each time, so one answer tells what every iteration measures.
    if (!kelvora::bench::answeredOk(kelvora::bench::hostRequest(config, origin, frame))) {
        state.SkipWithError("the request was not answered with success");
        return;
    }
    for (auto _ : state) {
        std::string answer = kelvora::bench::hostRequest(config, origin, frame);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

BENCHMARK(HostRequest)->RangeMultiplier(2)->Range(128, 8192);

} // namespace

BENCHMARK_MAIN();
