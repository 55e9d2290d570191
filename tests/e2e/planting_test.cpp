// The agent run from a Downloads folder into which a web page has dropped DLLs named like
// libraries that Windows or its user32 load by bare name. Whatever the job (the installer
// window, a status request, turning the schedule on, a wake), none of them may be loaded.
//
// Under Wine the planted files are candidates only because the suite tells Wine to prefer
// a DLL file of those names to its built-in copy (tests/wine/env); on Windows they are,
// but for the names Windows keeps among its KnownDLLs (IMM32 on Windows 10 and 11), which
// it loads from System32 only. Whether the trap is armed at all is shown in the same run
// by a control program that loads the planted names from the same folder without
// confining its search.

#include "support/capabilities.hpp"
#include "support/frame.hpp"
#include "support/stand_ins.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kelvora::test {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";
const std::string origin = "chrome-extension://" + id + "/";
// user32 loads the first two by name when a window opens; advapi32's SystemFunction036 is
// forwarded to cryptbase.dll; the others are common planting targets of system libraries.
const std::vector<std::string> planted = {"uxtheme.dll", "imm32.dll", "cryptbase.dll", "bcrypt.dll",
                                          "version.dll"};

class Planting : public ::testing::Test {
protected:
    TempDir root;
    std::string downloads = root / "Downloads";
    std::string agent = downloads + "\\Kelvora-Windows.exe";
    std::string local = root / "Local";
    std::string agentDir = local + "\\Kelvora\\Windows";
    std::string browser = root / "Chrome\\chrome.exe";
    Schtasks schtasks;

    void SetUp() override {
        makeDirs(downloads);
        copyFile(agentExe(), agent);
        for (const auto& name : planted) copyFile(standIn("planted.dll"), downloads + "\\" + name);
        makeDirs(agentDir);
        makeDirs(root / "Chrome");
        copyFile(standIn("chrome.exe"), browser);
        writeFile(agentDir + "\\config.json",
                  R"({"Browser": ")" + escaped(browser) +
                      R"(", "Profile": "Default", "ExtensionID": ")" + id +
                      R"(", "Times": ["11:59:59", "23:59:59"], "Token": "", "Enabled": false})");
    }

    static std::string escaped(const std::string& path) {
        std::string out;
        for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    }

    // The agent as a person starts it from Explorer: from the Downloads folder, which is
    // also its current folder.
    Launch launch(const std::string& arguments) const {
        Launch l;
        l.program = agent;
        l.commandLine = "\"" + agent + "\"" + arguments;
        l.workingDir = downloads;
        l.env = {{"LOCALAPPDATA", local}};
        return l;
    }

    std::string ask(const std::string& body) const {
        Launch l = launch(" " + origin + " --parent-window=0");
        l.input = frame(body);
        const Outcome outcome = run(l);
        EXPECT_TRUE(outcome.finished);
        return outcome.output.size() > 4 ? outcome.output.substr(4) : "";
    }

    // The marks left by planted DLLs, each with the program that loaded it, in name order.
    std::vector<std::string> marks() const {
        std::vector<std::string> out;
        for (const auto& name : listDir(downloads)) {
            if (!name.ends_with(".loaded")) continue;
            const auto program = readFile(downloads + "\\" + name);
            out.push_back(name + " by " + program.value_or("?"));
        }
        std::ranges::sort(out);
        return out;
    }
};

TEST_F(Planting, NoPlantedLibraryLoadsInAnyJob) {
    // The installer window, opened and closed as a person would.
    Outcome window;
    std::thread installer([&] {
        Launch l = launch("");
        l.env["ProgramFiles"] = root / "Program Files";
        l.env["ProgramW6432"] = root / "Program Files";
        l.env["ProgramFiles(x86)"] = root / "Program Files (x86)";
        // The first window of a fresh prefix waits for Wine to build its font cache.
        l.timeoutMs = 180000;
        window = run(l);
    });
    const Outcome driven = run(installerDriver({}));
    installer.join();
    EXPECT_EQ(driven.exitCode, 0u) << driven.output;
    EXPECT_TRUE(window.finished);

    // A status request, then turning the schedule on: the user's SID and the random source.
    EXPECT_TRUE(ask(R"({"action":"status"})").starts_with(R"({"ok":true)"));
    EXPECT_TRUE(ask(R"({"action":"configure","enabled":true,"times":["06:00:00","18:00:00"]})")
                    .starts_with(R"({"ok":true)"));

    // The wake, over the configuration that turning on saved.
    const Outcome woken = run(launch(" --run"));
    EXPECT_TRUE(woken.finished);
    EXPECT_EQ(woken.processes, 2u) << "the browser was not started";
    EXPECT_FALSE(exists(agentDir + "\\last-error.txt"));

    EXPECT_EQ(marks(), std::vector<std::string>{});

    // The control: from the same folder, a program that does not confine its search loads
    // every planted name, and each copy leaves its mark. Without these marks the trap never
    // armed (the planted files not preferred to the system's copies, or not loadable), and
    // the empty list above would prove nothing.
    const std::string control = downloads + "\\planting-control.exe";
    copyFile(standIn("planting-control.exe"), control);
    Launch controlled;
    controlled.program = control;
    controlled.commandLine = "\"" + control + "\"";
    for (const auto& name : planted) controlled.commandLine += " " + name;
    controlled.workingDir = downloads;
    const Outcome loaded = run(controlled);
    EXPECT_TRUE(loaded.finished);
    EXPECT_EQ(loaded.exitCode, 0u) << "names the control could not load";
    // A known DLL leaves no mark even there; every other planted name must.
    const std::vector<std::string> known = knownDlls();
    std::vector<std::string> expected;
    for (const auto& name : planted) {
        if (std::ranges::find(known, name) == known.end())
            expected.push_back(name + ".loaded by " + control);
        else
            std::printf("[   NOTE   ] %s is a known DLL here: it cannot be planted\n",
                        name.c_str());
    }
    ASSERT_FALSE(expected.empty()) << "every planted name is a known DLL: no trap can arm";
    std::ranges::sort(expected);
    EXPECT_EQ(marks(), expected);
}

} // namespace
} // namespace kelvora::test
