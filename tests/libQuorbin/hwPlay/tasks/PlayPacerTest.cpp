#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwPlay/PlayPacer.h"

namespace {

constexpr uint32_t kRate = 25;
constexpr int kGop = 25;

struct PacedRun {
    std::vector<int> shown;  // picture indexes in the order shown
    int keysDropped = 0;
    double playedRate = 0;   // stream seconds per second of the injected clock
};

// Plays pictures under an injected clock: decoding a key picture costs
// keyCostUs, another picture costUs; the pacing sleeps only move the clock.
PacedRun Play(bool catchUp, int64_t paceUs, int64_t costUs, int64_t keyCostUs, int pictures)
{
    CPlayPacer pacer;
    pacer.SetFrameRate(kRate);
    pacer.SetCatchUp(catchUp);
    PacedRun run;
    const int64_t start = 1000000;
    int64_t now = start;
    for (int i = 0; i < pictures; ++i) {
        const bool key = i % kGop == 0;
        int64_t wait = 0;
        if (!pacer.Take(key, now, paceUs, &wait)) {
            run.keysDropped += key;
            now += 20 + wait;  // dropping costs next to nothing
            continue;
        }
        now += key ? keyCostUs : costUs;
        run.shown.push_back(i);
        now += pacer.Shown(now, paceUs);
    }
    run.playedRate = (static_cast<double>(pictures) / kRate) / ((now - start) / 1e6);
    return run;
}

}  // namespace

TEST(PlayPacer, CatchingUpKeepsTheRateAndDropsNonKeyPicturesFirst)
{
    const struct {
        int level;
        double cost;     // decoding time of a picture, in picture times of the level
        double keyCost;  // of a key picture
        bool drops, keyDrops;
    } cases[] = {
        {2, 0.5, 0.5, false, false},  // fast enough: every picture
        {2, 1.5, 1.5, true, false},   // too slow: non-key pictures go
        {4, 3.0, 3.0, true, false},
        {4, 1.2, 30.0, true, true},   // even the key pictures come too late
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " cost " << c.cost << " key "
                                        << c.keyCost);
        const double factor = 1 << c.level;
        const int64_t pace = static_cast<int64_t>(1e6 / (kRate * factor));
        const PacedRun run = Play(true, pace, static_cast<int64_t>(c.cost * pace),
                                  static_cast<int64_t>(c.keyCost * pace), 50 * kGop);
        EXPECT_GE(run.playedRate / factor, 0.9);
        EXPECT_LE(run.playedRate / factor, 1.05);
        EXPECT_EQ(run.shown.size() < 50u * kGop, c.drops) << run.shown.size();
        EXPECT_EQ(run.keysDropped > 0, c.keyDrops) << run.keysDropped;
        // A gap in the pictures shown ends at a key picture: nothing is
        // decoded whose reference was dropped.
        for (size_t i = 1; i < run.shown.size(); ++i)
            if (run.shown[i] != run.shown[i - 1] + 1) {
                EXPECT_EQ(run.shown[i] % kGop, 0) << "after " << run.shown[i - 1];
            }
    }
}

TEST(PlayPacer, FreeRunningPlayShowsEveryPictureAndSlowsDown)
{
    const int64_t pace = 10000;  // level 2 at 25 fps
    const PacedRun run = Play(false, pace, 2 * pace, 2 * pace, 10 * kGop);
    EXPECT_EQ(run.shown.size(), 10u * kGop);
    EXPECT_EQ(run.keysDropped, 0);
    EXPECT_LT(run.playedRate / 4, 0.6);
}

