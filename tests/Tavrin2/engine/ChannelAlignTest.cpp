// Channels 1..3 are pulled towards channel 0 through their frame-rate
// controllers; a clock that takes no time stands in for the system's.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "CDvxCtrl.h"
#include "DvxCtrl.h"
#include "FakeClock.h"

namespace {

// One row of the alignment table: the positions given for channels 0 and 1, the play direction,
// and how far channel 1's due time must shift. A positive shift makes it wait longer, a negative
// one lets it catch up.
struct AlignCase
{
    const char* name;
    int64_t refPts, refCount;  // channel 0; pts in microseconds, 0 unknown
    int64_t pts, count;        // channel 1
    bool backward;
    double moved;              // channel 1's due time, ms
};

}  // namespace

TEST(ChannelAlign, Table)
{
    // With pts on both sides the shift is a quarter of the difference: 400 ms ahead gives 100 ms,
    // and 5 s behind gives 1250 ms. Anything beyond 5 s moves nothing. If a pts is missing, frame
    // counts decide at 5 ms a frame: 53 - 50 = 3 frames give 15 ms. Five frames still count and
    // six do not. Playing backward turns the sign round.
    const AlignCase cases[] = {
        {"ahead", 10'000'000, 50, 10'400'000, 50, false, 100},
        {"behind", 10'000'000, 50, 9'600'000, 50, false, -100},
        {"ahead backward", 10'000'000, 50, 10'400'000, 50, true, -100},
        {"behind backward", 10'000'000, 50, 9'600'000, 50, true, 100},
        {"at the limit", 10'000'000, 50, 5'000'000, 50, false, -1250},
        {"beyond the limit ahead", 10'000'000, 50, 15'000'001, 50, false, 0},
        {"beyond the limit behind", 10'000'000, 50, 1'000'000, 50, false, 0},
        {"counts only, ahead", 0, 50, 0, 53, false, 15},
        {"counts only, behind", 0, 50, 0, 45, false, -25},
        {"counts beyond the limit", 0, 50, 0, 56, false, 0},
        {"channel 1 without pts", 10'000'000, 50, 0, 52, false, 10},
        {"level", 10'000'000, 50, 10'000'000, 50, false, 0},
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        CDvxCtrl ctrl;
        ctrl.SetClock(clock);
        for (int ch = 0; ch < CDvxCtrl::kChannels; ++ch)
            ctrl.Pacer(ch).SetFps(25);
        // Channel 0 has to be aligned first, as its position is the reference for the call after
        // it.
        ctrl.Align(0, c.refPts, c.refCount, c.backward);
        ctrl.Align(1, c.pts, c.count, c.backward);
        // The due time starts at 1000 ms, so subtracting that leaves just the shift.
        EXPECT_DOUBLE_EQ(ctrl.Pacer(1).Due() - 1000, c.moved);
        // the reference itself and the channels not aligned stay put
        EXPECT_DOUBLE_EQ(ctrl.Pacer(0).Due(), 1000);
        EXPECT_DOUBLE_EQ(ctrl.Pacer(2).Due(), 1000);
    }
}

TEST(ChannelAlign, NothingMovesBeforeChannel0HasAFrameAndPacingFollowsTheMove)
{
    FakeClock clock;
    CDvxCtrl ctrl;
    ctrl.SetClock(clock);
    for (int ch = 0; ch < CDvxCtrl::kChannels; ++ch)
        ctrl.Pacer(ch).SetFps(25);
    // Channel 0 has not reported a frame yet, so there is nothing to compare with and the due time
    // stays.
    ctrl.Align(2, 3'000'000, 7, false);
    EXPECT_DOUBLE_EQ(ctrl.Pacer(2).Due(), 1000);
    // Channel numbers run from 0 to 3; calls with -1 and 4 must return without touching anything.
    ctrl.Align(-1, 1, 1, false);
    ctrl.Align(4, 1, 1, false);

    // channel 3 runs 200 ms ahead: its next frame waits 40 + 50 ms
    ctrl.Align(0, 2'000'000, 10, false);
    ctrl.Align(3, 2'200'000, 10, false);
    // Drops waits recorded so far, so that the next reading holds only those of the Pace call.
    clock.TakeWaits();
    ctrl.Pacer(3).Pace();
    EXPECT_EQ(clock.TakeWaits(), std::vector<int64_t>{90});
    // a channel 200 ms behind does not wait at all
    ctrl.Align(2, 1'800'000, 10, false);
    // The shift of -50 ms outweighs the 40 ms frame interval, so the frame is already due.
    ctrl.Pacer(2).Pace();
    EXPECT_TRUE(clock.TakeWaits().empty());
}

