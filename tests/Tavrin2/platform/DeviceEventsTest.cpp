/*
 * Drives the debouncer, which gathers bursts of device events into single reports, on a clock that
 * moves only when a test moves it, so no test waits in real time. Events go in through
 * OnDeviceEvent, Deadline tells when a report is due, and Fire delivers it to a callback that
 * records the code. The last test checks separately how a uevent's action and media flags become
 * an event kind.
 */
#include "DeviceEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CDeviceChangeDebouncer::Clock;

// A debouncer on a clock the test steps.
class DeviceEventsTest : public testing::Test {
protected:
    Clock::time_point now_{};
    std::vector<uint32_t> reports_;
    // Quiet time 400 ms, longest delay 3000 ms. The callbacks use now_ and reports_, which are
    // declared first and so exist before the debouncer is built.
    CDeviceChangeDebouncer debouncer_{[this](uint32_t code) { reports_.push_back(code); }, 400ms, 3000ms,
                                      [this] { return now_; }};

    void Event(DeviceEventKind kind, const char* node, Clock::duration after = 10ms)
    {
        now_ += after;
        debouncer_.OnDeviceEvent(kind, node);
    }
    // Steps the clock to each deadline in turn, as the owner's timer does.
    void RunUntilIdle()
    {
        while (std::optional<Clock::time_point> due = debouncer_.Deadline()) {
            // Never steps the clock back when a deadline has already passed. The loop ends because
            // firing at the deadline clears it.
            now_ = std::max(now_, *due);
            debouncer_.Fire(now_);
        }
    }
};

TEST_F(DeviceEventsTest, ABurstIsReportedOnceAfterItsQuietTime)
{
    Event(DeviceEventKind::Change, "/dev/sdb");
    Event(DeviceEventKind::Arrival, "/dev/sdb1");
    Event(DeviceEventKind::Arrival, "/dev/sdb2");
    Event(DeviceEventKind::Change, "/dev/sdb");
    // The quiet time counts from the last event and its limit is inclusive: nothing at 399 ms, the
    // report at 400 ms.
    EXPECT_FALSE(debouncer_.Fire(now_ + 399ms));
    EXPECT_TRUE(reports_.empty());
    EXPECT_TRUE(debouncer_.Fire(now_ + 400ms));
    EXPECT_EQ(reports_, std::vector<uint32_t>{kDeviceArrival});
    EXPECT_FALSE(debouncer_.Deadline());
    EXPECT_FALSE(debouncer_.Fire(now_ + 10s));
    EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(DeviceEventsTest, TheBurstsCodeIsArrivalThenRemovalThenChange)
{
    struct Case {
        std::vector<DeviceEventKind> kinds;
        uint32_t code;
    } cases[] = {
        {{DeviceEventKind::Removal, DeviceEventKind::Removal}, kDeviceRemoveComplete},
        {{DeviceEventKind::Change}, kDeviceNodesChanged},
        {{DeviceEventKind::Removal, DeviceEventKind::Arrival, DeviceEventKind::Change}, kDeviceArrival},
        {{DeviceEventKind::Change, DeviceEventKind::Removal}, kDeviceRemoveComplete},
    };
    // The strongest kind in a burst decides, whatever the order: Removal, Arrival, Change reports
    // an arrival.
    for (const Case& c : cases) {
        reports_.clear();
        for (DeviceEventKind kind : c.kinds)
            Event(kind, "/dev/sdc");
        RunUntilIdle();
        EXPECT_EQ(reports_, std::vector<uint32_t>{c.code});
        now_ += 1s;
    }
}

TEST_F(DeviceEventsTest, SeparateBurstsAreReportedSeparately)
{
    Event(DeviceEventKind::Arrival, "/dev/sdb");
    RunUntilIdle();
    Event(DeviceEventKind::Removal, "/dev/sdb", 5s);
    RunUntilIdle();
    EXPECT_EQ(reports_, (std::vector<uint32_t>{kDeviceArrival, kDeviceRemoveComplete}));
}

TEST_F(DeviceEventsTest, AnEndlessStreamIsStillReportedAtTheLongestDelay)
{
    // An event every 100 ms for ten seconds never leaves a quiet time.
    for (int i = 0; i < 100; ++i) {
        Event(DeviceEventKind::Change, "/dev/sdb", 100ms);
        if (std::optional<Clock::time_point> due = debouncer_.Deadline(); due && *due <= now_)
            debouncer_.Fire(now_);
    }
    RunUntilIdle();
    // Bursts begin at 100, 3200, 6300 and 9400 ms. The first three hit the 3000 ms limit, and the
    // last is reported after the stream stops, which gives four; the test also accepts three.
    EXPECT_GE(reports_.size(), 3u);
    EXPECT_LE(reports_.size(), 4u);
}

TEST_F(DeviceEventsTest, AReportThatFeedsEventsStartsANewBurst)
{
    // The callback needs the debouncer before it exists, so it reaches it through this pointer,
    // set before the first event.
    CDeviceChangeDebouncer* self = nullptr;
    CDeviceChangeDebouncer debouncer(
        [&](uint32_t code) {
            reports_.push_back(code);
            // Feeds an event back on the first report alone; doing so on each would keep a
            // deadline pending forever.
            if (reports_.size() == 1)
                self->OnDeviceEvent(DeviceEventKind::Change, "/dev/sdb");
        },
        0ms, 0ms, [this] { return now_; });
    self = &debouncer;
    debouncer.OnDeviceEvent(DeviceEventKind::Arrival, "/dev/sdb");
    EXPECT_TRUE(debouncer.Fire(now_));
    // The event fed in from inside Fire must still be pending afterwards, not wiped along with the
    // burst just reported.
    ASSERT_TRUE(debouncer.Deadline());
    EXPECT_TRUE(debouncer.Fire(now_));
    EXPECT_EQ(reports_, (std::vector<uint32_t>{kDeviceArrival, kDeviceNodesChanged}));
}

TEST(DeviceEventFromUevent, MapsActionsAndMediaChanges)
{
    struct Case {
        const char* action;
        bool mediaChange, hasMedia;
        // Empty means the uevent is ignored. hasMedia counts only for a change with mediaChange
        // set: a remove stays a removal even with media present.
        std::optional<DeviceEventKind> kind;
    } cases[] = {
        {"add", false, false, DeviceEventKind::Arrival},
        {"remove", false, true, DeviceEventKind::Removal},
        {"change", false, true, DeviceEventKind::Change},
        {"change", true, true, DeviceEventKind::Arrival},   // a card put into a reader
        {"change", true, false, DeviceEventKind::Removal},  // and taken out
        {"bind", false, false, std::nullopt},
        {"", false, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceEventFromUevent(c.action, c.mediaChange, c.hasMedia), c.kind) << c.action;
}

}  // namespace
