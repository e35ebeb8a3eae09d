/*
 * Exercises the path-based file layer on real files: CFSFile for opening, seeking and loading,
 * CFSFileFind for listing, the free FS functions, and CFSFileEx on a local path. One test also
 * covers the driver table behind them, where fs_mount ties a path prefix to a set of operations
 * and other paths go to the local driver. That table outlives a test, so what is mounted must be
 * unmounted again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "storage/FSDriver.h"
#include "storage/FSFile.h"
#include "storage/FSFileEx.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh directory of its own and deletes it with its contents afterwards, so
// tests can reuse file names and leave files behind.
class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array, and dir is
        // taken from it only after the call.
        char tmpl[] = "/tmp/quorbin_fsfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns the full path, so a test can create a file and open it in one expression.
    std::string Put(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string dir;
};

TEST_F(LocalFiles, OpenFlagsPickTheModes)
{
    const std::string missing = dir + "/new.bin";
    CFSFile f;
    EXPECT_FALSE(f.Open(missing.c_str(), FS_OPEN_READWRITE));  // rb+ needs the file
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Open(missing.c_str(), FS_OPEN_READ));
    // FS_OPEN_KEEP stops FS_OPEN_CREATE from truncating: abc and then de leave 5 bytes, while the
    // later open without it leaves 0.
    ASSERT_TRUE(f.Open(missing.c_str(), FS_OPEN_READWRITE | FS_OPEN_CREATE | FS_OPEN_KEEP));
    EXPECT_EQ(f.Write("abc", 3), 3u);
    f.Close();
    ASSERT_TRUE(f.Open(missing.c_str(), FS_OPEN_READWRITE | FS_OPEN_CREATE | FS_OPEN_KEEP));
    EXPECT_EQ(f.Write("de", 2), 2u);  // appended
    f.Close();
    EXPECT_EQ(fs::file_size(missing), 5u);
    ASSERT_TRUE(f.Open(missing.c_str(), FS_OPEN_WRITE | FS_OPEN_CREATE));  // truncates
    f.Close();
    EXPECT_EQ(fs::file_size(missing), 0u);
    EXPECT_FALSE(f.Open(missing.c_str(), 5));  // no such access
    EXPECT_FALSE(f.Open(std::string(300, 'a').c_str(), FS_OPEN_READ));
    // The refused opens did not replace the stored path.
    EXPECT_STREQ(f.GetFilePath(), missing.c_str());
}

TEST_F(LocalFiles, LengthAndSeek)
{
    CFSFile f;
    // The temporary string from Put lives until the end of the full expression, so its c_str()
    // stays valid during Open.
    ASSERT_TRUE(f.Open(Put("empty", "").c_str(), FS_OPEN_READ));
    EXPECT_EQ(f.GetLength(), 0u);
    EXPECT_EQ(f.GetPosition(), 0u);
    // f is still open on the empty file; Open moves it to the new one without a Close in between.
    ASSERT_TRUE(f.Open(Put("ten", "0123456789").c_str(), FS_OPEN_READ));
    EXPECT_EQ(f.Seek(3, 0), 3);
    EXPECT_EQ(f.GetLength(), 10u);
    EXPECT_EQ(f.GetPosition(), 3u);  // kept
    // Origins are 0 for the beginning, 1 for the current position and 2 for the end, and the new
    // position is returned: 10, then 4, then 4 - 2 = 2.
    EXPECT_EQ(f.Seek(0, 2), 10);
    EXPECT_EQ(f.Seek(4, 7), 4);  // unknown origins count from the beginning
    EXPECT_EQ(f.Seek(-2, 1), 2);
    // A refused seek leaves the position at 2, which is why the next byte read is the character 2.
    EXPECT_EQ(f.Seek(-1, 0), -1);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1u);
    EXPECT_EQ(c, '2');
    f.Close();
    EXPECT_EQ(f.Read(&c, 1), 0u);
    EXPECT_EQ(f.Seek(0, 0), -1);

    unsigned char* all = f.LoadFile((dir + "/ten").c_str());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::memcmp(all, "0123456789", 10), 0);
    EXPECT_EQ(f.GetLength(), 10u);
    // Null here although the file exists, so a null result does not have to mean that the open
    // failed.
    EXPECT_EQ(f.LoadFile((dir + "/empty").c_str()), nullptr);
}

TEST_F(LocalFiles, FindListsMatchingNames)
{
    // With .dat the name has 154 characters, and GetFileName cuts it to 107, which drops the
    // extension. The pattern therefore has to be matched against the full name.
    const std::string longName(150, 'n');
    Put(longName + ".dat", "x");
    Put("b.dat", "12345");
    Put("c.txt", "");
    // A directory whose name fits the pattern is listed too; IsDirectory tells it apart.
    fs::create_directory(dir + "/sub.dat");
    CFSFileFind find;
    ASSERT_TRUE(find.FindFile((dir + "/*.dat").c_str()));
    EXPECT_EQ(find.GetRoot(), dir + "/");
    int files = 0, dirs = 0;
    // FindFile already stands on the first match, so the name is read before FindNextFile is
    // called.
    do {
        const std::string name = find.GetFileName();
        EXPECT_LE(name.size(), 107u);
        EXPECT_NE(name, "c.txt");
        if (name.size() == 107) {
            EXPECT_EQ(name, (longName + ".dat").substr(0, 107));
        }
        if (find.IsDirectory())
            ++dirs;
        else
            ++files;
    } while (find.FindNextFile());
    find.Close();
    EXPECT_EQ(files, 2);
    EXPECT_EQ(dirs, 1);
    EXPECT_FALSE(find.FindFile((dir + "/none/*").c_str()));

    EXPECT_TRUE(FSFileExists((dir + "/b.dat").c_str(), 0));
    EXPECT_TRUE(FSRename((dir + "/b.dat").c_str(), (dir + "/d.dat").c_str()));
    // The old name must be gone, which shows a move and not a copy.
    EXPECT_FALSE(FSRemove((dir + "/b.dat").c_str()));
    EXPECT_TRUE(FSRemove((dir + "/d.dat").c_str()));
    EXPECT_TRUE(FSMakeDir((dir + "/m").c_str()));
    EXPECT_TRUE(FSRemoveDir((dir + "/m").c_str()));
    uint64_t avail = 0, total = 0, free = 0;
    EXPECT_TRUE(FSGetDiskFreeSpace(dir.c_str(), &avail, &total, &free));
    EXPECT_GT(total, 0u);
}

// A driver that answers every open with a marker stream.
int g_fakeOpens = 0;
// Returns null, so a CFSFile::Open that reaches it fails; the counter shows that it was reached.
fs_stream FakeOpen(const char*, const char*)
{
    ++g_fakeOpens;
    return nullptr;
}

TEST_F(LocalFiles, PrefixesPickTheirDriver)
{
    EXPECT_EQ(fs_get_ops("/mnt/ide0/x"), fs_local_ops());
    // Value-initialised, so the operations other than open are null. FSRemove must report failure
    // on such a driver instead of calling through the null pointer.
    fs_driver_ops fake{};
    fake.open = FakeOpen;
    ASSERT_TRUE(fs_mount("/fake/", &fake));
    EXPECT_NE(fs_get_ops("/fake/a"), fs_local_ops());
    EXPECT_EQ(fs_get_ops("/Fake/a"), fs_local_ops());  // case-sensitive
    CFSFile f;
    EXPECT_FALSE(f.Open("/fake/a", FS_OPEN_READ));
    EXPECT_EQ(g_fakeOpens, 1);
    EXPECT_FALSE(FSRemove("/fake/a"));  // the driver has no remove
    // A null driver unmounts the prefix; doing so again fails because nothing is mounted there.
    EXPECT_TRUE(fs_mount("/fake/", nullptr));
    EXPECT_EQ(fs_get_ops("/fake/a"), fs_local_ops());
    EXPECT_FALSE(fs_mount("/fake/", nullptr));
    EXPECT_FALSE(fs_mount("", &fake));
    EXPECT_FALSE(fs_mount(std::string(40, 'p').c_str(), &fake));
}

// Files of 2 GiB and more: positions and lengths are 64-bit.
TEST_F(LocalFiles, ReaderHandlesFilesBeyondTwoGiB)
{
    const std::string path = dir + "/big.bin";
    // Cut to 32 bits this would become 1 GiB + 123, where the file holds zeros, so a truncated
    // offset can't find the tail.
    const uint64_t at = (5ull << 30) + 123;  // past 4 GiB
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const char tail[] = "tail-bytes";
    // Writing past the end leaves a hole, so the file is over 5 GiB long without that much data
    // being written.
    ASSERT_EQ(::pwrite(fd, tail, 10, static_cast<off_t>(at)), 10);
    ::close(fd);

    CFSFileEx r;
    EXPECT_FALSE(r.OpenPath(path.c_str(), 1));
    ASSERT_TRUE(r.OpenPath(path.c_str(), 0));
    EXPECT_TRUE(r.IsOpen());
    EXPECT_EQ(r.IsDisk(), 0);
    // Rounded down: the 133 bytes beyond 5 GiB do not count as a kilobyte.
    EXPECT_EQ(r.GetLengthKB(), static_cast<uint32_t>((at + 10) / 1024));
    EXPECT_EQ(r.Seek(static_cast<int64_t>(at), 0), static_cast<int64_t>(at));
    EXPECT_EQ(r.Tell(), at);
    char buf[32] = {};
    EXPECT_EQ(r.Read(buf, sizeof buf), 10u);
    EXPECT_EQ(std::memcmp(buf, tail, 10), 0);
    EXPECT_EQ(r.Seek(-10, 2), static_cast<int64_t>(at));
    // Unlike CFSFile, which counts unknown origins from the beginning, this reader refuses them.
    EXPECT_EQ(r.Seek(0, 3), -1);
    EXPECT_EQ(r.Seek(0, 0), 0);  // offset 0 is a success
    EXPECT_TRUE(r.Close());
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.Read(buf, 1), 0u);
    EXPECT_FALSE(r.Open(0, 0, 4, 0));  // a local reader stays local
}

}  // namespace
