#pragma once
// Where the agent under test takes Windows' own tools from. The agent starts every tool
// from SystemRoot's System32, and it has no other switch for it. So while a test's
// stand-in Task Scheduler lives (Schtasks), SystemRoot names a folder that the test
// support made: its System32 holds the stand-in schtasks.exe and, as reg.exe, a program
// that runs the system's own reg.exe. The agent run inside the test program and every
// agent the test starts see it. Wine sets SystemRoot to C:\windows in every process it
// starts, whatever the parent gave; there a started agent reaches the stand-in that the
// suite's fixture or the kit's runner put in the prefix's system32 instead. A test sees
// the same stand-in either way.

#include <string>

namespace kelvora::test {

// The system folder as Windows reports it, whatever SystemRoot says.
std::string systemFolder();

// The folder that SystemRoot names while a stand-in is in place, made once for the test
// program under the temporary folder and removed when it ends.
const std::string& standInSystemRoot();

} // namespace kelvora::test