TEST(PlayPacer, AResetForgetsHowLateThePlayWasButNotTheSkipToTheKeyPicture)
{
    const int64_t pace = 40000;
    int64_t wait = 0;
    // Ten pictures late, the next non-key picture would go, but not after a
    // pause or an empty queue.
    CPlayPacer fresh;
    fresh.SetCatchUp(true);
    EXPECT_TRUE(fresh.Take(true, 1, pace, &wait));
    EXPECT_EQ(fresh.Shown(1, pace), pace);
    fresh.Reset();
    EXPECT_TRUE(fresh.Take(false, 1 + 10 * pace, pace, &wait));
    EXPECT_EQ(fresh.Dropped(), 0u);

    // Once one went, the pictures after it wait for a key picture, reset or
    // not: they cannot be decoded without the one dropped.
    CPlayPacer pacer;
    pacer.SetFrameRate(kRate);
    pacer.SetCatchUp(true);
    EXPECT_TRUE(pacer.Take(true, 1, pace, &wait));
    EXPECT_EQ(pacer.Shown(1, pace), pace);
    EXPECT_FALSE(pacer.Take(false, 1 + 10 * pace, pace, &wait));
    EXPECT_EQ(wait, 0);
    EXPECT_TRUE(pacer.Skipping());
    pacer.Reset();
    EXPECT_FALSE(pacer.Take(false, 1 + 10 * pace, pace, &wait));
    pacer.SetCatchUp(false);
    EXPECT_FALSE(pacer.Take(false, 1 + 11 * pace, pace, &wait));
    EXPECT_TRUE(pacer.Take(true, 1 + 12 * pace, pace, &wait));
    EXPECT_FALSE(pacer.Skipping());
    EXPECT_TRUE(pacer.Take(false, 1 + 13 * pace, pace, &wait));
    EXPECT_EQ(pacer.Dropped(), 3u);
}

// Ports that share the play clock: one that starts 0.7 s late shows its
// first picture, decodes the next ones without showing up to the picture due
// now and then keeps the others' times; a port playing another time keeps
// its own count and leaves the clock alone; after an event (a pause) the
// first port to count sets the clock again and the others follow it; once
// every port has left, the next play counts anew.
TEST(StreamPacer, PortsOfOnePlayKeepOneClock)
{
    constexpr int kFps = 5;
    constexpr int64_t kPictureUs = 1000000 / kFps;
    constexpr int64_t kStamp = 1000;
    CPlayClock clock;
    CStreamPacer early, late, other;
    for (CStreamPacer* p : {&early, &late, &other}) {
        p->SetFrameRate(kFps);
        p->SetClock(&clock);
        clock.Join();
    }
    // Picture n of the stream, which starts at a second's first picture.
    const auto stampOf = [](int n) { return kStamp + n / kFps; };
    const int64_t start = 5000000;
    int64_t now = start;
    bool hide = true;
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(early.Due(stampOf(n), now, 1.0, &hide), n * kPictureUs) << n;
        EXPECT_FALSE(hide) << n;
    }

    now = start + 700000;
    EXPECT_EQ(late.Due(stampOf(0), now, 1.0, &hide), 0);
    EXPECT_FALSE(hide) << "the first picture is seen";
    for (int n = 1; n <= 2; ++n) {
        late.Due(stampOf(n), now, 1.0, &hide);
        EXPECT_TRUE(hide) << n;
    }
    EXPECT_EQ(late.Due(stampOf(3), now, 1.0, &hide), 0);
    EXPECT_FALSE(hide);
    EXPECT_EQ(late.Due(stampOf(4), now, 1.0, &hide), start + 4 * kPictureUs - now);
    EXPECT_FALSE(hide);

    EXPECT_EQ(other.Due(kStamp + 3600, now, 1.0, &hide), 0);
    EXPECT_EQ(other.Due(kStamp + 3600, now, 1.0, &hide), kPictureUs);
    CPlayClock::Anchor anchor;
    ASSERT_TRUE(clock.Get(&anchor));
    EXPECT_EQ(anchor.playUs, kStamp * 1000000);
    EXPECT_EQ(anchor.steadyUs, start);

    // A pause of 3 s, then the play goes on two seconds further on.
    now += 3000000;
    early.Rejoin(now);
    late.Rejoin(now);
    now += 10000;
    const int64_t resumed = now;
    EXPECT_EQ(early.Due(stampOf(10), now, 1.0, &hide), 0);
    now += 30000;
    EXPECT_EQ(late.Due(stampOf(10), now, 1.0, &hide), 0);
    EXPECT_FALSE(hide);
    EXPECT_EQ(late.Due(stampOf(11), now, 1.0, &hide), resumed + kPictureUs - now);
    EXPECT_EQ(early.Due(stampOf(11), now, 1.0, &hide), resumed + kPictureUs - now);

    for (int i = 0; i < 3; ++i)
        clock.Leave();
    EXPECT_FALSE(clock.Get(&anchor));
}

