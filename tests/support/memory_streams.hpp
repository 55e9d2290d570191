#pragma once
// Byte streams held in memory, in place of the standard input and output of a host run.

#include "core/framing.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::test {

// Hands out at most `chunk` bytes a call, as a pipe may, and remembers how far into the
// input it was ever asked to read. With `failAt`, every read from that byte on fails.
// Bytes given as a temporary are kept; any others are only looked at, without a copy.
class MemoryInput final : public ByteReader {
public:
    static constexpr std::string_view failure = "the pipe broke";

    explicit MemoryInput(std::string_view bytes, std::size_t chunk = std::string::npos,
                         std::optional<std::size_t> failAt = std::nullopt)
        : bytes_(bytes), chunk_(chunk), failAt_(failAt) {}
    explicit MemoryInput(std::string&& bytes, std::size_t chunk = std::string::npos,
                         std::optional<std::size_t> failAt = std::nullopt)
        : owned_(std::move(bytes)), bytes_(owned_), chunk_(chunk), failAt_(failAt) {}
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;

    Result<std::size_t> read(char* buf, std::size_t n) override {
        ++calls;
        furthest = std::max(furthest, pos_ + n);
        if (failAt_ && pos_ >= *failAt_) return fail(std::string(failure));
        std::size_t give = std::min({n, chunk_, bytes_.size() - pos_});
        if (failAt_) give = std::min(give, *failAt_ - pos_);
        std::copy_n(bytes_.data() + pos_, give, buf);
        pos_ += give;
        return give;
    }

    std::size_t consumed() const { return pos_; }

    std::size_t calls = 0;
    std::size_t furthest = 0; // the end of the furthest byte range ever asked for

private:
    std::string owned_;
    std::string_view bytes_;
    std::size_t chunk_;
    std::optional<std::size_t> failAt_;
    std::size_t pos_ = 0;
};

// Keeps every write separately, and can be told to fail one of them.
class MemoryOutput final : public ByteWriter {
public:
    explicit MemoryOutput(std::optional<std::size_t> failCall = std::nullopt)
        : failCall_(failCall) {}

    Status write(const char* buf, std::size_t n) override {
        const std::size_t call = calls++;
        if (failCall_ && call == *failCall_) return fail("pipe closed");
        writes.emplace_back(buf, n);
        return {};
    }

    // Everything written, in order.
    std::string bytes() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }

    std::vector<std::string> writes; // the writes that succeeded
    std::size_t calls = 0;           // every attempt, failed or not

private:
    std::optional<std::size_t> failCall_;
};

} // namespace kelvora::test
