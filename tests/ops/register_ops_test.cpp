// SPDX-License-Identifier: MIT
// Field names as users type them, and setting fields on the chip through the image read from it.
#include "ops/register_ops.h"
#include "tests/ops/ops_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>

namespace {

using opstest::OpsTest;

// Checks how typed names find fields and how assignments reach the chip. ApplyFieldAssignments
// validates first, then reads the image, changes the fields in it, writes all eight registers and
// reads them back for comparison. ApplyChosenAssignments reads before it validates, because its
// callback picks the assignments from the image. Each transfer takes eight requests, and the
// failure tests rely on those numbers.
TEST(FieldNames, MatchLooselyAndSuggestTheNearestOtherwise) {
    const struct {
        const char* typed;
        const Field* found;
    } cases[] = {
        {"Divider N", &fields::DividerN},
        {"divider-n", &fields::DividerN},
        {"DIVIDER_N", &fields::DividerN},
        {"ypyn4", &fields::Output4},
        {"yp/yn[10]", &fields::Output10},
        {"pll-bw/select", &fields::PllBwSelect},
        {"P0 Bypass PLL", &fields::P0BypassPll},
        {"dividern ", &fields::DividerN},
        {"divider", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Case, spaces and punctuation are ignored, but the rest must match in full: "divider"
        // alone finds nothing, and neither does an empty name. Names are compared so that a
        // failure prints readable text.
        const Field* found = FindField(c.typed);
        EXPECT_EQ(found ? found->name : "(none)", c.found ? c.found->name : "(none)");
    }
    // The inputs lack a letter or a whole word, so an exact search would miss them.
    EXPECT_EQ(ClosestField("dividr n").name, fields::DividerN.name);
    EXPECT_EQ(ClosestField("phase selct p0").name, fields::PhaseSelectP0.name);
    EXPECT_EQ(ClosestField("force pll").name, fields::ForcePllLock.name);
}

TEST(FieldNames, BreakdownOrderHoldsEveryFieldOnce) {
    std::set<std::string_view> seen;
    for (const Field* field : BreakdownFields()) {
        // The insert reports false for a name already present, which is how a duplicate shows.
        EXPECT_TRUE(seen.insert(field->name).second) << field->name;
    }
    std::set<std::string_view> all;
    for (const Field& field : FieldTable()) {
        all.insert(field.name);
    }
    // Force PLL Lock is the diagram page's check box, not a breakdown control.
    all.erase(fields::ForcePllLock.name);
    EXPECT_EQ(seen, all);
    // Listed for scripts: every field of the table, the page's order first.
    const auto listed = AllFields();
    // Must stop the test on a difference: the comparison below has no end for the second list and
    // would run past a shorter one.
    ASSERT_EQ(listed.size(), FieldTable().size());
    EXPECT_TRUE(std::equal(BreakdownFields().begin(), BreakdownFields().end(), listed.begin()));
    EXPECT_EQ(listed.back()->name, fields::ForcePllLock.name);
    // Only the low three bits of R0 can be written; its other bits are status.
    EXPECT_EQ(WritableMask(0), 0x07);
    EXPECT_EQ(WritableMask(3), 0xFF & ~0xC0); // R3 7:6 belong to no field
}

TEST_F(OpsTest, AssignmentsChangeOnlyTheirFieldsOnTheChip) {
    const auto before = board().registers();
    const FieldAssignment set[] = {{&fields::DividerN, 3}, {&fields::Output0, 0}};
    const ApplyResult result = ApplyFieldAssignments(set);
    ASSERT_EQ(result.outcome, ApplyOutcome::Applied);
    const auto after = board().registers();
    EXPECT_EQ(Decode(fields::DividerN, after.data()), 3u);
    EXPECT_EQ(Decode(fields::Output0, after.data()), 0u);
    // The expected registers are the old ones with just these two fields encoded, so comparing
    // whole arrays also proves that no neighbouring bit moved.
    auto expected = before;
    Encode(fields::DividerN, 3, expected.data());
    Encode(fields::Output0, 0, expected.data());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(result.written, expected);
    EXPECT_EQ(result.readBack, after);
    // The shared image follows the chip after a successful apply.
    EXPECT_EQ(Image(), after);
}

// Enabling the PLL locks it, which changes R0's status bits between write and read back: that
// is no mismatch.
TEST_F(OpsTest, StatusBitsThatMoveAreNoMismatch) {
    // The PLL has to be unlocked first, or enabling it would change no status bit.
    ASSERT_EQ(ApplyFieldAssignments(std::vector<FieldAssignment>{{&fields::PllEnable, 0}}).outcome,
              ApplyOutcome::Applied);
    ASSERT_FALSE(board().pllLocked());
    const ApplyResult result =
        ApplyFieldAssignments(std::vector<FieldAssignment>{{&fields::PllEnable, 1}});
    EXPECT_TRUE(board().pllLocked());
    // Proves that the case really arose: R0 differs, yet the outcome is Applied because status
    // bits are left out of the comparison.
    EXPECT_NE(result.written[0], result.readBack[0]);
    EXPECT_EQ(result.outcome, ApplyOutcome::Applied);
}

TEST_F(OpsTest, UnwritableAssignmentsSendNothing) {
    const FieldAssignment cases[] = {
        {&fields::PllLock, 1},  // status
        {&fields::Revision, 0}, // status
        {&fields::DividerM, 4}, // two bits
        {&fields::Output3, 2},  // one bit
        {nullptr, 0},
    };
    for (const FieldAssignment& bad : cases) {
        SCOPED_TRACE(bad.field ? bad.field->name : "no field");
        // A valid assignment stands before the bad one, so the test shows that one refusal stops
        // the whole set.
        const FieldAssignment set[] = {{&fields::DividerN, 2}, bad};
        const ApplyResult result = ApplyFieldAssignments(set);
        EXPECT_EQ(result.outcome, ApplyOutcome::Refused);
        // Points into the caller's array, so it identifies the entry but is good only as long as
        // that array lives.
        EXPECT_EQ(result.refused, &set[1]);
    }
    EXPECT_TRUE(board().log().empty());
}

// Assignments chosen from the image as read see the chip's registers; a refused choice stops
// after the read, with nothing written.
TEST_F(OpsTest, ChosenAssignmentsSeeTheImageReadAndARefusedOneWritesNothing) {
    board().setRegisters({0x03, 0x00, 0x22, 0x00, 0x22, 0xff, 0xf0, 0x85});
    const ApplyResult chosen = ApplyChosenAssignments([](const std::uint8_t* image) {
        return std::vector<FieldAssignment>{
            {&fields::Inductor, Decode(fields::Inductor, image) + 1}};
    });
    ASSERT_EQ(chosen.outcome, ApplyOutcome::Applied);
    // R0 was set to 0x03, so the callback saw 3 and asked for 4.
    EXPECT_EQ(board().registers()[0] & 7, 4);

    board().clearLog();
    const ApplyResult refused = ApplyChosenAssignments([](const std::uint8_t*) {
        return std::vector<FieldAssignment>{{&fields::DividerN, 1}, {&fields::Revision, 1}};
    });
    EXPECT_EQ(refused.outcome, ApplyOutcome::Refused);
    const auto log = board().log();
    // One read per register; the refusal comes before the first write.
    EXPECT_EQ(log.size(), 8u) << "the image read only";
    for (const auto& entry : log)
        EXPECT_EQ(entry.request.code, 0x92);
    EXPECT_EQ(board().registers()[7] & 0x0f, 5);
}

// Requests: 1..8 the image read, 9..16 the write, 17..24 the read back.
TEST_F(OpsTest, AFailedRequestSaysWhichTransferStopped) {
    const auto chip = board().registers();
    const FieldAssignment set[] = {{&fields::DividerP0, 6}};
    // The first and last request of each transfer, where an outcome would slip into the
    // neighbouring one.
    for (int k : {1, 8, 9, 16, 17, 24}) {
        SCOPED_TRACE(k);
        // A failed write can leave some registers changed, so each case starts from the same chip.
        board().setRegisters(chip);
        board().failRequest(k);
        const ApplyResult result = ApplyFieldAssignments(set);
        const ApplyOutcome expected = k <= 8    ? ApplyOutcome::ReadFailed
                                      : k <= 16 ? ApplyOutcome::WriteFailed
                                                : ApplyOutcome::ReadBackFailed;
        EXPECT_EQ(result.outcome, expected);
        if (k <= 8) {
            EXPECT_EQ(board().registers(), chip) << "written after a failed read";
        }
    }
}

TEST_F(OpsTest, ARegisterChangedBehindTheWriteIsReported) {
    // Another writer changes R6 between the write and the read back.
    auto seen = std::make_shared<int>(0);
    board().setRequestObserver([this, seen](const boardsim::LogEntry&) {
        // Request 16 is the last of the write, so the change lands before the read back begins at
        // 17.
        if (++*seen == 16) {
            auto r = board().registers();
            r[6] ^= 0x0F;
            board().setRegisters(r);
        }
    });
    const FieldAssignment set[] = {{&fields::DividerN, 1}};
    const ApplyResult result = ApplyFieldAssignments(set);
    // Removes the observer, which holds a pointer to the fixture, once its work is done.
    board().setRequestObserver({});
    EXPECT_EQ(result.outcome, ApplyOutcome::Mismatch);
    // The list holds register numbers, here the single entry 6.
    EXPECT_EQ(result.differing, std::vector<int>{6});
}

} // namespace
