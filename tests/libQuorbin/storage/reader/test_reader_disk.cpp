// CFSFileEx over files of a small mounted YDT partition: byte reads through
// the window and the direct path, seeks, failures and the file description.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "../../../ydt/YdtRecords.h"
#include "storage/FSFileEx.h"

using records::RecordDisk;
using smalldisk::T;
using ydtimage::Chain;

namespace {

// Mounts a partition with two record files and keeps the expected bytes of the first in want, so
// the tests can compare what CFSFileEx returns with a slice of it.
class DiskReader : public RecordDisk {
protected:
    // 20 clusters of 8 sectors, 5 sectors in the last: 157 sectors.
    void SetUp() override
    {
        // The file starts at cluster 4 and has 19 full clusters of 8 sectors plus 5 sectors: 157
        // sectors or 80384 bytes, in clusters 4 to 23.
        chain = Chain{4, 20, 2, T(10, 0, 0)};
        Mount({chain, Chain{30, 2, 1, T(11, 0, 0)}});
        want = Expected(chain);
        ASSERT_EQ(want.size(), 157u * 512);
    }
    void TearDown() override
    {
        // Some tests never call Close, so this also checks that a reader's destructor gives its
        // handle back. It must run before the base class takes the disk down.
        EXPECT_EQ(ydt_handles_in_use(), 0);
        RecordDisk::TearDown();
    }
    // at + n must not exceed the size of want, since the iterators are not checked.
    std::vector<uint8_t> Bytes(uint64_t at, size_t n) const
    {
        return std::vector<uint8_t>(want.begin() + static_cast<ptrdiff_t>(at),
                                    want.begin() + static_cast<ptrdiff_t>(at + n));
    }
    // The byte offset on the device where a cluster starts, used to aim read faults. The terms are
    // summed in sectors and scaled by 512 at the end; the cast keeps the product in 64 bits.
    uint64_t ClusterByte(uint32_t clus) const
    {
        return (parts[0].start + parts[0].g.DataOffset() + static_cast<uint64_t>(clus) * parts[0].g.spc) * 512;
    }
    Chain chain;
    std::vector<uint8_t> want;
};

TEST_F(DiskReader, ReadsTheFileByteExactly)
{
    CFSFileEx r;
    ASSERT_TRUE(r.Open(0, 0, 4, 0));
    EXPECT_TRUE(r.IsOpen());
    EXPECT_EQ(r.IsDisk(), 1);
    // 20480 bytes are exactly 40 sectors, while 20000 is not a whole number of sectors.
    std::vector<uint8_t> buf(20480, 0xEE);
    // Through the window, then straight into the caller's buffer.
    ASSERT_EQ(r.Read(buf.data(), 20000), 20000u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 20000), Bytes(0, 20000));
    EXPECT_EQ(r.Tell(), 20000u);
    ASSERT_EQ(r.Seek(0, 0), 0);
    ASSERT_EQ(r.Read(buf.data(), 20480), 20480u);
    EXPECT_EQ(buf, Bytes(0, 20480));
    EXPECT_EQ(r.Tell(), 20480u);
    // A direct read that runs past the end stops there.
    ASSERT_EQ(r.Seek(static_cast<int64_t>(want.size() - 1024), 0), static_cast<int64_t>(want.size() - 1024));
    // Only the last two sectors are left, so 1024 of the 20480 bytes asked for come back.
    ASSERT_EQ(r.Read(buf.data(), 20480), 1024u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 1024), Bytes(want.size() - 1024, 1024));

    // The whole file in odd pieces, windows crossing clusters.
    for (uint32_t piece : {7777u, 1u, 32768u, 40000u}) {
        SCOPED_TRACE(piece);
        ASSERT_EQ(r.Seek(0, 0), 0);
        // A short read ends the loop. With pieces of 7777 bytes that is the eleventh, with 2614
        // bytes; with single bytes it is the read that returns 0.
        std::vector<uint8_t> all, part(piece);
        for (;;) {
            const uint32_t n = r.Read(part.data(), piece);
            all.insert(all.end(), part.begin(), part.begin() + n);
            if (n < piece)
                break;
        }
        EXPECT_TRUE(all == want);
        EXPECT_EQ(r.Read(part.data(), piece), 0u);
    }
    EXPECT_TRUE(r.Close());
    EXPECT_FALSE(r.IsOpen());
    EXPECT_FALSE(r.Close());
    EXPECT_EQ(r.Read(buf.data(), 10), 0u);
}