// A port of a play that falls behind the clock (its decoding stalled for
// 1.5 s, or for longer than the window a joining port catches up in)
// catches up with the others: it decodes every picture, shows one now and
// then so that its pane moves, and once it is back on the clock its
// pictures are due when the others' are. It never counts on its own.
class FallenBehindTest : public ::testing::TestWithParam<int64_t> {};

TEST_P(FallenBehindTest, APortThatFallsBehindThePlayClockCatchesUpWithIt)
{
    constexpr int kFps = 10;
    constexpr int64_t kPictureUs = 1000000 / kFps;
    constexpr int64_t kStamp = 2000;
    const int64_t stallUs = GetParam();
    CPlayClock clock;
    CStreamPacer steady, stalled;
    for (CStreamPacer* p : {&steady, &stalled}) {
        p->SetFrameRate(kFps);
        p->SetClock(&clock);
        clock.Join();
    }
    const auto stampOf = [](int n) { return kStamp + n / kFps; };
    const int64_t start = 7000000;
    bool hide = true;
    for (int n = 0; n < 10; ++n) {
        const int64_t now = start + n * kPictureUs;
        EXPECT_EQ(steady.Due(stampOf(n), now, 1.0, &hide), 0) << n;
        EXPECT_EQ(stalled.Due(stampOf(n), now, 1.0, &hide), 0) << n;
        EXPECT_FALSE(hide) << n;
    }
    // Picture 10 comes late; then each picture takes half a picture time to
    // decode.
    int64_t now = start + 10 * kPictureUs + stallUs;
    int64_t lastShownUs = 0;
    int hidden = 0;
    int n = 10;
    const int most = 10 + 4 * static_cast<int>(stallUs / kPictureUs);
    for (;; ++n, now += kPictureUs / 2) {
        ASSERT_LT(n, most) << "never back on the clock";
        const int64_t wait = stalled.Due(stampOf(n), now, 1.0, &hide);
        if (hide) {
            ++hidden;
            continue;
        }
        if (lastShownUs != 0) {
            EXPECT_LE(now - lastShownUs, CStreamPacer::kCatchUpShowUs + kPictureUs / 2) << n;
        }
        lastShownUs = now;
        if (wait > 0)
            break;
    }
    EXPECT_GT(hidden, 0);
    // Back on the clock: due with the steady port's picture.
    const int64_t due = start + n * kPictureUs;
    EXPECT_EQ(now + stalled.Due(stampOf(n + 1), now, 1.0, &hide), due + kPictureUs) << n;
    EXPECT_FALSE(hide);

    // The recording's times jump back an hour: that is played, not caught
    // up with, and the count is the port's own.
    now += kPictureUs;
    EXPECT_EQ(stalled.Due(stampOf(n + 2) - 3600, now, 1.0, &hide), 0);
    EXPECT_FALSE(hide);
    EXPECT_GT(stalled.Due(stampOf(n + 3) - 3600, now, 1.0, &hide), 0);
    EXPECT_FALSE(hide);
    for (int i = 0; i < 2; ++i)
        clock.Leave();
}

INSTANTIATE_TEST_SUITE_P(Stalls, FallenBehindTest,
                         ::testing::Values(1500000, CStreamPacer::kCatchUpUs + 2000000),
                         [](const auto& info) {
                             return "StalledFor" + std::to_string(info.param / 1000) + "ms";
                         });

