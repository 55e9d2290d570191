// Decoding a 5 MB preference file: discovery's extensionSettings, side by side
// with RapidJSON's SAX reader (no handler work) and nlohmann::json's parse over the same
// bytes. Prints each median throughput and the two ratios after the table.

#include "core/extension_records.hpp"
#include "preferences.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <rapidjson/reader.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kelvora;

const std::string& document() {
    static const std::string doc = bench::syntheticPreferences(5 * 1024 * 1024);
    return doc;
}

void Kelvora(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        auto settings = extensionSettings(doc);
        benchmark::DoNotOptimize(settings);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

struct NoWork : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NoWork> {};

void RapidJsonSax(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        rapidjson::Reader reader;
        rapidjson::StringStream in(doc.c_str());
        NoWork handler;
        const rapidjson::ParseResult result = reader.Parse(in, handler);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void NlohmannParse(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

BENCHMARK(Kelvora)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonSax)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);

// The console table as usual, and each benchmark's median bytes per second remembered
// (the single run's figure when there are no repetitions).
class MedianReporter final : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: the figures are often kept in a file.
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto counter = run.counters.find("bytes_per_second");
            if (counter == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration &&
                           !medians_.contains(run.run_name.function_name)))
                medians_[run.run_name.function_name] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double perSecond(const std::string& name) const {
        const auto it = medians_.find(name);
        return it == medians_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> medians_;
};

// The document must decode into the record it was made for, or the figures mean nothing.
bool documentDecodes() {
    const auto settings = extensionSettings(document());
    if (!settings) {
        std::fprintf(stderr, "the document does not decode: %s\n", settings.error().text.c_str());
        return false;
    }
    std::size_t kelvora = 0;
    for (const auto& [id, entry] : *settings)
        kelvora += entry.Manifest.Name.starts_with("Kelvora") && !entry.Path.empty() ? 1 : 0;
    if (settings->size() != 400 || kelvora != 1) {
        std::fprintf(stderr, "the document decodes to %zu extensions, %zu of them ours\n",
                     settings->size(), kelvora);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!documentDecodes()) return 1;
    std::printf("Document: %zu bytes\n", document().size());

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double ours = reporter.perSecond("Kelvora");
    const double rapid = reporter.perSecond("RapidJsonSax");
    const double nlohmann = reporter.perSecond("NlohmannParse");
    constexpr double mb = 1024 * 1024;
    std::printf("\nMedian MiB/s: ours %.1f, RapidJSON SAX %.1f, nlohmann::json %.1f\n", ours / mb,
                rapid / mb, nlohmann / mb);
    if (rapid > 0) std::printf("ours / RapidJSON SAX: %.2f (aim: at least 0.50)\n", ours / rapid);
    if (nlohmann > 0)
        std::printf("ours / nlohmann::json: %.2f (aim: above 1.00)\n", ours / nlohmann);
    return 0;
}
