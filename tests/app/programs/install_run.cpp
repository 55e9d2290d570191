// Runs install() as the installer window will, from wherever this program is started; the
// install tests copy it into the agent folder to install from the installed copy itself.
// usage: install-run.exe EXTENSION_ID (the agent folder follows from LOCALAPPDATA)
//        install-run.exe --remove   (uninstall(), as the window's remove button runs it)
// Prints "ok" or the error's text on standard output; the exit code is 0 or 1.

#include "app/install.hpp"
#include "platform/environment.hpp"

#include <windows.h>

int wmain() {
    const auto args = kelvora::platform::commandLineArguments();
    const kelvora::Config config{R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
                                 "Default",
                                 args.size() > 1 ? args[1] : "",
                                 {"11:59:59", "23:59:59"},
                                 "",
                                 false};
    const bool remove = args.size() > 1 && args[1] == "--remove";
    const kelvora::Status status = remove ? kelvora::uninstall() : kelvora::install(config);
    const std::string text = status ? "ok" : status.error().text;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
    return status ? 0 : 1;
}
