#include "core/task_file_name.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

TEST(TaskFileName, TheNamesThatFitTaskStarDotXml) {
    for (const char* name : {"task-0123456789abcdef.xml", "task-.xml", "TASK-1.XML", "Task-x.Xml",
                             "task-a.b.xml", "task-.xml.xml", "task- có dấu.xml", "task--.xml"})
        EXPECT_TRUE(isTaskFileName(name)) << name;
    for (const char* name :
         {"task.xml", "task-notes.txt", "mytask-1.xml", "task-1.xml.bak", "task-1.xm", "task-1xml",
          "task_1.xml", " task-1.xml", "task-1.xml ", "task-", ".xml", "task-xml", "task.xml-", "",
          "tašk-1.xml", "config.json"})
        EXPECT_FALSE(isTaskFileName(name)) << name;
}

} // namespace
