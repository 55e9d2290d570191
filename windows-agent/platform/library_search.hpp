#pragma once
// Where the process may load libraries from.

namespace kelvora::platform {

// From now on, every library loaded by bare name, by this program or by the system on its
// behalf (user32 loads uxtheme.dll and imm32.dll so; a forwarded export such as advapi32's
// SystemFunction036 loads cryptbase.dll so), comes from System32 only, never from the
// program's own folder or the current one. The first thing every run does.
void confineLibrarySearch();

} // namespace kelvora::platform
