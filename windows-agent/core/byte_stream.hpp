#pragma once
// The byte streams that core reads and writes through, whoever owns them: standard input
// and output in a host run, an open file in a whole-file read, memory in the tests.

#include "core/error.hpp"

#include <cstddef>

namespace kelvora {

class ByteReader {
public:
    // Reads up to n (> 0) bytes into buf and gives how many it read: at least 1, or 0 at
    // the end of the input.
    virtual Result<std::size_t> read(char* buf, std::size_t n) = 0;

protected:
    ~ByteReader() = default;
};

class ByteWriter {
public:
    // Writes all n bytes, or fails.
    virtual Status write(const char* buf, std::size_t n) = 0;

protected:
    ~ByteWriter() = default;
};

} // namespace kelvora
