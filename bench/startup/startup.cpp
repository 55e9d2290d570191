// The start-up of the two runs that happen without the user watching, each against the
// floor of a program that does only what that run must:
//   a host status request  against a program that echoes one frame (echo.exe);
//   a wake run             against a program that reads config.json and starts the browser
//                          hidden, with NUL handles (wake-floor.exe).
// The two extra echo programs show what a static import of ADVAPI32, or of USER32 and
// GDI32, costs a process that starts once per message. Runs are interleaved round by round
// so that a noisy machine affects every kind alike. Reported: each kind's median time, that
// median over its floor's, and the median of its per-round ratios to its floor.
// usage: startup.exe [ROUNDS]   (under a warm Wine server; see ./run)

#include "support/agent_home.hpp"
#include "support/frame.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kelvora::test;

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
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Kind {
    const char* name;
    std::size_t floor; // index of the kind it is compared with
    Launch launch;
    // How the body of the frame on standard output must begin; none when no frame is
    // expected. A run that answers otherwise took another path than the one measured.
    std::optional<std::string> answer;
    std::vector<double> times = {};
};

bool answeredAsExpected(const Kind& kind, const std::string& output) {
    return !kind.answer || (output.size() >= 4 && output.substr(4).starts_with(*kind.answer));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 40;
    const AgentHome home;
    makeDirs(home.root / "Chrome");
    const std::string browser = home.root / "Chrome\\chrome.exe";
    copyFile(standIn("chrome.exe"), browser);
    std::string escaped;
    for (char c : browser) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    writeFile(home.configFile,
              R"({"Browser": ")" + escaped +
                  R"(", "Profile": "Default", "ExtensionID": "abcdefghijklmnopabcdefghijklmnop",)"
                  R"( "Times": ["11:59:59", "23:59:59"],)"
                  R"( "Token": "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE", "Enabled": true})");
    const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
    const std::string status = R"({"action":"status"})";

    const auto host = [&](const std::string& program) {
        Launch l = home.hostLaunch(origin, program);
        l.input = frame(status);
        return l;
    };
    const auto wake = [&](const std::string& program, const std::string& arguments) {
        return home.agentLaunch(arguments, program);
    };
    const std::string ok = R"({"ok":true)";
    std::vector<Kind> kinds = {
        {"frame echo (host floor)", 0, host(programDir() + "\\echo.exe"), status},
        {"frame echo + ADVAPI32", 0, host(programDir() + "\\echo-advapi.exe"), status},
        {"frame echo + USER32/GDI32", 0, host(programDir() + "\\echo-ui.exe"), status},
        {"agent status request", 0, host(agentExe()), ok},
        {"wake floor", 4, wake(programDir() + "\\wake-floor.exe", "\"" + browser + "\""), {}},
        {"agent wake run", 4, wake(agentExe(), "--run"), {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Kind& kind : kinds) {
            const double start = seconds();
            const Outcome outcome = run(kind.launch);
            const double elapsed = seconds() - start;
            if (!outcome.finished || outcome.exitCode != 0) {
                std::printf("%s: failed (exit code %lu)\n", kind.name, outcome.exitCode);
                return 1;
            }
            if (!answeredAsExpected(kind, outcome.output)) {
                std::printf("%s: not answered as expected: %s\n", kind.name,
                            outcome.output.size() > 4 ? outcome.output.c_str() + 4 : "");
                return 1;
            }
            if (round > 0) kind.times.push_back(elapsed); // the first round warms caches
        }
    }
    if (exists(home.dir + "\\last-error.txt")) {
        std::printf("the agent's wake failed: see last-error.txt\n");
        return 1;
    }
    std::printf("%d rounds, interleaved\n", rounds - 1);
    std::printf("%-28s %10s %14s %14s\n", "", "median ms", "median/floor's", "per-round x");
    for (const Kind& kind : kinds) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < kind.times.size(); ++i)
            ratios.push_back(kind.times[i] / kinds[kind.floor].times[i]);
        std::printf("%-28s %10.2f %14.3f %14.3f\n", kind.name, median(kind.times) * 1e3,
                    median(kind.times) / median(kinds[kind.floor].times), median(ratios));
    }
    return 0;
}
