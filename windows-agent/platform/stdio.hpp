#pragma once
// The process's standard input and output as the binary byte streams the browser's
// native messaging uses: no text-mode translation, short reads and writes continued.

#include "core/byte_stream.hpp"

namespace kelvora::platform {

class StandardInput final : public ByteReader {
public:
    Result<std::size_t> read(char* buf, std::size_t n) override;
};

class StandardOutput final : public ByteWriter {
public:
    Status write(const char* buf, std::size_t n) override;
};

} // namespace kelvora::platform
