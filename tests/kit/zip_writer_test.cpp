// The kit runner's zip, read back by Python's zipfile, which checks every CRC.

#include "kit/zip_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace kelvora::kit {
namespace {

TEST(ZipWriter, Crc32OfKnownValues) {
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(std::string(1, '\0')), 0xD202EF8Du);
}

// What Python makes of the archive: each entry's name, size, date and bytes, after
// zipfile has checked every CRC. ctest runs each test as its own process, side by side, so
// each writes its own file.
std::string readBack(const std::string& archive) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kit-zip-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return "no temporary file";
    close(fd);
    const std::filesystem::path path = pattern;
    std::ofstream(path, std::ios::binary) << archive;
    const std::string command =
        "python3 -c \"import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist(): print(i.filename, i.file_size, i.date_time[:3], "
        "z.read(i).hex())\" '" +
        path.string() + "'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        out += "exit " + std::to_string(pclose(p));
    }
    std::filesystem::remove(path);
    return out;
}

TEST(ZipWriter, ReadBackWholeWithNamesTimesAndBytes) {
    const auto archive = zipStored({
        {"console.txt", "12 passed, 0 failed, 1 skipped\r\n", 0x5994, 0x4000},
        {"empty.log", ""},
        {"kết quả/app_tests.xml", std::string("<x>\0\xff</x>", 9)},
    });
    ASSERT_TRUE(archive);
    EXPECT_EQ(readBack(*archive),
              "console.txt 32 (2024, 12, 20) "
              "3132207061737365642c2030206661696c65642c203120736b69707065640d0a\n"
              "empty.log 0 (1980, 1, 1) \n"
              "kết quả/app_tests.xml 9 (1980, 1, 1) 3c783e00ff3c2f783e\n"
              "exit 0");
}

TEST(ZipWriter, NoEntriesIsAnEmptyArchive) {
    const auto archive = zipStored({});
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->size(), 22u);
    EXPECT_EQ(readBack(*archive), "exit 0");
}

TEST(ZipWriter, MoreEntriesThanTheFormatCountsAreRefused) {
    EXPECT_TRUE(zipStored(std::vector<ZipEntry>(65534, ZipEntry{"a", ""})));
    EXPECT_FALSE(zipStored(std::vector<ZipEntry>(65535, ZipEntry{"a", ""})));
}

} // namespace
} // namespace kelvora::kit
