// Which rename comes next when one is refused: the table of every refusal, on the Windows
// versions and volumes that Wine cannot show.

#include "core/replace_steps.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;
using namespace kelvora::replacing;

// Codes by their winerror.h values: the platform's own check ties the named ones to the
// SDK, and the rest stand here only as what a system may answer.
TEST(ReplaceSteps, EachSystemCodeIsARefusalOfItsKind) {
    const struct {
        WindowsError code;
        const char* what;
        Refusal refusal;
    } cases[] = {
        // A reader holding the file (any reader, for the classic rename), a scanner that
        // does not share delete, a locked range.
        {WindowsError::AccessDenied, "ERROR_ACCESS_DENIED", Refusal::Busy},
        {WindowsError::SharingViolation, "ERROR_SHARING_VIOLATION", Refusal::Busy},
        {WindowsError::LockViolation, "ERROR_LOCK_VIOLATION", Refusal::Busy},
        {WindowsError{5}, "5", Refusal::Busy},
        {WindowsError{32}, "32", Refusal::Busy},
        {WindowsError{33}, "33", Refusal::Busy},
        // FileRenameInfoEx on Windows before posixRenameFirstBuild, under Wine 8, on FAT32,
        // exFAT, a network share, behind a filter driver.
        {WindowsError{87}, "ERROR_INVALID_PARAMETER", Refusal::Other},
        {WindowsError{50}, "ERROR_NOT_SUPPORTED", Refusal::Other},
        {WindowsError{665}, "ERROR_FILE_SYSTEM_LIMITATION", Refusal::Other},
        {WindowsError{1}, "ERROR_INVALID_FUNCTION", Refusal::Other},
        {WindowsError{120}, "ERROR_CALL_NOT_IMPLEMENTED", Refusal::Other},
        {WindowsError{124}, "ERROR_INVALID_LEVEL", Refusal::Other},
        {WindowsError{123}, "ERROR_INVALID_NAME", Refusal::Other},
        {WindowsError{161}, "ERROR_BAD_PATHNAME", Refusal::Other},
        {WindowsError{2}, "ERROR_FILE_NOT_FOUND", Refusal::Other},
        {WindowsError{3}, "ERROR_PATH_NOT_FOUND", Refusal::Other},
        {WindowsError{17}, "ERROR_NOT_SAME_DEVICE", Refusal::Other},
        {WindowsError{112}, "ERROR_DISK_FULL", Refusal::Other},
        {WindowsError{183}, "ERROR_ALREADY_EXISTS", Refusal::Other},
        {WindowsError{206}, "ERROR_FILENAME_EXCED_RANGE", Refusal::Other},
        {WindowsError{0}, "no code", Refusal::Other},
        {WindowsError{0x80070005u}, "an HRESULT is no system code", Refusal::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(refusalOf(c.code), c.refusal) << c.what;
}

// Only NTFS has the rename with POSIX semantics, and each other volume, redirector or
// filter driver refuses it in its own words: whatever the refusal, unless someone holds
// the file, the classic rename comes next, at once. Its own refusal is the last word.
TEST(ReplaceSteps, EveryRefusalOfThePosixRenameButABusyFileGoesOnToTheClassicOne) {
    const struct {
        WindowsError code;
        const char* what;
    } cases[] = {
        {WindowsError{87}, "ERROR_INVALID_PARAMETER"},
        {WindowsError{50}, "ERROR_NOT_SUPPORTED"},
        {WindowsError{1}, "ERROR_INVALID_FUNCTION"},
        {WindowsError{123}, "ERROR_INVALID_NAME"},
        {WindowsError{161}, "ERROR_BAD_PATHNAME"},
        {WindowsError{0x1234}, "a code no one has listed"},
    };
    for (const auto& c : cases) {
        const auto next = nextStep(Way::PosixRename, refusalOf(c.code), 0);
        ASSERT_TRUE(next) << c.what;
        EXPECT_EQ(next->way, Way::ClassicMove) << c.what;
        EXPECT_EQ(next->waitMs, 0u) << c.what;
        EXPECT_FALSE(nextStep(Way::ClassicMove, refusalOf(c.code), 0)) << c.what;
    }
}

TEST(ReplaceSteps, WhatFollowsARefusal) {
    using enum Way;
    const struct {
        const char* what;
        Way tried;
        Refusal refusal;
        unsigned waits;
        std::optional<Step> next;
    } cases[] = {
        {"the POSIX rename refused: the classic one at once", PosixRename, Refusal::Other, 0,
         Step{ClassicMove, 0}},
        {"the same after waits", PosixRename, Refusal::Other, 7, Step{ClassicMove, 0}},
        {"nothing after the classic one", ClassicMove, Refusal::Other, 0, std::nullopt},
        {"", ClassicMove, Refusal::Other, 3, std::nullopt},
        {"a holder that does not share delete: the POSIX rename again", PosixRename, Refusal::Busy,
         0, Step{PosixRename, 10}},
        {"a reader in the way of the classic rename", ClassicMove, Refusal::Busy, 0,
         Step{ClassicMove, 10}},
        {"waits double", ClassicMove, Refusal::Busy, 1, Step{ClassicMove, 20}},
        {"", ClassicMove, Refusal::Busy, 4, Step{ClassicMove, 160}},
        {"up to 200 ms", ClassicMove, Refusal::Busy, 5, Step{ClassicMove, 200}},
        {"the last wait", ClassicMove, Refusal::Busy, maxWaits - 1, Step{ClassicMove, 200}},
        {"then it gives up", ClassicMove, Refusal::Busy, maxWaits, std::nullopt},
        {"", PosixRename, Refusal::Busy, maxWaits, std::nullopt},
        {"", ClassicMove, Refusal::Busy, maxWaits + 100, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto next = nextStep(c.tried, c.refusal, c.waits);
        ASSERT_EQ(next.has_value(), c.next.has_value()) << c.what << " after " << c.waits;
        if (!next) continue;
        EXPECT_EQ(next->way, c.next->way) << c.what << " after " << c.waits;
        EXPECT_EQ(next->waitMs, c.next->waitMs) << c.what << " after " << c.waits;
    }
}

// The bound of the whole wait: a holder that never lets go is given up on after 16 waits,
// 2.51 s in all, whatever the refused way.
TEST(ReplaceSteps, AHolderThatNeverLetsGoIsGivenUpOnWithinTheBound) {
    for (Way way : {Way::PosixRename, Way::ClassicMove}) {
        unsigned waits = 0, waited = 0;
        while (const auto next = nextStep(way, Refusal::Busy, waits)) {
            EXPECT_EQ(next->way, way);
            waited += next->waitMs;
            ++waits;
            ASSERT_LE(waits, maxWaits);
        }
        EXPECT_EQ(waits, 16u);
        EXPECT_EQ(waited, 2510u);
    }
    // After a fall back from the POSIX rename, the classic one has the whole bound.
    const auto fallBack = nextStep(Way::PosixRename, Refusal::Other, 0);
    ASSERT_TRUE(fallBack);
    EXPECT_EQ(fallBack->waitMs, 0u);
}

// How a file opened for delete, sharing everything, tells who is in a rename's way.
TEST(ReplaceSteps, WhatOpeningAFileForDeleteTells) {
    const struct {
        WindowsError code;
        const char* what;
        Opened opened;
    } cases[] = {
        {WindowsError{0}, "it opened", Opened::Free},
        {WindowsError{32}, "ERROR_SHARING_VIOLATION: a holder that does not share delete",
         Opened::Held},
        {WindowsError{2}, "ERROR_FILE_NOT_FOUND", Opened::Missing},
        {WindowsError{3}, "ERROR_PATH_NOT_FOUND", Opened::Missing},
        {WindowsError{5}, "ERROR_ACCESS_DENIED: a folder, no right to delete, a delete pending",
         Opened::Refused},
        {WindowsError{33}, "ERROR_LOCK_VIOLATION", Opened::Refused},
        {WindowsError{123}, "ERROR_INVALID_NAME", Opened::Refused},
        {WindowsError{0x1234}, "a code no one has listed", Opened::Refused},
    };
    for (const auto& c : cases) EXPECT_EQ(openingOf(c.code), c.opened) << c.what;
}

// Which file holds a busy rename back decides what is done: the held one is waited for,
// the new copy above all; only a target that opens and still refuses (a program that
// runs) is moved aside, and only where the caller may move it.
TEST(ReplaceSteps, WhoHoldsABusyRenameBackAndWhatIsDone) {
    using enum Opened;
    const struct {
        const char* what;
        Opened source, target;
        Remedy program, dataFile;
    } cases[] = {
        {"a scanner reads the new copy, first time", Held, Missing, Remedy::Wait, Remedy::Wait},
        {"a scanner reads the new copy over an old file, running or not: the old one is not "
         "moved aside for the new copy's sake",
         Held, Free, Remedy::Wait, Remedy::Wait},
        {"both read", Held, Held, Remedy::Wait, Remedy::Wait},
        {"a scanner reads the old file", Free, Held, Remedy::Wait, Remedy::Wait},
        {"the old file opens yet refuses: a running program, or a reader that shares delete", Free,
         Free, Remedy::MoveAside, Remedy::Wait},
        {"whoever held it let go since", Free, Missing, Remedy::Wait, Remedy::Wait},
        {"a folder or a file that may not be deleted in the way", Free, Refused, Remedy::GiveUp,
         Remedy::GiveUp},
        {"the new copy is gone", Missing, Free, Remedy::GiveUp, Remedy::GiveUp},
        {"", Missing, Missing, Remedy::GiveUp, Remedy::GiveUp},
        {"the new copy cannot be opened to be renamed", Refused, Free, Remedy::GiveUp,
         Remedy::GiveUp},
        {"", Refused, Missing, Remedy::GiveUp, Remedy::GiveUp},
        {"a held file is waited for whatever the other", Refused, Held, Remedy::Wait, Remedy::Wait},
        {"", Held, Refused, Remedy::Wait, Remedy::Wait},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remedyFor(c.source, c.target, true), c.program) << "program: " << c.what;
        EXPECT_EQ(remedyFor(c.source, c.target, false), c.dataFile) << "data file: " << c.what;
    }
}

} // namespace
