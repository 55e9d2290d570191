// The reader as it ships: discovery's extensionSettings over the 5 MB synthetic preference
// file of json_decode, compiled by the product's own build (mingw-w64, the product's
// flags) and run under Wine. Prints the median, the fastest and the slowest of ROUNDS
// decodes, after one that is not counted.
// usage: decode_time.exe [ROUNDS]   (see ./run)

#include "core/extension_records.hpp"
#include "preferences.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const std::string document = kelvora::bench::syntheticPreferences(5 * 1024 * 1024);

    // The document must decode into the record it was made for, or the figure means nothing.
    const auto settings = kelvora::extensionSettings(document);
    if (!settings || settings->size() != 400) {
        std::fprintf(stderr, "the document does not decode to its 400 extensions\n");
        return 1;
    }

    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto decoded = kelvora::extensionSettings(document);
        const auto stop = std::chrono::steady_clock::now();
        if (!decoded) return 1;
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("extensionSettings, %zu bytes, %d rounds: median %.2f ms (%.0f MiB/s), "
                "fastest %.2f, slowest %.2f\n",
                document.size(), rounds, median,
                static_cast<double>(document.size()) / (1024 * 1024) / (median / 1000), ms.front(),
                ms.back());
    return 0;
}
