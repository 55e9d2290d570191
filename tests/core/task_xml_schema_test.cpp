// Task Scheduler refuses a task document that breaks its schema, and schtasks.exe says
// little about why, so the documents are checked against the published schema here with
// xmllint, as text and as the UTF-16 file that schtasks.exe is given.

#include "core/task_xml.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace kelvora;
namespace fs = std::filesystem;

#if defined(KELVORA_TASK_XSD) && !defined(_WIN32)

std::string readAll(const fs::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

bool writeAll(const fs::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

class Schema : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("xmllint --version >/dev/null 2>&1") != 0)
            FAIL() << "xmllint is not installed (Debian package libxml2-utils)";
        ASSERT_TRUE(fs::is_regular_file(KELVORA_TASK_XSD)) << KELVORA_TASK_XSD;
        std::string pattern = (fs::temp_directory_path() / "kelvora-task-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // "valid", or what xmllint had to say against the file.
    std::string check(const std::string& name, const std::string& bytes) {
        const fs::path file = dir / name;
        const fs::path log = dir / (name + ".log");
        if (!writeAll(file, bytes)) return "could not write " + file.string();
        const std::string command = "xmllint --noout --schema '" + std::string(KELVORA_TASK_XSD) +
                                    "' '" + file.string() + "' >'" + log.string() + "' 2>&1";
        return std::system(command.c_str()) == 0 ? "valid" : readAll(log);
    }

    fs::path dir;
};

const std::string user = "S-1-5-21-1-2-3-1001";
const std::string exe = R"(C:\Users\An\AppData\Local\Kelvora\Windows\Kelvora-Windows.exe)";

Config withTimes(std::vector<std::string> times) {
    return {"", "", "", std::move(times), "", false};
}

TEST_F(Schema, TaskDocumentsAreValidAsTextAndAsTheTaskFile) {
    const struct {
        const char* name;
        std::string path;
        std::string sid;
        std::vector<std::string> times;
    } cases[] = {
        {"plain", exe, user, {"18:00:00", "06:30:00"}},
        {"day-edges", exe, user, {"00:00:00", "23:59:59"}},
        {"system-sid", exe, "S-1-5-18", {"07:00:00", "06:59:59"}},
        {"markup-and-vietnamese",
         R"(C:\Users\O'Brien & Nguyễn Văn Đức <"x">\AppData\Local\Kelvora\Windows\Kelvora-Windows.exe)",
         user,
         {"08:00:00", "20:30:00"}},
        {"above-bmp",
         "C:\\Users\\B\xF0\x9F\x98\x80\\Kelvora-Windows.exe",
         user,
         {"08:00:00", "20:30:00"}},
        {"control-characters",
         "C:\\Users\\a\x01\tb\r\n\xFF\\Kelvora-Windows.exe",
         user,
         {"08:00:00", "20:30:00"}},
    };
    for (const auto& c : cases) {
        const auto doc = taskXML(c.path, c.sid, withTimes(c.times));
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().text;
        EXPECT_EQ(check(std::string(c.name) + "-utf8.xml", *doc), "valid") << c.name;
        EXPECT_EQ(check(std::string(c.name) + "-utf16.xml", taskFileBytes(*doc)), "valid")
            << c.name;
    }
}

// The check above would pass for any document if xmllint or the schema were not really
// consulted; these broken documents show that they are.
TEST_F(Schema, BrokenDocumentsAreRefused) {
    const auto doc = taskXML(exe, user, withTimes({"18:00:00", "06:30:00"}));
    ASSERT_TRUE(doc) << doc.error().text;
    const struct {
        const char* name;
        std::string from;
        std::string to;
    } cases[] = {
        {"empty-command", exe, ""},
        {"duration-in-words", "PT2M", "2 minutes"},
        {"boundary-without-time", "2026-01-01T11:00:00Z", "2026-01-01"},
        {"unknown-element", "<Arguments>", "<Argument>"},
    };
    for (const auto& c : cases) {
        std::string broken = *doc;
        const std::size_t at = broken.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        broken.replace(at, c.from.size(), c.to);
        EXPECT_NE(check(std::string(c.name) + "-utf8.xml", broken), "valid") << c.name;
        EXPECT_NE(check(std::string(c.name) + "-utf16.xml", taskFileBytes(broken)), "valid")
            << c.name;
    }
}

#else

// Under Wine std::system runs cmd.exe, where the Linux xmllint is out of reach; natively
// the build passes the schema's path in.
TEST(Schema, NeedsXmllintAndTheSchemaPath) {
    GTEST_SKIP() << "schema checks run in the native build with KELVORA_TASK_XSD set";
}

#endif

} // namespace
