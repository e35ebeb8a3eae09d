/*
 * Checks how card drives are listed, opened, read and written, using image files named in
 * QUORBIN_DRIVES instead of devices; a drive's number is its place in that list. Mounted volumes
 * come from a table that a guard installs for a test, or from mountinfo text parsed against a
 * small sysfs tree built in a scratch folder. The list and the table are shared by the whole
 * process, so each test sets up what it needs before opening a drive. Refusals are checked by
 * error code and, in places, by reading the image back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CardDisk.h"
#include "DriveMounts.h"
#include "StoDrive.h"
#include "Tavrin2/engine/CardTestImage.h"

namespace {

// A mount table for one test.
class MountTableGuard {
public:
    explicit MountTableGuard(const std::vector<MountEntry>& table) { SetMountTable(table); }
    // Clears the table instead of restoring an earlier one, so when an inner guard ends, the outer
    // guard's table is gone as well.
    ~MountTableGuard() { ClearMountTable(); }
};

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next step reads it.
    std::ofstream(path) << text;
}

TEST(CardDrive, DrivesComeFromTheList)
{
    CardTestImage a("a.img", 4096), b("b.img", 8192);
    // The double colon leaves an empty entry, which must not use up a number: b.img is drive 1,
    // not 2.
    setenv("QUORBIN_DRIVES", (a.Path() + "::" + b.Path()).c_str(), 1);
    EXPECT_EQ(ListDrivePaths(), (std::vector<std::string>{a.Path(), b.Path()}));
    EXPECT_EQ(DrivePath(1), b.Path());
    EXPECT_EQ(DrivePath(2), "");
    EXPECT_EQ(DrivePath(-1), "");
    EXPECT_EQ(DriveNumberOf(b.Path()), 1);
    // Spells the same file by a detour through its parent. substr(5) drops a five-character prefix
    // such as /tmp/, so the folder has to sit directly under a parent of that length.
    EXPECT_EQ(DriveNumberOf(a.Folder() + "/../" + a.Folder().substr(5) + "/a.img"), 0);
    EXPECT_EQ(DriveNumberOf("/nonexistent"), -1);

    CStoDrive d;
    ASSERT_TRUE(d.OpenDrive(1, false));
    EXPECT_EQ(d.Size(), 8192u);
    // A failed open also drops the drive opened before, so the object does not go on serving drive
    // 1.
    EXPECT_FALSE(d.OpenDrive(2, false));
    EXPECT_EQ(d.Error(), ENODEV);
    EXPECT_FALSE(d.IsOpen());
}

TEST(CardDrive, ReadOnlyUnlessOpenedForWriting)
{
    CardTestImage card("card.img", 65536);
    CStoDrive d;
    ASSERT_TRUE(d.OpenDrive(0, false));
    char buf[16] = "written";
    EXPECT_FALSE(d.Write(512, buf, sizeof buf));
    EXPECT_EQ(d.Error(), EBADF);
    EXPECT_EQ(card.ReadBytes(512, 4), std::string(4, '\0'));
    char tail[16];
    // Starts 8 bytes before the end and asks for 16; the whole read fails instead of returning a
    // short count.
    EXPECT_FALSE(d.Read(65536 - 8, tail, sizeof tail));  // past the end
    ASSERT_TRUE(d.OpenDrive(0, true));
    EXPECT_TRUE(d.Write(512, buf, sizeof buf));
    EXPECT_EQ(card.ReadBytes(512, 7), "written");
    EXPECT_TRUE(d.Read(512, buf, 4));
}

// A card image stands for a mounted removable card: writes over the range
// of its volume are refused, writes elsewhere go through.
TEST(CardDrive, NoWriteOverAMountedVolume)
{
    CardTestImage card(4);
    card.Format(10000, 4);
    std::string mount = card.Folder() + "/mnt";
    ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
    // The range is in bytes with the end exclusive: it begins at 62 * 512 = 31744. Offset 0x100000
    // (1048576) therefore lies inside.
    MountTableGuard table({{card.Path(), 62 * 512, (62 + 166346) * 512ull, mount, 1, true}});

    CStoDrive d;
    ASSERT_TRUE(d.OpenDrive(0, true));
    char sector[512] = {};
    EXPECT_FALSE(d.Write(0x100000, sector, sizeof sector));
    EXPECT_EQ(d.Error(), EBUSY);
    EXPECT_NE(d.ErrorText().find(mount), std::string::npos) << d.ErrorText();
    EXPECT_FALSE(d.Write(61 * 512, sector, 1024));  // one sector into the volume
    // Ends at byte 31744, exactly where the volume begins, so it passes; the 1024-byte write
    // before it crossed that edge and was refused whole.
    EXPECT_TRUE(d.Write(61 * 512, sector, 512));
    CardDiskInfoRecord r{};
    ASSERT_TRUE(MakeDiskInfoRecord(0, &r, 10005));
    EXPECT_TRUE(WriteDiskInfoRecord(0, r, kCardDiskInfo1));

    // Now the volume covers the entire drive, so even the record writes outside the earlier range
    // are refused.
    MountTableGuard whole({{card.Path(), 0, UINT64_MAX, mount, 0, true}});
    EXPECT_FALSE(WriteDiskInfoRecord(0, r, kCardDiskInfo2));
    CardSettingsRecord s{};
    InitSettingsRecord(&s, 10000);
    EXPECT_FALSE(WriteSettingsRecord(0, s));
    EXPECT_EQ(card.ReadBytes(kCardSettings, 4), std::string(4, '\0'));

    MountEntry v;
    ASSERT_TRUE(VolumeOfPath(mount + "/car_set/x.cfg", &v));
    EXPECT_TRUE(v.removable);
    EXPECT_EQ(DriveNumberOf(v.device), 0);
    // A mount point matches on whole path components, so a sibling whose name merely begins with
    // mnt is not on the volume.
    EXPECT_FALSE(VolumeOfPath(mount + "x", &v));
}

TEST(CardDrive, MountInfoWithSysfs)
{
    CardTestImage scratch("unused", 0);
    namespace fs = std::filesystem;
    std::string sys = scratch.Folder() + "/sys";
    fs::create_directories(sys + "/devices/sdb/sdb1");
    fs::create_directories(sys + "/devices/nvme0n1");
    fs::create_directories(sys + "/dev");
    WriteFile(sys + "/devices/sdb/uevent", "MAJOR=8\nMINOR=16\nDEVNAME=sdb\nDEVTYPE=disk\n");
    WriteFile(sys + "/devices/sdb/removable", "1\n");
    WriteFile(sys + "/devices/sdb/sdb1/partition", "1\n");
    WriteFile(sys + "/devices/sdb/sdb1/start", "62\n");
    WriteFile(sys + "/devices/sdb/sdb1/size", "166346\n");
    WriteFile(sys + "/devices/nvme0n1/uevent", "DEVNAME=nvme0n1\n");
    WriteFile(sys + "/devices/nvme0n1/removable", "0\n");
    // The link leads to the partition's folder, while the disk's name and removable flag lie one
    // level up, so the parser has to climb to the parent.
    fs::create_directory_symlink("../devices/sdb/sdb1", sys + "/dev/8:17");
    fs::create_directory_symlink("../devices/nvme0n1", sys + "/dev/259:0");

    // Two of the five lines survive: 0:21 and 8:99 have no sysfs entry and the last line is
    // malformed. \040 is mountinfo's octal escape for a space.
    const std::string mountinfo =
        "22 1 0:21 / /proc rw - proc proc rw\n"
        "30 1 259:0 / / rw,relatime - ext4 /dev/nvme0n1 rw\n"
        "41 30 8:17 / /media/my\\040card rw - vfat /dev/sdb1 rw\n"
        "42 30 8:99 / /gone rw - vfat /dev/sdz1 rw\n"
        "garbage\n";
    std::vector<MountEntry> m = ParseMountInfo(mountinfo, sys + "/dev");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].device, "/dev/nvme0n1");
    EXPECT_EQ(m[0].mountPoint, "/");
    EXPECT_EQ(m[0].partition, 0);
    EXPECT_EQ(m[0].begin, 0u);
    EXPECT_EQ(m[0].end, UINT64_MAX);
    EXPECT_FALSE(m[0].removable);
    EXPECT_EQ(m[1].device, "/dev/sdb");
    EXPECT_EQ(m[1].mountPoint, "/media/my card");
    EXPECT_EQ(m[1].partition, 1);
    EXPECT_EQ(m[1].begin, 62u * 512);
    EXPECT_EQ(m[1].end, (62u + 166346) * 512);
    EXPECT_TRUE(m[1].removable);
}

// Without access to a device the error says so plainly.
TEST(CardDrive, PermissionDeniedIsSaidClearly)
{
    CardTestImage card("card.img", 4096);
    ASSERT_EQ(chmod(card.Path().c_str(), 0600), 0);
    ASSERT_EQ(chmod(card.Folder().c_str(), 0755), 0);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipefd[0]);
        // Root bypasses file permissions, so the child gives root up; the image, mode 0600 and
        // owned by root, is then closed to it. Run as an ordinary user, the child owns the image
        // and takes its own access away with chmod 0.
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(2);
        if (getuid() != 0)
            chmod(card.Path().c_str(), 0);
        CStoDrive d;
        bool ok = d.OpenDrive(0, false);
        std::string text = std::to_string(d.Error()) + " " + d.ErrorText();
        if (write(pipefd[1], text.data(), text.size()) < 0)
            _exit(3);
        // _exit skips the destructors and exit handlers copied from the parent, which still needs
        // the image. An open that succeeds counts as failure, hence 1.
        _exit(ok ? 1 : 0);
    }
    // While the parent holds a write end, the read loop below would never see end of file.
    close(pipefd[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text.rfind(std::to_string(EACCES) + " ", 0), 0u) << text;
    EXPECT_NE(text.find("permission denied"), std::string::npos) << text;
    EXPECT_NE(text.find(card.Path()), std::string::npos) << text;
}

}  // namespace
