// Reading real stream handles to their end: the handle kinds as Windows reports them. A
// pipe's zero-byte reads are covered by the table of core's readOutcome and, end to end, by
// the host fed through a message pipe (the one kind on which Wine keeps zero-length
// writes).

#include "platform/handle.hpp"
#include "platform/read_stream.hpp"
#include "support/windows.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// Everything the stream gives until its end, or nullopt on an error.
std::optional<std::string> drain(HANDLE stream) {
    std::string bytes;
    char chunk[7];
    for (;;) {
        const auto got = platform::win32::readStream(stream, chunk, sizeof chunk);
        if (!got) return std::nullopt;
        if (*got == 0) return bytes;
        bytes.append(chunk, *got);
    }
}

TEST(ReadStream, APipeEndsWhenItsWriterIsGone) {
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    const platform::Handle reader(read);
    const std::string text = "sixteen bytes...";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(write, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CloseHandle(write);
    EXPECT_EQ(drain(reader.get()), text);
}

TEST(ReadStream, AFileAndTheNullDeviceEndAtZeroBytes) {
    test::TempDir root;
    test::writeFile(root / "input", "tệp có dấu");
    const platform::Handle file(CreateFileW(test::wide(root / "input").c_str(), GENERIC_READ, 0,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    EXPECT_EQ(drain(file.get()), "tệp có dấu");
    const platform::Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(nul);
    EXPECT_EQ(drain(nul.get()), "");
}

TEST(ReadStream, AHandleThatCannotBeReadIsAnError) {
    test::TempDir root;
    test::writeFile(root / "output", "x");
    const platform::Handle file(CreateFileW(test::wide(root / "output").c_str(), GENERIC_WRITE, 0,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    EXPECT_EQ(drain(file.get()), std::nullopt);
}

} // namespace
} // namespace kelvora