TEST_F(DiskReader, SeeksByOrigin)
{
    CFSFileEx r;
    EXPECT_EQ(r.Seek(0, 0), -1);  // nothing open
    ASSERT_TRUE(r.Open(0, 0, 4, 0));
    const int64_t len = static_cast<int64_t>(want.size());
    // The end itself is a valid position, one byte past it is not.
    EXPECT_EQ(r.Seek(0, 2), len);
    EXPECT_EQ(r.Seek(1, 2), -1);
    EXPECT_EQ(r.Seek(-1, 0), -1);
    EXPECT_EQ(r.Seek(0, 3), -1);
    // The three refused seeks did not move the position.
    EXPECT_EQ(r.Tell(), static_cast<uint64_t>(len));
    std::vector<uint8_t> buf(300);
    EXPECT_EQ(r.Read(buf.data(), 300), 0u);  // at the end
    EXPECT_EQ(r.Seek(-300, 2), len - 300);
    EXPECT_EQ(r.Read(buf.data(), 300), 300u);
    EXPECT_EQ(buf, Bytes(want.size() - 300, 300));
    // Inside the window and out of it, backwards and forwards.
    for (int64_t at : {70000, 70100, 5, 513, 33000, 32767}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(r.Seek(at, 0), at);
        // From 32767 the 300 bytes begin with the last byte of sector 63 and go on into sector 64.
        ASSERT_EQ(r.Read(buf.data(), 300), 300u);
        EXPECT_EQ(buf, Bytes(static_cast<uint64_t>(at), 300));
    }
    // Counts from the byte after the last read, 33067, and not from where the buffered data ends.
    EXPECT_EQ(r.Seek(-600, 1), 32767 + 300 - 600);
    // 80384 / 1024 is 78.5, rounded down.
    EXPECT_EQ(r.GetLengthKB(), 78u);
}

TEST_F(DiskReader, AFailedWindowFillLeavesNoStaleBytes)
{
    CFSFileEx r;
    ASSERT_TRUE(r.Open(0, 0, 4, 0));
    std::vector<uint8_t> buf(100);
    // The second window covers clusters 12-19; its last cluster fails.
    dev->FailReads(ClusterByte(19), ClusterByte(20));
    // Byte 61450, which is 10 bytes into the file's sixteenth cluster, number 4 + 15 = 19.
    const int64_t at = 32768 + 7 * 4096 + 10;
    ASSERT_EQ(r.Seek(at, 0), at);
    EXPECT_EQ(r.Read(buf.data(), 100), 0u);
    dev->ClearFaults();
    // There is no seek before this retry, so the failed read must have left the position alone,
    // and the window must be filled anew.
    ASSERT_EQ(r.Read(buf.data(), 100), 100u);
    EXPECT_EQ(buf, Bytes(static_cast<uint64_t>(at), 100));

    // A refill that fails in the copy loop ends the read with what it has.
    ASSERT_EQ(r.Seek(32718, 0), 32718);
    ASSERT_EQ(r.Read(buf.data(), 10), 10u);  // the window starts at sector 63
    // Byte 65024, or 15 * 4096 + 3584, is still in cluster 19. The next fill starts there, so
    // failing that cluster lets the 50 buffered bytes through and stops the read after them.
    const int64_t windowEnd = 63 * 512 + 32768;
    ASSERT_EQ(r.Seek(windowEnd - 50, 0), windowEnd - 50);
    dev->FailReads(ClusterByte(4 + 15), ClusterByte(20));
    std::vector<uint8_t> some(1000);
    EXPECT_EQ(r.Read(some.data(), 1000), 50u);
    EXPECT_EQ(std::vector<uint8_t>(some.begin(), some.begin() + 50), Bytes(windowEnd - 50, 50));
    dev->ClearFaults();
    // The short read moved the position by the 50 bytes it delivered, so this one goes on exactly
    // at the end of the old window.
    ASSERT_EQ(r.Read(some.data(), 1000), 1000u);
    EXPECT_EQ(some, Bytes(windowEnd, 1000));
}

