// Whether two paths name one file, on this system's own volume. Which identity Windows
// gives (the 128-bit file ID, or only the older 64-bit index) depends on the system and
// the file system: the test asks, and says which it saw. Either way one file is one file
// by every name, and two files are two, however alike. The cases that only ReFS or an
// older Windows shows are core's table (core/file_identity_test.cpp).

#include "platform/file_identity.hpp"
#include "support/windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

namespace kelvora {
namespace {

// The 128-bit file ID the system gives for the path, where it gives one that is not zero.
std::optional<FILE_ID_INFO> fileIdOf(const std::string& path) {
    const HANDLE file = CreateFileW(test::wide(path).c_str(), FILE_READ_ATTRIBUTES, test::shareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILE_ID_INFO info{};
    const bool given = file != INVALID_HANDLE_VALUE &&
                       GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    const auto& bytes = info.FileId.Identifier;
    if (!given || std::all_of(std::begin(bytes), std::end(bytes), [](BYTE b) { return b == 0; }))
        return std::nullopt;
    return info;
}

bool givesFileId(const std::string& path) {
    return fileIdOf(path).has_value();
}

// Where the volume gives the 128-bit file ID, that is what the agent compares by; only
// where it gives none, the older index. Each as the system itself reports it.
TEST(FileIdentity, TheFileIdWhereTheVolumeGivesOneElseTheIndex) {
    test::TempDir root;
    const std::string file = root / "Kelvora-Windows.exe";
    test::writeFile(file, "MZ program");
    const FileIdentity identity = platform::identityOf(file);
    if (const auto info = fileIdOf(file)) {
        ASSERT_TRUE(identity.id);
        EXPECT_EQ(identity.id->volume, info->VolumeSerialNumber);
        EXPECT_EQ(std::memcmp(identity.id->id.data(), info->FileId.Identifier, 16), 0);
        EXPECT_FALSE(identity.index);
    } else {
        const HANDLE handle = CreateFileW(test::wide(file).c_str(), FILE_READ_ATTRIBUTES,
                                          test::shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION old{};
        ASSERT_TRUE(GetFileInformationByHandle(handle, &old));
        CloseHandle(handle);
        EXPECT_FALSE(identity.id);
        EXPECT_EQ(identity.index,
                  (FileIndex{old.dwVolumeSerialNumber,
                             (std::uint64_t{old.nFileIndexHigh} << 32) | old.nFileIndexLow}));
    }
    std::printf("[   NOTE   ] this volume gives %s\n",
                identity.id ? "the 128-bit file ID" : "only the 64-bit file index");
    EXPECT_FALSE(platform::identityOf(root / "nothing").id);
    EXPECT_FALSE(platform::identityOf(root / "nothing").index);
}

TEST(FileIdentity, OneFileByEveryNameAndNoOtherFile) {
    test::TempDir root;
    const std::string file = root / "Bộ cài\\Kelvora-Windows.exe";
    const std::string copy = root / "Bộ cài\\Kelvora-Windows (1).exe";
    const std::string link = root / "Tải về\\Kelvora-Windows.exe";
    test::makeDirs(root / "Bộ cài");
    test::makeDirs(root / "Tải về");
    test::writeFile(file, "MZ program");
    test::writeFile(copy, "MZ program");
    const bool linked =
        CreateHardLinkW(test::wide(link).c_str(), test::wide(file).c_str(), nullptr) != FALSE;
    std::printf("[   NOTE   ] this volume gives %s\n",
                givesFileId(file) ? "the 128-bit file ID" : "only the 64-bit file index");

    const struct {
        const char* what;
        std::string a, b;
        bool same;
    } cases[] = {
        {"the same path", file, file, true},
        {"in capitals", file, root / "BỘ CÀI\\KELVORA-WINDOWS.EXE", true},
        {"through \\\\?\\", file, "\\\\?\\" + file, true},
        {"through a dot and a dot-dot", file, root / "Tải về\\..\\Bộ cài\\.\\Kelvora-Windows.exe",
         true},
        {"a hard link to it", file, linked ? link : file, true},
        {"a copy with the same bytes", file, copy, false},
        {"the folder that holds it", file, root / "Bộ cài", false},
        {"a path that names nothing", file, root / "Bộ cài\\nothing.exe", false},
        {"nothing by two names", root / "nothing", root / "nothing", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::sameFile(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(platform::sameFile(c.b, c.a), c.same) << c.what << ", the other way round";
    }
    if (!linked) std::printf("[   NOTE   ] not shown here: a hard link (none could be made)\n");
}

} // namespace
} // namespace kelvora
