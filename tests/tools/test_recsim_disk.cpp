// The simulator's disk images, read back by hand from the on-disk tables:
// directory items, cluster index bytes, user-data items, record data and
// the partition parameter blocks agree with the manifest.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "CorsaneWriter.h"
#include "RecsimRun.h"
#include "disk/ydt_format.h"
#include "disk/ydt_layout.h"
#include "file/ydt_time.h"
#include "storage/IdePort.h"
#include "platform/FileBlockDevice.h"

using nlohmann::json;
using recsimtest::ReadBytes;

namespace {

// Copies the bytes with memcpy because a field may lie at an unaligned position. The value comes
// out in host order, which fits the little-endian disk fields on a little-endian machine. The
// caller must keep at + 4 within the buffer.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
uint64_t U64(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// "YYYY-MM-DD hh:mm:ss" packed as the directory items keep times.
uint32_t Packed(const std::string& t)
{
    int y, mo, d, h, mi, s;
    EXPECT_EQ(std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << t;
    // The fields take 6 bits for seconds, 6 for minutes, 5 for hours, 5 for days, 4 for months and
    // 6 for the year from 2000. 2026-05-20 14:10:03 gives 3 + 640 + 57344 + 2621440 + 20971520 +
    // 1744830464 = 1768481411. With the year on top, packed times compare in time order as plain
    // numbers.
    return static_cast<uint32_t>(s) | static_cast<uint32_t>(mi) << 6 |
           static_cast<uint32_t>(h) << 12 | static_cast<uint32_t>(d) << 17 |
           static_cast<uint32_t>(mo) << 22 | static_cast<uint32_t>(y - 2000) << 26;
}

// Reads an image by 512-byte sectors of its YDT area.
struct Area {
    std::string path;
    uint64_t start;  // area start in 512-byte sectors
    std::vector<uint8_t> Sector(uint64_t s) const { return ReadBytes(path, (start + s) * 512, 512); }
    std::vector<uint8_t> Item(const json& part, uint32_t c) const
    {
        // A sector holds 16 directory items of 32 bytes, one item per cluster. Cluster 35 is found
        // in sector 2 of the directory at byte 96.
        std::vector<uint8_t> sec = Sector(part["start"].get<uint64_t>() +
                                          part["dir_offset"].get<uint32_t>() + c / 16);
        return std::vector<uint8_t>(sec.begin() + (c % 16) * 32, sec.begin() + (c % 16) * 32 + 32);
    }
    uint8_t Index(const json& part, uint32_t c) const
    {
        // The index keeps one byte per cluster, 512 to a sector, so cluster 1000 is byte 488 of
        // index sector 1.
        return Sector(part["start"].get<uint64_t>() + part["index_offset"].get<uint32_t>() +
                      c / 512)[c % 512];
    }
};

Area AreaOf(const recsimtest::Run& r)
{
    return Area{r.Image(), r.manifest["disk"]["area_start"].get<uint64_t>()};
}

// Checks every file's chain of directory items, index bytes, user data and
// data against the manifest; returns the files' bytes read from the disk.
void CheckFiles(const recsimtest::Run& r)
{
    Area a = AreaOf(r);
    const json& parts = r.manifest["disk"]["partitions"];
    for (const json& f : r.manifest["files"]) {
        SCOPED_TRACE(f["id"].get<int>());
        // The clusters of an overwritten file now belong to a newer one, so its items and data
        // can't match any more.
        if (f["overwritten"].get<bool>())
            continue;
        const json& part = parts[f["partition"].get<size_t>()];
        std::vector<uint32_t> clusters = f["clusters"].get<std::vector<uint32_t>>();
        ASSERT_FALSE(clusters.empty());
        uint32_t first = clusters[0];
        EXPECT_EQ(f["first_cluster"].get<uint32_t>(), first);
        uint32_t ch = f["channel"].get<uint32_t>();
        uint32_t av = f["av"].get<uint32_t>();
        bool open = f["open"].get<bool>();
        std::vector<uint8_t> data;
        for (size_t k = 0; k < clusters.size(); ++k) {
            uint32_t c = clusters[k];
            // Clusters below rev_clus are reserved, and no file may own one.
            EXPECT_GE(c, part["rev_clus"].get<uint32_t>());
            std::vector<uint8_t> it = a.Item(part, c);
            bool isFirst = k == 0;
            bool isLast = k + 1 == clusters.size();
            EXPECT_EQ(it[0], f["kind"].get<int>());
            // Byte 1 tells the first item of a file (2) from those that follow (1). This decides
            // how bytes 2 and 4 are to be read below.
            EXPECT_EQ(it[1], isFirst ? 2 : 1);
            EXPECT_EQ(U32(it, 24), first);
            EXPECT_EQ(it[30], f["repeat_no"].get<int>());
            // The channel lies above the two lowest bits, which hold av: channel 3 with av 1 gives
            // 13.
            EXPECT_EQ(it[31], ch << 2 | av);
            // Bytes 8 to 11 link to the next cluster. The last item has 0 when the file was closed
            // and 0xFFFFFFFF while it is still being written, so an unfinished file shows from its
            // chain.
            EXPECT_EQ(U32(it, 8), isLast ? (open ? 0xFFFFFFFFu : 0u) : clusters[k + 1]);
            if (isFirst) {
                // The first item gets the number of further clusters and the end time of the whole
                // file only on closing. For an open file of several clusters neither is checked
                // here; with a single cluster the first item is also the last one and has to be
                // right.
                if (!open || clusters.size() == 1) {
                    EXPECT_EQ(U16(it, 2), clusters.size() - 1);
                    EXPECT_EQ(U32(it, 16), Packed(f["item_end"]));
                }
                EXPECT_EQ(U32(it, 12), Packed(f["start"]));
                // The first item uses bytes 4 to 7 for the user-data index. In later items the
                // same bytes link back to the previous cluster, and bytes 2 and 3 hold the
                // position in the chain.
                EXPECT_EQ(U32(it, 4), f["ud_index"].get<uint32_t>());
            } else {
                EXPECT_EQ(U16(it, 2), k);
                EXPECT_EQ(U32(it, 4), clusters[k - 1]);
                // A cluster starts no earlier than the one before it.
                EXPECT_GE(U32(it, 12), U32(a.Item(part, clusters[k - 1]), 12));
            }
            if (isLast) {
                EXPECT_EQ(U16(it, 22), f["sectors_in_last"].get<uint32_t>());
                EXPECT_EQ(U32(it, 16), Packed(f["item_end"]));
            } else if (!isFirst) {
                // A cluster ends when the next one is taken.
                EXPECT_EQ(U32(it, 16), U32(a.Item(part, clusters[k + 1]), 12));
            }
            // The index byte repeats the channel above the two lowest bits and marks only the
            // first cluster with 2. For channel 3 that is 14 for the first cluster and 12 for the
            // rest.
            EXPECT_EQ(a.Index(part, c), (ch << 2) | (isFirst ? 2u : 0u));
            uint64_t sector = part["start"].get<uint64_t>() + part["data_offset"].get<uint32_t>() +
                              uint64_t{c} * 4096;
            // A cluster is 4096 sectors or 2 MiB. Every cluster but the last is read in full, and
            // the last only for the bytes still left of the file.
            uint64_t want = std::min<uint64_t>(4096 * 512, f["bytes"].get<uint64_t>() - data.size());
            std::vector<uint8_t> bytes = ReadBytes(a.path, (a.start + sector) * 512, want);
            ASSERT_EQ(bytes.size(), want);
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
        // Length in KB from the first item, as the search reports it.
        std::vector<uint8_t> fi = a.Item(part, first);
        if (!open) {
            // The first item counts the clusters after the first, each 4096 sectors, and the
            // sectors used in the last one; two sectors make 1 KB. With 2 further clusters and 100
            // sectors the result is (8192 + 100) / 2 = 4146 KB.
            EXPECT_EQ((U16(fi, 2) * 4096u + U16(fi, 22)) / 2, f["length_kb"].get<uint32_t>());
        }
        uint64_t size = f["bytes"].get<uint64_t>();
        // Too few clusters for the stated size would leave data short. The assertion comes before
        // the resize because resize would hide that by adding zeros.
        ASSERT_GE(data.size(), size);
        data.resize(size);
        if (f.contains("backup_path")) {
            EXPECT_EQ(data, recsimtest::ReadWhole(r.Backup() + f["backup_path"].get<std::string>()));
        }
        if (f["picture"].get<bool>()) {
            CorsanePicture pic{};
            ASSERT_TRUE(CorsaneReadPicture(data.data(), data.size(), &pic));
            EXPECT_EQ(pic.width, r.manifest["width"].get<int>());
            EXPECT_EQ(CorsaneTimeStamp(pic.time), f["start_stamp"].get<uint32_t>());
        }
        // User data: the card number as nibbles, low nibble first, and the owner.
        uint32_t udIndex = f["ud_index"].get<uint32_t>();
        // An index of 0 means no user data. A file must have some exactly when one of the two
        // lowest bits of its kind is set.
        EXPECT_EQ(udIndex != 0, (f["kind"].get<int>() & 3) != 0);
        if (udIndex != 0) {
            // Items of 16 bytes lie 32 to a sector, so index 35 is in sector 1 at byte 48.
            std::vector<uint8_t> sec = a.Sector(part["start"].get<uint64_t>() +
                                                part["ud_offset"].get<uint32_t>() + udIndex / 32);
            const uint8_t* u = sec.data() + (udIndex % 32) * 16;
            std::string card = f["card"];
            ASSERT_EQ(card.size(), 20u);
            for (int d = 0; d < 20; ++d) {
                // Even digits come from the low half of a byte and odd ones from the high half, so
                // the byte 0x21 stands for the digits 1 and 2.
                int nibble = d % 2 == 0 ? u[d / 2] & 15 : u[d / 2] >> 4;
                EXPECT_EQ(nibble, card[static_cast<size_t>(d)] - '0');
            }
            EXPECT_EQ(U32(std::vector<uint8_t>(u, u + 16), 12), first);
        }
    }
}

}  // namespace

TEST(RecsimDisk, ItemsIndexUserDataAndDataMatchTheManifest)
{
    const recsimtest::Run& r = recsimtest::TinyRun();
    ASSERT_TRUE(r.ok) << r.error;
    CheckFiles(r);
    // The tiny scenario has files of several clusters whose clusters interleave.
    bool multi = false, interleaved = false;
    for (const json& f : r.manifest["files"]) {
        multi = multi || f["clusters"].size() > 1;
        // A cluster number that is not its predecessor plus one means another file took clusters
        // in between.
        for (size_t k = 1; k < f["clusters"].size(); ++k)
            interleaved = interleaved || f["clusters"][k].get<uint32_t>() != f["clusters"][k - 1].get<uint32_t>() + 1;
    }
    // Without files of both sorts the link checks in CheckFiles would have little to test, so a
    // change to the scenario that loses them fails here.
    EXPECT_TRUE(multi);
    EXPECT_TRUE(interleaved);
}

TEST(RecsimDisk, ParameterBlockClosedCleanlyAndAreasAsTheCoreDividesThem)
{
    const recsimtest::Run& r = recsimtest::TinyRun();
    ASSERT_TRUE(r.ok) << r.error;
    Area a = AreaOf(r);
    std::vector<uint8_t> s0 = a.Sector(0);
    // Seven bytes are compared for six letters, so the zero that ends the name is checked too.
    EXPECT_EQ(std::memcmp(s0.data(), "YDT0.4", 7), 0);
    EXPECT_EQ(s0[510], 'K');
    const json& part = r.manifest["disk"]["partitions"][0];
    // The block is kept twice, 1024 sectors apart, at sectors 24 and 1048. Both copies must hold
    // the same values.
    for (uint64_t at : {24u, 24u + 1024u}) {
        std::vector<uint8_t> b = a.Sector(at);
        EXPECT_EQ(U32(b, 328), 0x789ABCDEu);
        // 170 is the status after a clean stop. A partition that was still in use when the
        // recorder stopped has 0 here.
        EXPECT_EQ(U32(b, 12), 170u);
        EXPECT_EQ(b[8], 0);  // never wrapped
        EXPECT_EQ(U32(b, 24), part["current_cluster"].get<uint32_t>());
        EXPECT_EQ(U32(b, 112), part["current_cluster"].get<uint32_t>());
        EXPECT_EQ(U32(b, 16), Packed(part["start_time1"]));
        EXPECT_EQ(U32(b, 20), Packed(part["end_time1"]));
        EXPECT_EQ(U32(b, 104), part["ud_next"].get<uint32_t>());
        EXPECT_EQ(U32(b, 72), part["data_offset"].get<uint32_t>());
    }
    // The last cluster written is the highest of all files, the first one the
    // first data cluster; reserved clusters keep flag 3.
    uint32_t highest = 0;
    for (const json& f : r.manifest["files"])
        for (uint32_t c : f["clusters"])
            highest = std::max(highest, c);
    EXPECT_EQ(part["current_cluster"].get<uint32_t>(), highest);
    uint32_t rev = part["rev_clus"].get<uint32_t>();
    EXPECT_EQ(a.Index(part, rev - 1) & 3, 3);
    // The cluster after the highest used one must be untouched in both the index and the
    // directory, so nothing was written past the end.
    EXPECT_EQ(a.Index(part, highest + 1), 0);
    EXPECT_EQ(a.Item(part, highest + 1), std::vector<uint8_t>(32, 0));
    // The core's division of the same size gives the same areas.
    ydt_redund_reset_all();
    ydt_pdivp div{};
    ASSERT_EQ(ydt_part_division(0, 0, part["sectors"].get<uint64_t>(), &div), 0);
    EXPECT_EQ(div.data_offset, part["data_offset"].get<uint32_t>());
    EXPECT_EQ(div.dir_offset, part["dir_offset"].get<uint32_t>());
    EXPECT_EQ(div.index_offset, part["index_offset"].get<uint32_t>());
    EXPECT_EQ(div.total_cluster, part["total_clusters"].get<uint32_t>());
    EXPECT_EQ(div.rev_clus, rev);
}

TEST(RecsimDisk, SameScenarioGivesTheSameImage)
{
    const recsimtest::Run& r = recsimtest::TinyRun();
    ASSERT_TRUE(r.ok) << r.error;
    recsimtest::Run again = recsimtest::RunScenario(recsimtest::Tiny());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.manifest["files"], r.manifest["files"]);
    // Compare the images where anything was written: the parameter sectors,
    // directory and index areas, the user-data area and the clusters.
    const json& part = r.manifest["disk"]["partitions"][0];
    uint64_t ud = part["ud_offset"].get<uint64_t>();
    uint64_t data = part["data_offset"].get<uint64_t>();
    // Sector ranges whose end is not included. The last one runs from the first data cluster
    // through the current one, hence the + 1.
    std::pair<uint64_t, uint64_t> ranges[] = {
        {0, part["index_offset"].get<uint64_t>() + 2048},
        {ud, ud + 81920},
        {data + part["rev_clus"].get<uint64_t>() * 4096,
         data + (part["current_cluster"].get<uint64_t>() + 1) * 4096}};
    for (auto [from, to] : ranges)
        for (uint64_t at = from * 512; at < to * 512; at += 32 << 20) {
            // Compares in pieces of 32 MiB to limit memory, with a shorter last piece. ASSERT
            // stops at the first piece that differs.
            size_t n = static_cast<size_t>(std::min<uint64_t>(32 << 20, to * 512 - at));
            ASSERT_EQ(ReadBytes(r.Image(), at, n), ReadBytes(again.Image(), at, n)) << at;
        }
}

namespace {

// An image file seen as a disk of the given sector size.
class SectorSizeOf : public CBlockDevice {
public:
    // Only the reported sector size changes. Offsets and lengths are in bytes and go to the file
    // as they are, so an ordinary image file can stand for a disk with 4096-byte sectors.
    SectorSizeOf(std::shared_ptr<CBlockDevice> file, uint32_t sector) : m_file(file), m_sector(sector) {}
    const std::string& Name() const override { return m_file->Name(); }
    uint32_t LogicalSectorSize() const override { return m_sector; }
    uint32_t PhysicalSectorSize() const override { return m_sector; }
    uint64_t SizeBytes() const override { return m_file->SizeBytes(); }
    int64_t Read(uint64_t offset, void* buf, size_t len) override { return m_file->Read(offset, buf, len); }
    // Writes are refused as on a read-only disk, so the image that CheckFiles reads afterwards is
    // still the one the simulator wrote.
    int64_t Write(uint64_t, const void*, size_t) override { return -EROFS; }
    int Flush() override { return 0; }

private:
    std::shared_ptr<CBlockDevice> m_file;
    uint32_t m_sector;
};

}  // namespace

TEST(RecsimDisk, WrappedImagesAreFoundByTheDrivePort)
{
    struct Case {
        const char* wrap;
        int sector;
    } cases[] = {{"mbr", 512}, {"gpt", 512}, {"gpt", 4096}, {"mbr", 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wrap) + " " + std::to_string(c.sector));
        CScenario s = recsimtest::Tiny();
        s.wrap = c.wrap;
        s.sectorSize = c.sector;
        // One short file and no pictures are enough, since this test is about finding the area
        // behind an MBR or GPT. It keeps the four recordings small.
        s.channels = 1;
        s.filesPerDay = 1;
        s.picturesPerDay = 0;
        s.gop = 10;
        s.qp = 30;
        s.noise = 0;
        s.backup = false;
        recsimtest::Run r = recsimtest::RunScenario(s);
        ASSERT_TRUE(r.ok) << r.error;
        auto file = CFileBlockDevice::Open(r.Image());
        ASSERT_NE(file, nullptr);
        auto dev = std::make_shared<SectorSizeOf>(file, static_cast<uint32_t>(c.sector));
        ASSERT_EQ(ide_init_devices({dev}, true), 1);
        // The manifest counts the area start in 512-byte sectors for every case, also on the disks
        // with 4096-byte sectors, and the port must report the same unit.
        EXPECT_EQ(ide_area_start(0), r.manifest["disk"]["area_start"].get<uint64_t>());
        EXPECT_EQ(ide_capacity(0), r.manifest["disk"]["area_sectors"].get<uint64_t>());
        // The port is closed within the loop so that the next case is set up with its own device.
        ide_close_all();
        CheckFiles(r);
    }
}

TEST(RecsimDisk, TwoPartitionsUncleanStopCollisionAndMidnight)
{
    CScenario s = recsimtest::Tiny();
    s.days = 2;
    s.diskMiB = 2048;
    s.partitions = 2;
    s.clean = false;
    s.collision = true;
    s.midnight = true;
    s.backup = false;
    recsimtest::Run r = recsimtest::RunScenario(s);
    ASSERT_TRUE(r.ok) << r.error;
    CheckFiles(r);
    Area a = AreaOf(r);
    const json& parts = r.manifest["disk"]["partitions"];
    ASSERT_EQ(parts.size(), 2u);
    // The table holds both partitions.
    std::vector<uint8_t> table = a.Sector(20);
    EXPECT_EQ(U64(table, 56), 0u);
    // Table entries are 64 bytes long, with the start at byte 56 and the sector count at 64. For
    // the second entry these are bytes 120 and 128.
    EXPECT_EQ(U64(table, 64 + 56), parts[1]["start"].get<uint64_t>());
    EXPECT_EQ(U64(table, 64 + 64), parts[1]["sectors"].get<uint64_t>());
    // Partition 0 was left by a driver change, closed; partition 1 was
    // being written when the recorder stopped.
    std::vector<uint8_t> p0 = a.Sector(24);
    std::vector<uint8_t> p1 = a.Sector(parts[1]["start"].get<uint64_t>() + 24);
    EXPECT_EQ(p0[8], 1);
    EXPECT_EQ(U32(p0, 12), 170u);
    EXPECT_EQ(p1[8], 0);
    EXPECT_EQ(U32(p1, 12), 0u);
    // After an unclean stop the stored position may be behind the real one, because the block was
    // not written a last time. These two lines allow it to lag by up to 520 clusters but never to
    // run ahead.
    EXPECT_LE(U32(p1, 24), parts[1]["current_cluster"].get<uint32_t>());
    EXPECT_GE(U32(p1, 24) + 520, parts[1]["current_cluster"].get<uint32_t>());
    // The clock went back once on partition 1: its collision list holds the
    // first cluster written after it, in both copies.
    std::vector<uint32_t> coll = parts[1]["collisions"].get<std::vector<uint32_t>>();
    ASSERT_EQ(coll.size(), 1u);
    EXPECT_EQ(U32(p1, 160), 1u);
    EXPECT_EQ(U32(p1, 164), 1u);
    // Byte 156 gives the start of the collision list relative to the partition. The second copy
    // lies 1024 sectors after the first, as with the parameter blocks.
    uint64_t cs = parts[1]["start"].get<uint64_t>() + U32(p1, 156);
    EXPECT_EQ(U32(a.Sector(cs), 0), coll[0]);
    EXPECT_EQ(U32(a.Sector(cs + 1024), 0), coll[0]);
    EXPECT_EQ(parts[0]["collisions"].size(), 0u);
    int open = 0, crossing = 0;
    uint32_t latestBefore = 0, afterJump = 0;
    for (const json& f : r.manifest["files"]) {
        open += f["open"].get<bool>() ? 1 : 0;
        // The first ten characters are the date, so a file whose start and end dates differ has
        // run over midnight. Pictures are left out.
        if (!f["picture"].get<bool>() &&
            f["start"].get<std::string>().substr(0, 10) != f["end"].get<std::string>().substr(0, 10))
            ++crossing;
        // Files written before the collision started later than the one after it.
        if (f["partition"] == 1 && f["first_cluster"].get<uint32_t>() < coll[0])
            latestBefore = std::max(latestBefore, f["start_stamp"].get<uint32_t>());
        if (f["first_cluster"].get<uint32_t>() == coll[0])
            afterJump = f["start_stamp"].get<uint32_t>();
    }
    // Each channel was recording when the recorder stopped, which leaves one open file per
    // channel.
    EXPECT_EQ(open, s.channels);
    EXPECT_EQ(crossing, s.channels);
    // Stays 0 if no file begins at the collision cluster. Checking it first keeps the comparison
    // below from passing on the initial value.
    EXPECT_GT(afterJump, 0u);
    EXPECT_LT(afterJump + 10, latestBefore);
}

TEST(RecsimDisk, FullRingWrapsOverItsOldestFiles)
{
    CScenario s = recsimtest::Tiny();
    s.width = 64;
    s.height = 64;
    s.fps = 2;
    s.gop = 6;
    s.qp = 40;
    s.noise = 0;
    s.audio = false;
    s.info = false;
    s.alarmEvery = 3;
    s.picturesPerDay = 0;
    s.channels = 4;
    s.filesPerDay = 200;  // 800 files of one cluster for a ring of about 700
    s.fileSeconds = 3;
    s.gapSeconds = 1;
    s.diskMiB = 2048;
    s.ring = true;
    s.backup = false;
    recsimtest::Run r = recsimtest::RunScenario(s);
    ASSERT_TRUE(r.ok) << r.error;
    CheckFiles(r);
    const json& part = r.manifest["disk"]["partitions"][0];
    uint32_t rev = part["rev_clus"].get<uint32_t>();
    uint32_t total = part["total_clusters"].get<uint32_t>();
    uint32_t ringSize = total - rev;
    uint32_t files = static_cast<uint32_t>(r.manifest["files"].size());
    // More files than clusters are needed for the ring to wrap. The subtraction below is unsigned
    // and would give a huge number otherwise.
    ASSERT_GT(files, ringSize);
    // With 800 files and a ring of 700 clusters this is 100: files 0 to 99 were overwritten, and
    // the last cluster written is rev + 99. It works only because each file takes exactly one
    // cluster, which the loop asserts.
    uint32_t wrapped = files - ringSize;
    // The oldest files were overwritten, one cluster each, the rest are whole.
    uint32_t overwritten = 0;
    for (const json& f : r.manifest["files"]) {
        ASSERT_EQ(f["clusters"].size(), 1u);
        if (f["overwritten"].get<bool>()) {
            ++overwritten;
            EXPECT_LT(f["id"].get<uint32_t>(), wrapped);
        }
    }
    EXPECT_EQ(overwritten, wrapped);
    uint32_t current = rev + wrapped - 1;
    EXPECT_EQ(part["current_cluster"].get<uint32_t>(), current);
    Area a = AreaOf(r);
    std::vector<uint8_t> b = a.Sector(24);
    EXPECT_EQ(b[8], 1);  // wrapped once
    EXPECT_EQ(U32(b, 24), current);
    // The older run lies the interval ahead of the write head up to the ring's end.
    EXPECT_EQ(U32(b, 28), current + 256);
    EXPECT_EQ(U32(b, 32), total - 1);
    // The times of the older run come from its own items: the start from its first cluster, the
    // end from the last cluster of the ring.
    EXPECT_EQ(U32(b, 36), U32(a.Item(part, current + 256), 12));
    EXPECT_EQ(U32(b, 40), U32(a.Item(part, total - 1), 16));
    // The newest run starts at the first data cluster.
    EXPECT_EQ(U32(b, 16), U32(a.Item(part, rev), 12));
    EXPECT_GE(U32(b, 16), U32(a.Item(part, total - 1), 12));
    // User data written after the wrap carries the ring generation 1.
    for (const json& f : r.manifest["files"]) {
        uint32_t ud = f["ud_index"].get<uint32_t>();
        if (ud == 0 || f["overwritten"].get<bool>())
            continue;
        std::vector<uint8_t> sec = a.Sector(part["ud_offset"].get<uint32_t>() + ud / 32);
        // Byte 11 of a user-data item lies between the card digits in bytes 0 to 9 and the owner
        // at 12. A file in one of the first wrapped clusters was written in the second round and
        // must have 1, all others 0.
        EXPECT_EQ(sec[(ud % 32) * 16 + 11], f["first_cluster"].get<uint32_t>() < rev + wrapped ? 1 : 0);
    }
}

TEST(RecsimDisk, CoreReadsTheParameterBlocksTheSimulatorWrote)
{
    CScenario s = recsimtest::Tiny();
    s.days = 2;
    s.diskMiB = 2048;
    s.partitions = 2;
    s.collision = true;
    s.backup = false;
    recsimtest::Run r = recsimtest::RunScenario(s);
    ASSERT_TRUE(r.ok) << r.error;
    Area a = AreaOf(r);
    std::vector<uint8_t> table = a.Sector(20);
    const json& parts = r.manifest["disk"]["partitions"];
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        const json& part = parts[i];
        ydt_part_entry e{};
        ydt_ptable_get_entry(table.data(), static_cast<int>(i), &e);
        EXPECT_EQ(e.start, part["start"].get<uint64_t>());
        EXPECT_EQ(e.count, part["sectors"].get<uint64_t>());
        ydt_pdp_block b{};
        // The sector is a temporary that lives until the end of this statement, long enough for
        // the block to be read out of it.
        ydt_pdp_block_get(a.Sector(e.start + 24).data(), &b);
        EXPECT_EQ(b.magic, YDT_MAGIC);
        // The scenario stops cleanly, so both partitions must carry the core's clean status: the
        // one left behind and the one last in use.
        EXPECT_EQ(b.status, static_cast<uint32_t>(YDT_STATUS_CLEAN));
        EXPECT_EQ(b.cycle_flag, part["cycle_flag"].get<uint32_t>());
        EXPECT_EQ(b.current_cluster, part["current_cluster"].get<uint32_t>());
        EXPECT_EQ(b.start_time1, Packed(part["start_time1"]));
        EXPECT_EQ(b.end_time1, Packed(part["end_time1"]));
        EXPECT_EQ(b.ud_last_item, part["ud_next"].get<uint32_t>());
        EXPECT_EQ(b.collision_count, part["collisions"].size());
        EXPECT_EQ(b.data_offset, part["data_offset"].get<uint32_t>());
        EXPECT_EQ(b.part_no, i);
        // Item times as the core packs them.
        for (const json& f : r.manifest["files"]) {
            if (f["partition"].get<size_t>() != i)
                continue;
            // Takes the manifest's stamp apart into calendar fields and packs them with the core's
            // function. The result must equal the start time in the file's first item, which ties
            // the simulator's packing to the core's.
            CorsaneTime t = CorsaneTimeFromStamp(f["start_stamp"].get<uint32_t>());
            std::vector<uint8_t> it = a.Item(part, f["first_cluster"].get<uint32_t>());
            EXPECT_EQ(U32(it, 12), ydt_time_make(t.year, t.month, t.day, t.hour, t.minute, t.second));
        }
    }
}