// Under load the ports of a play come up seconds apart and their pictures
// come late. A port alone on the play clock that counts anew moves the clock
// along; a port that starts late catches up with it however far behind,
// skipping to key pictures, and one that a skip takes past the clock waits
// for it rather than counting on its own.
TEST(StreamPacer, LateLoneAndSkippingPortsStayOnThePlayClock)
{
    constexpr int kFps = 10;
    constexpr int64_t kPictureUs = 1000000 / kFps;
    constexpr int64_t kStamp = 2000;
    const auto stampOf = [](int n) { return kStamp + n / kFps; };
    CPlayClock clock;
    CStreamPacer first, second;
    for (CStreamPacer* p : {&first, &second}) {
        p->SetFrameRate(kFps);
        p->SetClock(&clock);
        p->Restart();
    }
    bool hide = true;
    const int64_t start = 5000000;
    clock.Join();  // only the first port's stage runs yet
    EXPECT_EQ(first.Due(stampOf(0), start, 1.0, &hide), 0);
    // Its next picture comes 1.5 s late: it is shown and counted from.
    const int64_t recount = start + kPictureUs + 1500000;
    EXPECT_EQ(first.Due(stampOf(1), recount, 1.0, &hide), 0);
    EXPECT_FALSE(hide);
    EXPECT_EQ(first.Due(stampOf(2), recount, 1.0, &hide), kPictureUs);

    // The second port's first picture, of the time asked, comes 8 s later.
    clock.Join();
    int64_t now = recount + 8000000;
    EXPECT_EQ(second.Due(stampOf(0), now, 1.0, &hide), 0);
    EXPECT_FALSE(hide) << "the first picture is seen";
    EXPECT_EQ(second.Due(stampOf(1), now, 1.0, &hide), 0);
    EXPECT_TRUE(hide);
    EXPECT_TRUE(second.FarBehind());
    // Skipped to a key picture that lies 1.8 s ahead of the play: it waits.
    now += 50000;
    EXPECT_EQ(now + second.Due(stampOf(100), now, 1.0, &hide), recount + 99 * kPictureUs);
    EXPECT_FALSE(hide);
    EXPECT_FALSE(second.FarBehind());
    now = recount + 99 * kPictureUs;
    EXPECT_EQ(now + second.Due(stampOf(101), now, 1.0, &hide), recount + 100 * kPictureUs);
    for (int n = 3; n <= 100; ++n)
        ASSERT_EQ(first.Due(stampOf(n), recount + (n - 1) * kPictureUs, 1.0, &hide), 0) << n;
    EXPECT_EQ(now + first.Due(stampOf(101), now, 1.0, &hide), recount + 100 * kPictureUs)
        << "both ports on one clock";
    clock.Leave();
    clock.Leave();
}

// One action reaches the ports one after another: the events it makes share
// the first one's time, so that a clock set by a port called first is
// current for a port called after it. A later action, or another kind of
// action however soon, has a time of its own.
TEST(PlayClock, TheEventsOfOneActionShareOneTime)
{
    using Event = CPlayClock::Event;
    CPlayClock clock;
    const int64_t first = 10000000;
    EXPECT_EQ(clock.EventTime(Event::StepEnd, first), first);
    EXPECT_EQ(clock.EventTime(Event::StepEnd, first + 1000), first);
    EXPECT_EQ(clock.EventTime(Event::StepEnd, first + CPlayClock::kEventGroupUs - 1), first);
    const int64_t next = first + CPlayClock::kEventGroupUs;
    EXPECT_EQ(clock.EventTime(Event::StepEnd, next), next);
    EXPECT_EQ(clock.EventTime(Event::StepEnd, next + 20000), next);
    // A reposition right after: its own time, shared by its own events.
    EXPECT_EQ(clock.EventTime(Event::Reposition, next + 30000), next + 30000);
    EXPECT_EQ(clock.EventTime(Event::Reposition, next + 40000), next + 30000);
}