// Settings are first kept in the controller, before a renderer exists, then handed to the
// renderers when these are made, and later changes must be passed on to them as well. The test
// follows that order, so the snapshot request in the middle cannot be moved up without losing the
// first half of the check.
TEST(DisplaySettings, ReachTheChannelsRenderers)
{
    CDvxCtrl* c = DvxCtrl_Create();
    ASSERT_NE(c, nullptr);
    // defaults
    EXPECT_FALSE(c->Osd().on);
    EXPECT_EQ(c->Osd().colour, 255u);
    EXPECT_EQ(c->Osd().x, 10);
    EXPECT_EQ(c->Osd().y, 60);
    EXPECT_FALSE(c->Edr().on);
    EXPECT_EQ(c->Edr().speedUnit, 0);

    DvxCtrl_SetCrop(c, 2, 1, 2, 3, 4);
    // Channel 7 does not exist, so the call is ignored and the other crops keep their values.
    DvxCtrl_SetCrop(c, 7, 9, 9, 9, 9);
    EXPECT_EQ(c->GetCrop(2).left, 1);
    EXPECT_EQ(c->GetCrop(2).bottom, 4);
    EXPECT_EQ(c->GetCrop(0).left, 0);
    DvxCtrl_SetTimeZone(c, -3600);
    EXPECT_EQ(c->TimeZone(), -3600);

    // The temperature unit 5 ends up as 1, as read from the renderers below. The second call is
    // dropped as a whole: its temperature unit 0 does not replace the 1 either.
    DvxCtrl_SetEdrUnits(c, 2, 5);
    DvxCtrl_SetEdrUnits(c, 3, 0);  // no such speed unit: kept as it was
    // A font size of 0 is refused and leaves the display off; the same call with size 18 turns it
    // on.
    EXPECT_FALSE(DvxCtrl_SetEdrFont(c, -10, -20, 0x00FF00, 0, "sans"));
    EXPECT_FALSE(c->Edr().on);
    EXPECT_TRUE(DvxCtrl_SetEdrFont(c, -10, -20, 0x00FF00, 18, "sans"));
    DvxCtrl_SetOsdTime(c, 1, 0xFF0000);

    // a snapshot request makes the renderers; they carry the settings
    ASSERT_EQ(DvxCtrl_Snapshot(c, 0, 0, 255, (testing::TempDir() + "display-settings/shot").c_str()), 1);
    for (int ch = 0; ch < CDvxCtrl::kChannels; ++ch) {
        SCOPED_TRACE(ch);
        // One snapshot request creates the renderers of all four channels. The assertion guards
        // the pointer used in the lines that follow.
        ASSERT_TRUE(c->m_decoder[size_t(ch)]);
        const CVideoCtx::EdrStyle edr = c->m_decoder[size_t(ch)]->Edr();
        EXPECT_TRUE(edr.on);
        EXPECT_EQ(edr.x, -10);
        EXPECT_EQ(edr.y, -20);
        EXPECT_EQ(edr.colour, 0x00FF00u);
        EXPECT_EQ(edr.speedUnit, 2);
        EXPECT_EQ(edr.temperatureUnit, 1);
        const CVideoCtx::OsdInfo osd = c->m_decoder[size_t(ch)]->Osd();
        EXPECT_TRUE(osd.on);
        EXPECT_EQ(osd.colour, 0xFF0000u);
        // No frame has been decoded, so the request is still waiting in each renderer.
        EXPECT_TRUE(c->m_decoder[size_t(ch)]->SnapshotPending());
    }
    // later changes reach renderers that already exist
    DvxCtrl_SetOsdTime(c, 0, 255);
    EXPECT_FALSE(c->m_decoder[3]->Osd().on);

    // An empty path, a null path and a folder that cannot be created, as under /proc, each make
    // the request return 0.
    EXPECT_EQ(DvxCtrl_Snapshot(c, 1, 0, 255, ""), 0);
    EXPECT_EQ(DvxCtrl_Snapshot(c, 1, 0, 255, nullptr), 0);
    EXPECT_EQ(DvxCtrl_SnapshotWithText(c, 1, 0, 255, "/proc/no-such-folder/shot", "a", "b", "c"), 0);
    DvxCtrl_Destroy(c);
}
