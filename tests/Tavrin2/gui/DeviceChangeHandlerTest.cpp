#include "DeviceChangeHandler.h"
#include "UdevMonitor.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(DeviceChangeHandler, ABurstOfInjectedEventsIsReportedOnce)
{
    CDeviceChangeHandler handler(nullptr, 0ms, 0ms);
    QSignalSpy spy(&handler, &CDeviceChangeHandler::deviceChange);
    // A card reader's card going in: the disk changes, its partitions appear.
    handler.OnDeviceEvent(DeviceEventKind::Change, "/dev/sdb");
    for (int i = 1; i <= 8; ++i)
        handler.OnDeviceEvent(DeviceEventKind::Arrival, "/dev/sdb" + std::to_string(i));
    handler.OnDeviceEvent(DeviceEventKind::Change, "/dev/sdb");
    ASSERT_TRUE(spy.wait(10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), kDeviceArrival);

    // And out again: one more report, a removal.
    for (int i = 8; i >= 1; --i)
        handler.OnDeviceEvent(DeviceEventKind::Removal, "/dev/sdb" + std::to_string(i));
    ASSERT_TRUE(spy.wait(10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toUInt(), kDeviceRemoveComplete);
}

TEST(DeviceChangeHandler, TheUdevMonitorStartsOrFailsCleanly)
{
    // No udev daemon runs here: the monitor opens or says it could not.
    CDeviceChangeHandler handler;
    CUdevMonitor monitor(handler);
    bool started = monitor.Start();
    EXPECT_EQ(monitor.Running(), started);
    QCoreApplication::processEvents();
    monitor.Stop();
    EXPECT_FALSE(monitor.Running());
}

}  // namespace
