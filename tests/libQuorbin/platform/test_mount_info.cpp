/*
 * Checks how mounted file systems are traced back to byte ranges of a disk. ParseMountedDevices
 * takes device numbers from mountinfo text, MountedRangesOf matches them to one disk through a
 * sysfs-like directory, and Overlaps tests a byte range against the result. The second test builds
 * that directory from plain files and symlinks, so it needs no real disks or mounts.
 */
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "platform/MountInfo.h"

namespace fs = std::filesystem;

namespace {

// Creates the parent directories first, so the calls below can build the tree from paths alone.
void WriteFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(MountInfo, ParsesDeviceNumbers)
{
    // The third field is major:minor. The proc line, with major 0, and the malformed line are
    // expected to drop out, leaving 8:2 and 259:1 in input order.
    std::string text =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "23 22 0:21 / /proc rw - proc proc rw\n"
        "24 22 259:1 / /data rw - xfs /dev/nvme0n1p1 rw\n"
        "garbage\n";
    std::vector<dev_t> devs = ParseMountedDevices(text);
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[0], makedev(8, 2));
    EXPECT_EQ(devs[1], makedev(259, 1));
}

TEST(MountInfo, RangesOfMountedPartitionsOfOneDisk)
{
    fs::path root = fs::temp_directory_path() / ("mountinfo_" + std::to_string(getpid()));
    // Clears leftovers of an earlier run that had the same process id; create_symlink would fail
    // on existing links.
    fs::remove_all(root);
    // sda (8:0) with sda1 (8:1) and sda2 (8:2); sdb (8:16) with sdb1 (8:17).
    WriteFile(root / "disks/sda/dev", "8:0\n");
    WriteFile(root / "disks/sda/sda1/partition", "1\n");
    WriteFile(root / "disks/sda/sda1/start", "2048\n");
    WriteFile(root / "disks/sda/sda1/size", "1000\n");
    WriteFile(root / "disks/sda/sda2/partition", "2\n");
    WriteFile(root / "disks/sda/sda2/start", "4096\n");
    WriteFile(root / "disks/sda/sda2/size", "100\n");
    WriteFile(root / "disks/sdb/dev", "8:16\n");
    WriteFile(root / "disks/sdb/sdb1/partition", "1\n");
    WriteFile(root / "disks/sdb/sdb1/start", "63\n");
    WriteFile(root / "disks/sdb/sdb1/size", "10\n");
    // Links named by device number lead to the partition directories, whose parent holds the
    // disk's dev file.
    fs::create_directories(root / "block");
    fs::create_symlink(root / "disks/sda/sda1", root / "block/8:1");
    fs::create_symlink(root / "disks/sda/sda2", root / "block/8:2");
    fs::create_symlink(root / "disks/sdb/sdb1", root / "block/8:17");

    // sda2 is not mounted and sdb1 is on the other disk, so sda is left with sda1 alone: sectors
    // 2048 to 2048 + 1000 = 3048.
    std::vector<dev_t> mounted = {makedev(8, 1), makedev(8, 17)};
    std::vector<MountedRange> r = MountedRangesOf(makedev(8, 0), mounted, (root / "block").string());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].begin, 2048u * 512);
    EXPECT_EQ(r[0].end, 3048u * 512);
    // Ranges are half-open: one that starts at 3048 or ends at 2048 only touches sda1 and does not
    // overlap it.
    EXPECT_TRUE(Overlaps(r, 3047u * 512, 3048u * 512));
    EXPECT_FALSE(Overlaps(r, 3048u * 512, 4096u * 512));
    EXPECT_FALSE(Overlaps(r, 0, 2048u * 512));

    // The disk mounted as a whole covers everything.
    r = MountedRangesOf(makedev(8, 16), {makedev(8, 16)}, (root / "block").string());
    // The tree has no link for 8:16, so the disk's own number in the mounted list must be enough.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(Overlaps(r, 0, 512));
    fs::remove_all(root);
}

}  // namespace
