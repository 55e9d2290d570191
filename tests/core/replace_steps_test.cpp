// Which rename comes next when one is refused: the table of every refusal, on the Windows
// versions and volumes that Wine cannot show.

#include "core/replace_steps.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora::replacing;

TEST(ReplaceSteps, EachSystemCodeIsARefusalOfItsKind) {
    const struct {
        unsigned long code;
        const char* what;
        Refusal refusal;
    } cases[] = {
        // FileRenameInfoEx on Windows before 10 version 1607 and under Wine 8, and on FAT32.
        {87, "ERROR_INVALID_PARAMETER", Refusal::unsupported},
        // exFAT, a network share, a filter driver.
        {50, "ERROR_NOT_SUPPORTED", Refusal::unsupported},
        {665, "ERROR_FILE_SYSTEM_LIMITATION", Refusal::unsupported},
        {1, "ERROR_INVALID_FUNCTION", Refusal::unsupported},
        {120, "ERROR_CALL_NOT_IMPLEMENTED", Refusal::unsupported},
        {124, "ERROR_INVALID_LEVEL", Refusal::unsupported},
        // A reader holding the file (any reader, for the classic rename), a scanner that
        // does not share delete, a locked range.
        {5, "ERROR_ACCESS_DENIED", Refusal::busy},
        {32, "ERROR_SHARING_VIOLATION", Refusal::busy},
        {33, "ERROR_LOCK_VIOLATION", Refusal::busy},
        {2, "ERROR_FILE_NOT_FOUND", Refusal::final},
        {3, "ERROR_PATH_NOT_FOUND", Refusal::final},
        {17, "ERROR_NOT_SAME_DEVICE", Refusal::final},
        {112, "ERROR_DISK_FULL", Refusal::final},
        {183, "ERROR_ALREADY_EXISTS", Refusal::final},
        {206, "ERROR_FILENAME_EXCED_RANGE", Refusal::final},
        {0, "no code", Refusal::final},
        {0x80070005ul, "an HRESULT is no system code", Refusal::final},
    };
    for (const auto& c : cases) EXPECT_EQ(refusalOf(c.code), c.refusal) << c.what;
}

TEST(ReplaceSteps, WhatFollowsARefusal) {
    using enum Way;
    const struct {
        const char* what;
        Way tried;
        Refusal refusal;
        unsigned waits;
        bool patient;
        std::optional<Step> next;
    } cases[] = {
        {"no POSIX rename here: the classic one at once", posixRename, Refusal::unsupported, 0,
         true, Step{classicMove, 0}},
        {"the same after waits", posixRename, Refusal::unsupported, 7, true, Step{classicMove, 0}},
        {"and without patience", posixRename, Refusal::unsupported, 0, false, Step{classicMove, 0}},
        {"nothing after the classic one", classicMove, Refusal::unsupported, 0, true, std::nullopt},
        {"a holder that does not share delete: the POSIX rename again", posixRename, Refusal::busy,
         0, true, Step{posixRename, 10}},
        {"a reader in the way of the classic rename", classicMove, Refusal::busy, 0, true,
         Step{classicMove, 10}},
        {"waits double", classicMove, Refusal::busy, 1, true, Step{classicMove, 20}},
        {"", classicMove, Refusal::busy, 4, true, Step{classicMove, 160}},
        {"up to 200 ms", classicMove, Refusal::busy, 5, true, Step{classicMove, 200}},
        {"the last wait", classicMove, Refusal::busy, maxWaits - 1, true, Step{classicMove, 200}},
        {"then it gives up", classicMove, Refusal::busy, maxWaits, true, std::nullopt},
        {"", posixRename, Refusal::busy, maxWaits, true, std::nullopt},
        {"", classicMove, Refusal::busy, maxWaits + 100, true, std::nullopt},
        {"without patience a holder is not waited for", classicMove, Refusal::busy, 0, false,
         std::nullopt},
        {"", posixRename, Refusal::busy, 0, false, std::nullopt},
        {"a final refusal ends it", posixRename, Refusal::final, 0, true, std::nullopt},
        {"", classicMove, Refusal::final, 3, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto next = nextStep(c.tried, c.refusal, c.waits, c.patient);
        ASSERT_EQ(next.has_value(), c.next.has_value()) << c.what << " after " << c.waits;
        if (!next) continue;
        EXPECT_EQ(next->way, c.next->way) << c.what << " after " << c.waits;
        EXPECT_EQ(next->waitMs, c.next->waitMs) << c.what << " after " << c.waits;
    }
}

// The bound of the whole wait: a holder that never lets go is given up on after 16 waits,
// 2.51 s in all, whatever the refused way.
TEST(ReplaceSteps, AHolderThatNeverLetsGoIsGivenUpOnWithinTheBound) {
    for (Way way : {Way::posixRename, Way::classicMove}) {
        unsigned waits = 0, waited = 0;
        while (const auto next = nextStep(way, Refusal::busy, waits)) {
            EXPECT_EQ(next->way, way);
            waited += next->waitMs;
            ++waits;
            ASSERT_LE(waits, maxWaits);
        }
        EXPECT_EQ(waits, 16u);
        EXPECT_EQ(waited, 2510u);
    }
    // After a fall back from the POSIX rename, the classic one has the whole bound.
    const auto fallBack = nextStep(Way::posixRename, Refusal::unsupported, 0);
    ASSERT_TRUE(fallBack);
    EXPECT_EQ(fallBack->waitMs, 0u);
}

} // namespace
