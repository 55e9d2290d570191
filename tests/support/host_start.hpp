#pragma once
// Starting the built agent as a native-messaging host, each way a browser on Windows or a
// person really starts one, with the standard input that way gives it.

#include "support/launcher.hpp"

#include <string>

namespace kelvora::test {

enum class HostStart {
    // Chrome's older and default path for every host: two overlapped named pipes, and
    // %COMSPEC% /d /s /c "<host command line>" < in > out, hidden, in the host's folder.
    CommandInterpreter,
    // Chrome's direct start of a host that is an .exe: the client ends of the same pipes,
    // opened for reading only and writing only, without sharing, as standard input and
    // output; no standard error; a GUI program is started without the hidden flag.
    Direct,
    // CreatePipe, as a test program or a script would.
    AnonymousPipe,
    // Standard input redirected from a file.
    File,
    // Standard input on the null device.
    NullDevice,
};

std::string nameOf(HostStart how);

struct HostRun {
    std::string agent;     // the host's full path
    std::string arguments; // what follows the program on its command line
    EnvChanges env;
    // What the browser writes to the host's standard input.
    std::string input;
    // Whether standard input ends after the input. Chrome keeps it open until it has read the
    // answer; a cut-short request is one whose writer has gone. (A file and the null device
    // always end.)
    bool inputEnds = true;
    DWORD timeoutMs = 20000;
};

// Everything the child wrote to standard output; `finished` is false when the whole run
// (the interpreter and the host, for CommandInterpreter) did not end within the timeout.
Outcome startHost(HostStart how, const HostRun& run);

} // namespace kelvora::test
