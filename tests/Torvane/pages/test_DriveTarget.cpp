// Finding the device of a library disk and its mounts.
#include "DriveTarget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Checks the three steps that lead from a library disk to a device: listing the drives, tying
// mounts to whole drives, and choosing the drive to format. FindFormatTarget works on a DriveProbe
// filled by hand, and ParseMounts on made-up text and a small directory tree, so neither test
// depends on the machine's disks. The mounts name whole drives such as /dev/sda, the same form as
// the drives' paths, which lets the choice compare the two.
TEST(DriveTarget, FindsTheDriveAsTheLibraryListsIt)
{
    const uint64_t gib = 1ull << 30;
    DriveProbe probe;
    // For the repair scan 500 GiB is too large and half a GiB too small, which leaves StickA as
    // index 0 and StickB as index 1. Capacities are passed in 512-byte sectors, so 32 GiB is
    // 67108864.
    probe.drives = {{"/dev/sda", 500 * gib, "Sys"},
                    {"/dev/sdb", gib / 2, "Small"},
                    {"/dev/sdc", 16 * gib, "StickA"},
                    {"/dev/sdd", 32 * gib, "StickB"}};
    // Repair scan: index among the drives of 1 to 60 GiB.
    FormatTarget t = FindFormatTarget(probe, 1, true, 32 * gib / 512);
    EXPECT_EQ(t.state, FormatTarget::Found);
    EXPECT_EQ(t.drive.path, "/dev/sdd");
    // The library's capacity must agree.
    EXPECT_EQ(FindFormatTarget(probe, 0, true, 32 * gib / 512).state, FormatTarget::NotFound);
    // Only indexes 0 and 1 exist among the drives in range.
    EXPECT_EQ(FindFormatTarget(probe, 2, true, 32 * gib / 512).state, FormatTarget::NotFound);
    // Recorder scan: matched by capacity, exactly one drive.
    EXPECT_EQ(FindFormatTarget(probe, 0, false, 16 * gib / 512).drive.path, "/dev/sdc");
    // With a second 16 GiB drive the capacity no longer names a single one, so nothing is chosen.
    probe.drives.push_back({"/dev/sde", 16 * gib, "Twin"});
    EXPECT_EQ(FindFormatTarget(probe, 0, false, 16 * gib / 512).state, FormatTarget::NotFound);
    EXPECT_EQ(FindFormatTarget(probe, 0, false, 0).state, FormatTarget::NotFound);
    // The root mount decides even when it is listed second: the drive counts as the system disk,
    // not merely as mounted.
    probe.mounts = {{"/dev/sdd", "/home"}, {"/dev/sdd", "/"}};
    t = FindFormatTarget(probe, 1, true, 32 * gib / 512);
    EXPECT_EQ(t.state, FormatTarget::SystemDisk);
    probe.mounts = {{"/dev/sdd", "/home"}};
    t = FindFormatTarget(probe, 1, true, 32 * gib / 512);
    EXPECT_EQ(t.state, FormatTarget::Mounted);
    EXPECT_EQ(t.mountPoint, "/home");
}

TEST(DriveTarget, MountsResolveToTheirWholeDrive)
{
    // A /sys/dev/block of its own: 8:0 the disk sda, 8:2 its partition,
    // 259:1 the disk nvme0n1 mounted whole.
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    QDir root(sys.path());
    ASSERT_TRUE(root.mkpath("block/sda/sda2"));
    ASSERT_TRUE(root.mkpath("block/nvme0n1"));
    ASSERT_TRUE(root.mkpath("dev/block"));
    // This file is what marks sda2 as a partition; nvme0n1 gets none and so stands for itself.
    QFile partition(root.filePath("block/sda/sda2/partition"));
    ASSERT_TRUE(partition.open(QIODevice::WriteOnly));
    partition.write("2\n");
    partition.close();
    // The link names are the major:minor pairs found in the third field of a mountinfo line.
    ASSERT_TRUE(QFile::link(root.filePath("block/sda"), root.filePath("dev/block/8:0")));
    ASSERT_TRUE(QFile::link(root.filePath("block/sda/sda2"), root.filePath("dev/block/8:2")));
    ASSERT_TRUE(QFile::link(root.filePath("block/nvme0n1"), root.filePath("dev/block/259:1")));
    // Two of the four lines survive: 0:21 has no entry under dev/block, and the broken line lacks
    // the fields. 8:2 leads to sda2 and from there up to its parent sda.
    const std::string mountinfo =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "23 22 0:21 / /proc rw - proc proc rw\n"
        "24 22 259:1 / /data rw - xfs /dev/nvme0n1 rw\n"
        "broken line\n";
    const std::vector<MountEntry> mounts =
        ParseMounts(mountinfo, root.filePath("dev/block").toStdString());
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].drive, "/dev/sda");
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[1].drive, "/dev/nvme0n1");
    EXPECT_EQ(mounts[1].mountPoint, "/data");
}

TEST(DriveTarget, ImageDrivesComeFromTheEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a.img"), b = dir.filePath("b.img");
    for (const QString& path : {a, b}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Different sizes show that the drives keep the order in which the variable lists them.
        ASSERT_TRUE(f.resize(path == a ? 4096 : 8192));
    }
    const QByteArray old = qgetenv("QUORBIN_DRIVES");
    qputenv("QUORBIN_DRIVES", (a + ":" + b).toLocal8Bit());
    const DriveProbe probe = ProbeSystemDrives();
    // Put back before the first assertion, because a failing ASSERT leaves the test at once.
    qputenv("QUORBIN_DRIVES", old);
    ASSERT_EQ(probe.drives.size(), 2u);
    EXPECT_EQ(probe.drives[0].path, a.toStdString());
    EXPECT_EQ(probe.drives[0].sizeBytes, 4096u);
    EXPECT_EQ(probe.drives[1].sizeBytes, 8192u);
}
