// The agent's entry point. Every start does one job, chosen by the first argument, and
// ends with exit status 0 whatever the outcome: the outcome goes to the job's own
// channel (the response, last-error.txt or the installer's status line).

#include "app/host.hpp"
#include "app/installer.hpp"
#include "app/wake.hpp"
#include "core/run_mode.hpp"
#include "platform/environment.hpp"
#include "platform/library_search.hpp"

extern "C" int wmain(int, wchar_t**) {
    using namespace kelvora;
    // Before anything can load a library: from here on none comes from the program's
    // folder, which for the installer is wherever the user downloaded it to.
    platform::confineLibrarySearch();
    // The C runtime has split the command line too, but by its own rules; the agent
    // reads the real command line, split as Windows programs do.
    const auto args = platform::commandLineArguments();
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
