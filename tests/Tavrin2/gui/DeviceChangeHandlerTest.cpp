/*
 * Checks that CDeviceChangeHandler condenses device events into few deviceChange signals, and that
 * its event sources feed it. Events come from direct OnDeviceEvent() calls, from the udev monitor,
 * or from a watcher of the image files listed in QUORBIN_DRIVES. The signals are emitted from the
 * event loop, so a QSignalSpy waits for them.
 */
#include "DeviceChangeHandler.h"
#include "DeviceSources.h"
#include "ListedImageWatcher.h"
#include "UdevMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(DeviceChangeHandler, ABurstOfInjectedEventsIsReportedOnce)
{
    // With both delays at zero the test need not sit out a settling time; the events are still
    // gathered, because they are all injected before the event loop runs.
    CDeviceChangeHandler handler(nullptr, 0ms, 0ms);
    QSignalSpy spy(&handler, &CDeviceChangeHandler::deviceChange);
    // A card reader's card going in: the disk changes, its partitions appear.
    handler.OnDeviceEvent(DeviceEventKind::Change, "/dev/sdb");
    for (int i = 1; i <= 8; ++i)
        handler.OnDeviceEvent(DeviceEventKind::Arrival, "/dev/sdb" + std::to_string(i));
    handler.OnDeviceEvent(DeviceEventKind::Change, "/dev/sdb");
    // wait() returns at the first signal. The event loop then runs once more, so that a surplus
    // report would be counted. Ten events, two changes and eight arrivals, must give one arrival.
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
    // Either result passes. What is checked is that Running() agrees with Start() and that Stop()
    // may be called after a failed start.
    bool started = monitor.Start();
    EXPECT_EQ(monitor.Running(), started);
    QCoreApplication::processEvents();
    monitor.Stop();
    EXPECT_FALSE(monitor.Running());
}

TEST(DeviceChangeHandler, ListedImagesReportTheirComingAndGoing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString card = dir.path() + "/card.img";
    const QString disk = dir.path() + "/disk.img";
    // The disk image exists before the watcher starts and the card image does not, so one can go
    // and the other can come.
    QFile(disk).open(QIODevice::WriteOnly);
    qputenv("QUORBIN_DRIVES", (card + ":" + disk).toUtf8());
    CDeviceChangeHandler handler(nullptr, 0ms, 0ms);
    QObject owner;
    QObject* source = StartDeviceSource(handler, &owner);
    // The list is needed only while the source is chosen and set up; removing it here keeps it
    // from later tests.
    qunsetenv("QUORBIN_DRIVES");
    ASSERT_NE(qobject_cast<CListedImageWatcher*>(source), nullptr);
    QSignalSpy spy(&handler, &CDeviceChangeHandler::deviceChange);

    // Another file in the folder is nobody's drive.
    QFile(dir.path() + "/other.img").open(QIODevice::WriteOnly);
    QFile(card).open(QIODevice::WriteOnly);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.takeFirst().at(0).toUInt(), kDeviceArrival);
    QFile::remove(disk);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.takeFirst().at(0).toUInt(), kDeviceRemoveComplete);
    QCoreApplication::processEvents();
    // A report for other.img would be left over here, since the arrival and the removal have each
    // been taken out.
    EXPECT_TRUE(spy.isEmpty());
}

}  // namespace
