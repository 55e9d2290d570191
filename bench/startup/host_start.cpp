// One host-mode status request to the built agent, end to end, against the floor of a
// process start: a program that only echoes one frame. Runs are interleaved so that a
// noisy machine affects every kind alike; medians are reported.
// usage: host_start.exe [ROUNDS]   (run under the suite's warm Wine server; see ./run)

#include "support/windows.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kelvora::test;

std::string frame(const std::string& body) {
    const auto n = static_cast<unsigned>(body.size());
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
                       static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24)} +
           body;
}

double seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    TempDir root;
    const std::string dir = root / "Local\\Kelvora\\Windows";
    makeDirs(dir);
    writeFile(dir + "\\config.json",
              R"({"Browser": "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",)"
              R"( "Profile": "Default", "ExtensionID": "abcdefghijklmnopabcdefghijklmnop",)"
              R"( "Times": ["11:59:59", "23:59:59"], "Token": "", "Enabled": false})");
    const std::string request = frame(R"({"action":"status"})");
    const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

    struct Kind {
        const char* name;
        std::string program;
        std::vector<double> times;
    };
    Kind kinds[] = {
        {"frame echo (floor)", programDir() + "\\echo.exe", {}},
        {"frame echo + ADVAPI32", programDir() + "\\echo-advapi.exe", {}},
        {"frame echo + USER32/GDI32", programDir() + "\\echo-ui.exe", {}},
        {"agent status request", agentExe(), {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Kind& kind : kinds) {
            Launch launch;
            launch.program = kind.program;
            launch.commandLine = "\"" + kind.program + "\" " + origin + " --parent-window=0";
            launch.env = {{"LOCALAPPDATA", root / "Local"}};
            launch.input = request;
            const double start = seconds();
            const Outcome outcome = run(launch);
            const double elapsed = seconds() - start;
            if (!outcome.finished || outcome.output.size() < 4) {
                std::printf("%s: no answer\n", kind.name);
                return 1;
            }
            if (round > 0) kind.times.push_back(elapsed); // the first round warms caches
        }
    }
    const double floor = median(kinds[0].times);
    for (const Kind& kind : kinds)
        std::printf("%-28s median %7.2f ms  %.2f x floor\n", kind.name, median(kind.times) * 1e3,
                    median(kind.times) / floor);
    return 0;
}
