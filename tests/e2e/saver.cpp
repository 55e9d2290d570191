// Saves two configurations in turn, for ever, until it is killed: the test kills it at
// random moments and checks that config.json is always one of the two, whole.
// usage: saver.exe EVENT (the agent folder follows from LOCALAPPDATA); the named
// event is set once the first save is done, so that a kill lands among the saves.

#include "app/store.hpp"

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    const HANDLE saved = argc > 1 ? OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]) : nullptr;
    kelvora::Config a{R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
                      "Default",
                      "abcdefghijklmnopabcdefghijklmnop",
                      {"11:59:59", "23:59:59"},
                      "",
                      false};
    kelvora::Config b = a;
    b.Profile = "Profile 7";
    b.Times = {"06:00:00", "18:00:00"};
    b.Token = std::string(43, 'T');
    b.Enabled = true;
    for (unsigned long long n = 0;; ++n) {
        (void)kelvora::saveConfig(n % 2 ? b : a);
        if (n == 0 && saved) SetEvent(saved);
    }
}
