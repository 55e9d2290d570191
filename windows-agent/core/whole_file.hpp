#pragma once
// Reading a whole file into memory, held to a size limit. The files read whole come from
// outside (config.json, the browsers' preference files, extension manifests) and are held
// in memory at once; Chrome's preference files reach tens of MB, and a buffer sized by a
// file of any size would end the process when it cannot be had. Kept apart from the
// Windows calls, so that each half of the limit can be shown by the reads it allows.

#include "core/byte_stream.hpp"
#include "core/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora {

// The largest file a whole-file read takes.
inline constexpr std::uint64_t maxWholeFile = 256u << 20;

// The bytes of an open file, read through `file` to its end; `declaredSize` is the size
// the file system gave when it was opened. A file declared larger than maxWholeFile is
// refused before anything is read; one that grows past it while it is read (another
// program appending) is refused as soon as it does. Both refusals name `path`; a failed
// read comes back as the reader gave it.
Result<std::string> readWholeFile(std::uint64_t declaredSize, ByteReader& file,
                                  std::string_view path);

} // namespace kelvora
