// The agent as the browser test installs it. `install` copies the running executable,
// so the program that installs has to be an agent itself: every start is the agent's
// own (host, wake, installer), except one that runs the agent's own install code for a
// configuration given on the command line, as the installer window does for the profile
// a user picks:
//   install_agent --install BROWSER PROFILE EXTENSION_ID TIME TIME
// A failed install ends with exit code 1 and its message on standard output.

#include "app/host.hpp"
#include "app/install.hpp"
#include "app/installer.hpp"
#include "app/wake.hpp"
#include "core/run_mode.hpp"
#include "platform/environment.hpp"
#include "platform/stdio.hpp"

#include <string>
#include <vector>

namespace {

int installFrom(const std::vector<std::string>& args) {
    kelvora::Config config;
    config.Browser = args[2];
    config.Profile = args[3];
    config.ExtensionID = args[4];
    config.Times = {args[5], args[6]};
    const kelvora::Status installed = kelvora::install(config);
    if (installed) return 0;
    kelvora::platform::StandardOutput out;
    const std::string& text = installed.error().text;
    (void)out.write(text.data(), text.size());
    return 1;
}

} // namespace

extern "C" int wmain(int, wchar_t**) {
    using namespace kelvora;
    const auto args = platform::commandLineArguments();
    if (args.size() == 7 && args[1] == "--install") return installFrom(args);
    switch (runMode(args)) {
    case RunMode::Host:
        native(args[1]);
        break;
    case RunMode::Wake:
        wakeRun();
        break;
    case RunMode::Installer:
        showInstaller();
        break;
    }
    return 0;
}