TEST_F(DiskReader, AFailedOpenLeavesTheReaderClosed)
{
    CFSFileEx r;
    EXPECT_FALSE(r.Open(0, 0, 4, 1));  // writing is not offered
    EXPECT_FALSE(r.IsOpen());
    EXPECT_FALSE(r.Open(0, 0, 5, 0));  // inside a file, not its start
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(ydt_handles_in_use(), 0);
    EXPECT_FALSE(r.Open(3, 0, 4, 0));  // no such disk
    EXPECT_FALSE(r.IsOpen());
    // The second open without a Close must not take another handle, hence the count of 1.
    ASSERT_TRUE(r.Open(0, 0, 30, 0));
    ASSERT_TRUE(r.Open(0, 0, 4, 0));  // another file on the same handle
    EXPECT_EQ(ydt_handles_in_use(), 1);
    std::vector<uint8_t> buf(600);
    ASSERT_EQ(r.Read(buf.data(), 600), 600u);
    EXPECT_EQ(buf, Bytes(0, 600));
    // This open fails while a file is open. The reader ends up closed and does not fall back to
    // the earlier file.
    EXPECT_FALSE(r.Open(0, 0, 4000, 0));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.Read(buf.data(), 600), 0u);
}

TEST_F(DiskReader, DescribesTheFile)
{
    CFSFileEx r;
    FSFileDescription d{};
    EXPECT_FALSE(r.GetFileInfo(&d));
    ASSERT_TRUE(r.Open(0, 0, 4, 0));
    ASSERT_TRUE(r.GetFileInfo(&d));
    EXPECT_EQ(d.channel, 2);
    EXPECT_EQ(d.AV, 1);
    EXPECT_EQ(d.length_kb, 78u);
    // 8 sectors of 512 bytes.
    EXPECT_EQ(d.cluster_kb, 4u);
    ydt_time start = 0, end = 0;
    // T gives packed times, so the described ones are packed before they are compared.
    ydt_time_pack(&start, &d.start);
    ydt_time_pack(&end, &d.end);
    EXPECT_EQ(start, T(10, 0, 0));
    EXPECT_EQ(end, T(10, 20, 0));
    EXPECT_EQ(d.start.zero1 + d.start.zero2, 0u);
}

// Readers on several threads share the file system through the record-file
// lock.
TEST_F(DiskReader, ReadersOnSeveralThreadsEachSeeTheirFile)
{
    // Computed before the threads start; they only read it and want, so neither needs a lock.
    const std::vector<uint8_t> other = Expected(Chain{30, 2, 1, T(11, 0, 0)});
    std::vector<std::thread> threads;
    // One int per thread, so no two threads write the same element. A vector of bool would pack
    // the flags into shared bytes.
    std::vector<int> ok(4, 0);
    for (int i = 0; i < 4; ++i) {
        // i is captured by value because the loop goes on changing it. The rest is captured by
        // reference, so the threads must be joined before these locals go away.
        threads.emplace_back([&, i] {
            const bool first = i % 2 == 0;
            for (int round = 0; round < 3; ++round) {
                // A new reader each round makes opening and closing overlap between threads as
                // well as reading.
                CFSFileEx r;
                if (!r.Open(0, 0, first ? 4 : 30, 0))
                    return;
                // The threads use pieces of 3000, 4000, 5000 and 6000 bytes, so two readers of the
                // same file step through it differently.
                std::vector<uint8_t> all, piece(3000 + 1000 * i);
                uint32_t n = 0;
                while ((n = r.Read(piece.data(), static_cast<uint32_t>(piece.size()))) != 0)
                    all.insert(all.end(), piece.begin(), piece.begin() + n);
                // A mismatch or failed open leaves ok[i] at 0, and the main thread reports it
                // after the join.
                if (all != (first ? want : other))
                    return;
            }
            ok[i] = 1;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

TEST(ReaderTables, KindLettersAndTypeMasks)
{
    // The index is the kind: 0 gives R and 8 gives N. Values on either side of the table give a
    // question mark.
    const char letters[] = "RAMCHISFN";
    for (int k = 0; k <= 8; ++k)
        EXPECT_EQ(CFSFileEx::KindLetter(k), letters[k]);
    EXPECT_EQ(CFSFileEx::KindLetter(9), '?');
    EXPECT_EQ(CFSFileEx::KindLetter(-1), '?');
    // Indexed by type. Type 3 gives 6, the masks 2 and 4 of types 1 and 2 together; a type past
    // the table gives 0, which has no bit set.
    const uint32_t masks[] = {255, 2, 4, 6, 8, 16, 1};
    for (int t = 0; t <= 6; ++t)
        EXPECT_EQ(CFSFileEx::TypeMask(t), masks[t]);
    EXPECT_EQ(CFSFileEx::TypeMask(7), 0u);
}

}  // namespace
