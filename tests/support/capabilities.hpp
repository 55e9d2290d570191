#pragma once
// What this system can do, asked of the system itself where a test's right outcome depends
// on it: Windows and Wine differ here, and so do volumes (NTFS, FAT32, exFAT). A test
// probes on a scratch file in the folder it works in and expects the documented outcome
// of the side it finds, exactly.

#include "support/windows.hpp"

#include <string>
#include <vector>

namespace kelvora::test {

struct Capability {
    bool available = false;
    DWORD error = 0; // the system's code when it is not
};

// Whether a file in `folder` that another program holds open, sharing delete, can be
// replaced by a rename with POSIX semantics (SetFileInformationByHandle, FileRenameInfoEx
// with FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS). It makes
// the product's own call, so a fault they share would read as "not available": a test
// takes its expectation from posixRenameDocumented instead, and holds the probe to it.
// Leaves nothing behind in the folder.
Capability posixRenameOverAHeldFile(const std::string& folder);

// Whether the system documents that rename for `folder`: its volume is NTFS (as
// GetVolumeInformationByHandleW names it) and Windows is build
// replacing::posixRenameFirstBuild or later (RtlGetVersion, which no compatibility
// setting of the program bends). FAT32 and exFAT have no such rename on any build; Wine 8
// names its volumes NTFS but reports Windows 7 (6.1.7601), and has none. Prints what it
// found.
bool posixRenameDocumented(const std::string& folder);

// The libraries this system keeps among its KnownDLLs, in small letters: Windows loads
// those from System32 whatever folder a program asks from, so a copy planted beside a
// program is never a candidate. Windows lists them in the registry; Wine keeps none.
std::vector<std::string> knownDlls();

// What a parent's priorities do to a child it starts, and which of them a test can set,
// each shown on a child started suspended (it never runs) from a parent lowered for the
// moment. Windows documents that a child started with no class inherits a below-normal
// class, and gives a child the class its start asks for; Wine 8 gives every child the
// normal class. Where the system cannot set or tell a priority, it is neither set nor
// inherited here.
struct PriorityInheritance {
    bool classInherited = false; // a child started with no class gets the parent's
    bool classRequested = false; // a child started with a class gets that one
    bool ioSettable = false, ioInherited = false;
    bool memorySettable = false, memoryInherited = false;
};
PriorityInheritance priorityInheritance();

void note(const PriorityInheritance& found);

// Prints what the probe found, so that the run's log says which side was tested.
void note(const std::string& what, const Capability& found);

} // namespace kelvora::test
