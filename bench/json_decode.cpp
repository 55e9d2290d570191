// Decoding a 5 MB preference file: discovery's extensionSettings beside RapidJSON's SAX
// reader (with no handler work, and building the same record), simdjson's On-Demand API
// building the same record, and nlohmann::json's parse, each in its own source file.
// Run with --benchmark_enable_random_interleaving=true and repetitions, so that a burst of
// load on the machine falls on every reader alike; the ratios after the table are of the
// medians of that one run.

#include "decode_readers.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kelvora;
using namespace kelvora::bench;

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

// The document must decode into the record it was made for, and every reader that builds
// the record must build the same one, or the figures compare different work.
bool readersAgree() {
    const std::string& document = preferencesDocument();
    const auto ours = extensionSettings(document);
    if (!ours) {
        std::fprintf(stderr, "the document does not decode: %s\n", ours.error().text.c_str());
        return false;
    }
    std::size_t kelvora = 0;
    for (const auto& [id, entry] : *ours)
        kelvora += entry.Manifest.Name.starts_with("Kelvora") && !entry.Path.empty() ? 1 : 0;
    if (ours->size() != 400 || kelvora != 1) {
        std::fprintf(stderr, "the document decodes to %zu extensions, %zu of them ours\n",
                     ours->size(), kelvora);
        return false;
    }
    const std::pair<const char*, std::optional<ExtensionMap>> peers[] = {
        {"RapidJSON", rapidJsonRecord(document)}, {"simdjson", simdjsonRecord(document)}};
    for (const auto& [name, record] : peers) {
        if (!record || json::encode(*record) != json::encode(*ours)) {
            std::fprintf(stderr, "%s reads a different record\n", name);
            return false;
        }
    }
    return true;
}

void ratio(const char* peer, double ours, double theirs, const char* aim) {
    if (ours <= 0 || theirs <= 0) return;
    std::printf("ours / %-40s %6.2f%s\n", peer, ours / theirs, aim);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!readersAgree()) return 1;
    std::printf("Document: %zu bytes; simdjson kernel: %s\n", preferencesDocument().size(),
                simdjsonImplementation().c_str());

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double ours = reporter.perSecond("Kelvora");
    std::printf("\nMedian MiB/s: ours %.1f\n", ours / (1024 * 1024));
    ratio("RapidJSON SAX, no handler work:", ours, reporter.perSecond("RapidJsonSax"),
          "  (aim: at least 0.50)");
    ratio("RapidJSON SAX building the record:", ours, reporter.perSecond("RapidJsonSaxRecord"),
          "  (aim: at least 1.50)");
    ratio("simdjson On-Demand building the record:", ours,
          reporter.perSecond("SimdjsonOnDemandRecord"), "  (aim: at least 0.50)");
    ratio("nlohmann::json parse:", ours, reporter.perSecond("NlohmannParse"),
          "  (aim: above 1.00)");
    return 0;
}
