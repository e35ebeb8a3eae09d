// The hand-over to Torvane: the bounded read-only scan, and the start on a
// device event only while nothing is written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CMainDlg.h"
#include "Tavrin2/DrivesEnv.h"
#include "CheckYDT.h"
#include "DeviceChangeHandler.h"
#include "StoDrive.h"
#include "support/QtWait.h"

namespace {

TEST(CheckYDT, SectorSearchStopsAtItsEndAndAtTheFirstNul)
{
    uint8_t s[512];
    std::memset(s, 'x', sizeof s);
    // Bytes 509 to 511 are the last three, so a length of 511 drops the T and the name is no
    // longer whole.
    std::memcpy(s + 509, "YDT", 3);  // no NUL anywhere: found within the sector
    EXPECT_TRUE(SectorNamesYdt(s, sizeof s));
    EXPECT_FALSE(SectorNamesYdt(s, 511));  // cut before its end
    // This NUL ends the text ahead of the name at 509. The copy placed at 10 further down lies
    // before it and is found again.
    s[100] = 0;
    EXPECT_FALSE(SectorNamesYdt(s, sizeof s));  // after the text's end
    std::memcpy(s + 10, "YDT", 3);
    EXPECT_TRUE(SectorNamesYdt(s, sizeof s));
}

// Small images: a partition start past the end, a partitioned YDT drive,
// the YDT header at sector 0, and a drive without it.
TEST(CheckYDT, ImagesByTheirFirstPartition)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        uint32_t start;
        uint32_t textSector;
        bool ydt;
    };
    // The text counts in the sector where the first partition starts. "past-end" has it in sector
    // 0 and still expects false, so a start beyond the image does not fall back to sector 0.
    // "plain" has it in sector 2 while the partition starts at 4.
    const Case cases[] = {{"past-end", 0xFFFFFFF0u, 0, false},
                          {"partition", 4, 4, true},
                          {"header-at-zero", 0, 0, true},
                          {"plain", 4, 2, false}};
    for (const Case& c : cases) {
        QByteArray img(8 * 512, '\0');
        // The first partition entry keeps its start sector here as four little-endian bytes;
        // memcpy writes the host's order, which matches on little-endian machines. Text in sector
        // 0 is six bytes long and does not reach this field.
        std::memcpy(img.data() + 0x1C6, &c.start, 4);
        std::memcpy(img.data() + c.textSector * 512, "YDT0.4", 6);
        const QString path = dir.filePath(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(img);
        // Closing writes out the buffered bytes, so the drive opens a complete image.
        f.close();
        CStoDrive drive;
        ASSERT_TRUE(drive.OpenFile(path.toStdString(), false));
        EXPECT_EQ(DriveCarriesYdt(drive), c.ydt) << c.name;
    }
}

TEST(CheckYDT, TorvaneBesideThenInTheBuildsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Tavrin2"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("Torvane"));
    const QString program = dir.filePath("Tavrin2") + "/";
    EXPECT_TRUE(FindTorvane(program).isEmpty());
    // A failed ASSERT_TRUE leaves the lambda and not the test; the FindTorvane check after each
    // call would then fail too.
    auto make = [](const QString& p) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    make(dir.filePath("Torvane/Torvane"));
    EXPECT_EQ(FindTorvane(program), QFileInfo(dir.filePath("Torvane/Torvane")).absoluteFilePath());
    // Both programs exist from here on, and the one beside the program must win.
    make(program + "Torvane");
    EXPECT_EQ(FindTorvane(program), QFileInfo(program + "Torvane").absoluteFilePath());
}

#ifdef QUORBIN_CARD_SCENARIOS
// The demo disk image listed as the only drive; a device event hands over
// once the backup that runs has ended, to a stand-in program.
TEST(CheckYDT, DeviceEventWithTheDemoDiskHandsOverWhenIdle)
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    const std::string image = std::string(build) + "/demo/demo.img";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(image))) << image;
    DrivesEnv drives(image);
    EXPECT_EQ(FindYdtDrive(), 0);

    QTemporaryDir dir;
    const QString torvane = dir.filePath("Torvane");
    {
        QFile f(torvane);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    CMainDlg dlg;
    CHandOver* h = dlg.HandOver();
    // Declared after dlg, so it is destroyed first and leaves the dialog's child list. In the
    // other order the dialog would delete an object that lives on the stack.
    CHandOver local(dir.path() + "/", &dlg);
    QStringList started;
    int quits = 0;
    local.start = [&](const QString& p) {
        started << p;
        return true;
    };
    local.quit = [&] { ++quits; };
    local.busy = [&] { return dlg.backupRunning; };
    // The dialog's own hand-over is cut off, or it would answer the same event with its own start
    // and quit.
    QObject::disconnect(dlg.DeviceHandler(), nullptr, h, nullptr);
    QObject::connect(dlg.DeviceHandler(), &CDeviceChangeHandler::deviceChange, &local, &CHandOver::OnDeviceChange);
    // Qt calls slots in the order they were connected, so local has dealt with an event by the
    // time the spy counts it.
    QSignalSpy changes(dlg.DeviceHandler(), &CDeviceChangeHandler::deviceChange);

    dlg.backupRunning = true;
    dlg.DeviceHandler()->OnDeviceEvent(DeviceEventKind::Arrival, "demo.img");
    WAIT_COMPARE(changes.count(), 1, 10000);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(local.Pending());

    dlg.backupRunning = false;
    // The event was kept as pending while the backup ran; Idle takes it up now that busy returns
    // false.
    local.Idle();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0], QFileInfo(torvane).absoluteFilePath());
    EXPECT_EQ(quits, 1);

    // Handed over once only.
    dlg.DeviceHandler()->OnDeviceEvent(DeviceEventKind::Removal, "demo.img");
    WAIT_COMPARE(changes.count(), 2, 10000);
    EXPECT_EQ(started.size(), 1);
}

// A real detached start of the stand-in ends the application's loop.
TEST(CheckYDT, StartsDetachedAndEndsTheLoop)
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    DrivesEnv drives(std::string(build) + "/demo/demo.img");
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    {
        QFile f(dir.filePath("Torvane"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    CHandOver h(dir.path() + "/");
    QEventLoop loop;
    // Only quit is replaced here, so the start is a real one. The value 7 shows that this call
    // ended the loop.
    h.quit = [&] { loop.exit(7); };
    // The zero timer fires inside exec; an exit called before the loop runs would have no effect.
    QTimer::singleShot(0, [&] { h.OnDeviceChange(kDeviceArrival); });
    EXPECT_EQ(loop.exec(), 7);
    // The detached program runs on its own and may leave its mark after the loop has ended.
    WAIT_VERIFY(QFile::exists(marker), 10000);
}
#endif

TEST(CheckYDT, NoYdtDriveNoHandOver)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.img");
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\0'));
    f.close();
    DrivesEnv drives(plain.toStdString());
    EXPECT_EQ(FindYdtDrive(), -1);
    CHandOver h(dir.path() + "/");
    int starts = 0;
    // Counts the call and reports success through the comma operator, so an unwanted hand-over
    // would show in starts.
    h.start = [&](const QString&) { return ++starts, true; };
    h.quit = [] {};
    EXPECT_FALSE(h.CheckYDT());
    EXPECT_EQ(starts, 0);
}

}  // namespace
