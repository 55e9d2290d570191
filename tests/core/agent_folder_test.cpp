// The names of the agent folder: making one and recognising one.

#include "core/agent_folder.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

TEST(AgentFolder, TheNamesThatFitTaskStarDotXml) {
    for (const char* name : {"task-0123456789abcdef.xml", "task-.xml", "TASK-1.XML", "Task-x.Xml",
                             "task-a.b.xml", "task-.xml.xml", "task- có dấu.xml", "task--.xml"})
        EXPECT_TRUE(isTaskFileName(name)) << name;
    for (const char* name :
         {"task.xml", "task-notes.txt", "mytask-1.xml", "task-1.xml.bak", "task-1.xm", "task-1xml",
          "task_1.xml", " task-1.xml", "task-1.xml ", "task-", ".xml", "task-xml", "task.xml-", "",
          "tašk-1.xml", "config.json"})
        EXPECT_FALSE(isTaskFileName(name)) << name;
}

TEST(AgentFolder, CopiesOfAFileByName) {
    const struct {
        std::string_view name, file, suffix;
        bool copy;
    } cases[] = {
        {"config.json.0123456789abcdef.tmp", "config.json", ".tmp", true},
        {"CONFIG.JSON.0123456789ABCDEF.TMP", "config.json", ".tmp", true},
        {"config.json.tmp", "config.json", ".tmp", true}, // the fixed name of earlier versions
        {"config.json..tmp", "config.json", ".tmp", true},
        {"config.json.a.b.tmp", "config.json", ".tmp", true},
        {"Kelvora-Windows.exe.0123456789abcdef.old", "Kelvora-Windows.exe", ".old", true},
        {"Kelvora-Windows.exe.old", "Kelvora-Windows.exe", ".old", true},
        {"config.json", "config.json", ".tmp", false},
        {"config.jsontmp", "config.json", ".tmp", false},
        {"config.json-1.tmp", "config.json", ".tmp", false},
        {"config.json.1.tmp.bak", "config.json", ".tmp", false},
        {"config.json.1.tm", "config.json", ".tmp", false},
        {"xconfig.json.1.tmp", "config.json", ".tmp", false},
        {"onfig.json.1.tmp", "config.json", ".tmp", false},
        {"config.json.1.old", "config.json", ".tmp", false},
        {".tmp", "config.json", ".tmp", false},
        {"", "config.json", ".tmp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCopyOf(c.name, c.file, c.suffix), c.copy) << c.name << " of " << c.file;
}

// What a run writes, a later run recognises as the same kind of file, and as no other.
TEST(AgentFolder, EveryNameMadeIsRecognisedAsItsOwnKindOnly) {
    const std::string_view files[] = {configFileName, hostManifestName, programFileName};
    for (std::string_view random : {"0123456789abcdef", "", "ffffffffffffffff"}) {
        for (std::string_view file : files) {
            const std::string temporary = copyOf(file, temporarySuffix).with(random);
            const std::string aside = copyOf(file, movedAsideSuffix).with(random);
            EXPECT_EQ(temporary, std::string(file) + "." + std::string(random) + ".tmp");
            EXPECT_EQ(aside, std::string(file) + "." + std::string(random) + ".old");
            for (std::string_view other : files) {
                EXPECT_EQ(isCopyOf(temporary, other, temporarySuffix), other == file) << temporary;
                EXPECT_EQ(isCopyOf(aside, other, movedAsideSuffix), other == file) << aside;
                EXPECT_FALSE(isCopyOf(temporary, other, movedAsideSuffix)) << temporary;
                EXPECT_FALSE(isCopyOf(aside, other, temporarySuffix)) << aside;
            }
            EXPECT_FALSE(isTaskFileName(temporary)) << temporary;
            EXPECT_FALSE(isTaskFileName(aside)) << aside;
        }
        const std::string task = taskFile().with(random);
        EXPECT_EQ(task, "task-" + std::string(random) + ".xml");
        EXPECT_TRUE(isTaskFileName(task)) << task;
        for (std::string_view file : files) {
            EXPECT_FALSE(isCopyOf(task, file, temporarySuffix)) << task;
            EXPECT_FALSE(isCopyOf(task, file, movedAsideSuffix)) << task;
        }
    }
}

} // namespace
