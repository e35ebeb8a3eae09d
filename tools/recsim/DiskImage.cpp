/*
 * Builds a recorder's disk image: Create lays down the partition wrap, has the ydt_* disk code
 * format the area and reads the resulting layout back; Record then places files cluster by
 * cluster, and Finish writes the state of each partition and closes the device. Metadata sectors
 * are changed in a cache, m_sectors, that FlushSectors writes out, while file data goes straight
 * to the device. The write head, older run and collisions live in m_parts between calls and reach
 * the parameter blocks in Finish, so Finish must come last, after at least the Create call has
 * succeeded.
 */
#include "DiskImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CorsaneWriter.h"
#include "DiskTables.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_format.h"
#include "disk/ydt_fs_init.h"
#include "disk/ydt_io_hooks.h"
#include "disk/ydt_layout.h"
#include "storage/IdePort.h"

using namespace disktables;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint32_t kSpc = 4096;                 // sectors per cluster of a format
constexpr uint64_t kClusterBytes = uint64_t{kSpc} * kSector;
// In 512-byte sectors, so the area begins 1 MiB into the image; with 4096-byte sectors that is LBA
// 256.
constexpr uint64_t kWrapLead = 2048;
constexpr uint32_t kInterval = 256;             // clusters kept between the write head and the older run            // area start behind an MBR or GPT, 512-byte sectors

const uint8_t kYdtPartType[16] = {'K', 'Z', 'Y', 'D', 'T', 0x01, 0x29, 0x01,
                                  0x95, 0x30, 0x23, 0xb9, 0x8a, 0x3c, 0x0e, 0x35};
const uint8_t kLinuxDataType[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                    0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

// Bitwise reflected CRC-32, the one GPT uses. The term 0u - (c & 1) is a mask of ones when the low
// bit is set and zero otherwise, which replaces a branch.
uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Record compares two of these values with >, so the packing has to keep time order.
uint32_t Packed(uint32_t stamp)
{
    CorsaneTime t = CorsaneTimeFromStamp(stamp);
    return PackTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The time stamp of the frame that holds byte `offset` of the file.
uint32_t StampAt(const CRecordFile& f, uint64_t offset)
{
    // Finds the first mark beyond the offset and steps back one, so the marks must be sorted by
    // offset. With marks at 0 and 5000, byte 4999 gets the first stamp and byte 5000 the second;
    // without a mark at or before the offset the file's start is used.
    auto it = std::upper_bound(f.marks.begin(), f.marks.end(), offset,
                               [](uint64_t o, const CFrameMark& m) { return o < m.offset; });
    return it == f.marks.begin() ? f.start : std::prev(it)->stamp;
}

// The time the recorder closed the file, which its first and last items
// carry as the end: a record file once its last second is over, a picture
// in the second it is written.
uint32_t ClosedAt(const CRecordFile& f)
{
    return f.picture ? f.end : f.end + 1;
}

// The modulos hold each field to its width, so the text stays at 20 digits, which Record packs by
// position. The check pair for day 15, channel 2, kind 1 is (105 + 6 + 1) % 100 = 12.
std::string CardNumber(const CRecordFile& f)
{
    CorsaneTime t = CorsaneTimeFromStamp(f.start);
    char buf[32];
    // 20 digits: date, time, channel, kind and a check pair.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%02d%02d%02d", t.year % 10000,
                  t.month % 100, t.day % 100, t.hour % 100, t.minute % 100, t.second % 100,
                  (f.channel + 1) % 100, f.kind % 100, (t.day * 7 + f.channel * 3 + f.kind) % 100);
    return buf;
}

}  // namespace

// Reads a sector on first use and afterwards returns the cached copy, so changes through the
// pointer last until FlushSectors writes them. The number counts from the start of the YDT area,
// not of the image. The pointer dies when FlushSectors empties the cache; null means the read
// failed.
uint8_t* CSimDisk::Sector(uint64_t areaSector)
{
    auto it = m_sectors.find(areaSector);
    if (it == m_sectors.end()) {
        std::vector<uint8_t> data(kSector);
        if (!m_dev->ReadAt((m_areaStart + areaSector) * kSector, data.data(), kSector))
            return nullptr;
        it = m_sectors.emplace(areaSector, std::move(data)).first;
    }
    return it->second.data();
}

// The cache is emptied only after the last write succeeded; later calls of Sector then read from
// the device again.
bool CSimDisk::FlushSectors(std::string* error)
{
    for (const auto& [sector, data] : m_sectors)
        if (!m_dev->WriteAt((m_areaStart + sector) * kSector, data.data(), kSector)) {
            *error = "cannot write the image";
            return false;
        }
    m_sectors.clear();
    return true;
}

// Sixteen items share a sector: cluster 35 is item 3 of the directory's sector 2. Null is passed
// on from Sector.
uint8_t* CSimDisk::Item(const CPartitionState& p, uint32_t cluster)
{
    uint8_t* s = Sector(p.start + p.dirOffset + cluster / 16);
    return s != nullptr ? s + (cluster % 16) * item::kSize : nullptr;
}

bool CSimDisk::WriteWrap(const CScenario& s, std::string* error)
{
    std::vector<uint8_t> sec(s.sectorSize, 0);
    // Area positions are kept in 512-byte sectors, but partition tables count in the disk's own
    // sectors. At 4096 bytes the scale is 8.
    uint64_t scale = static_cast<uint64_t>(s.sectorSize) / 512;
    uint64_t totalLba = m_imageBytes / s.sectorSize;
    uint64_t areaLba = m_areaStart / scale;
    uint64_t areaCount = m_areaSectors / scale;
    auto put = [&](uint64_t lba, const std::vector<uint8_t>& data) {
        return m_dev->WriteAt(lba * s.sectorSize, data.data(), data.size());
    };
    if (s.wrap == "bare") {
        std::memcpy(sec.data(), "YDT", 3);  // the format writes the full header
        return put(0, sec) || (*error = "cannot write the image", false);
    }
    sec[510] = 0x55;
    sec[511] = 0xAA;
    if (s.wrap == "mbr") {
        // Entry 0 (type 0) is the YDT area, entry 1 a Linux partition after it.
        Put32(sec.data(), 454, static_cast<uint32_t>(areaLba));
        Put32(sec.data(), 458, static_cast<uint32_t>(areaCount));
        sec[466] = 0x83;
        Put32(sec.data(), 470, static_cast<uint32_t>(areaLba + areaCount));
        Put32(sec.data(), 474, static_cast<uint32_t>(totalLba - areaLba - areaCount));
        return put(0, sec) || (*error = "cannot write the image", false);
    }
    // GPT: protective MBR, header at LBA 1, 128 entries from LBA 2.
    sec[450] = 0xEE;
    Put32(sec.data(), 454, 1);
    // The protective entry covers the disk from LBA 1; its length field has 32 bits, so larger
    // disks are capped.
    Put32(sec.data(), 458, static_cast<uint32_t>(std::min<uint64_t>(totalLba - 1, 0xFFFFFFFFu)));
    if (!put(0, sec)) {
        *error = "cannot write the image";
        return false;
    }
    std::vector<uint8_t> entries(128 * 128, 0);
    std::memcpy(entries.data(), kYdtPartType, 16);
    // Fixed bytes serve as the partition's unique id, which keeps the image the same from run to
    // run.
    for (int i = 0; i < 16; ++i)
        entries[16 + i] = static_cast<uint8_t>(0x40 + i);
    Put64(entries.data(), 32, areaLba);
    // GPT stores the last LBA inclusively, hence the minus one.
    Put64(entries.data(), 40, areaLba + areaCount - 1);
    std::memcpy(entries.data() + 128, kLinuxDataType, 16);
    for (int i = 0; i < 16; ++i)
        entries[128 + 16 + i] = static_cast<uint8_t>(0x60 + i);
    // Sectors taken by the 16384-byte entry array: 32 with 512-byte sectors, 4 with 4096. The
    // first usable LBA, 2 + entriesLba, is then 34 or 6.
    uint64_t entriesLba = (128 * 128 + s.sectorSize - 1) / s.sectorSize;
    Put64(entries.data(), 128 + 32, areaLba + areaCount);
    Put64(entries.data(), 128 + 40, totalLba - 2 - entriesLba);
    std::vector<uint8_t> hdr(s.sectorSize, 0);
    std::memcpy(hdr.data(), "EFI PART", 8);
    Put32(hdr.data(), 8, 0x00010000);
    Put32(hdr.data(), 12, 92);
    Put64(hdr.data(), 24, 1);
    Put64(hdr.data(), 32, totalLba - 1);
    Put64(hdr.data(), 40, 2 + entriesLba);
    Put64(hdr.data(), 48, totalLba - 2 - entriesLba);
    for (int i = 0; i < 16; ++i)
        hdr[56 + i] = static_cast<uint8_t>(0x20 + i);
    Put64(hdr.data(), 72, 2);
    Put32(hdr.data(), 80, 128);
    Put32(hdr.data(), 84, 128);
    Put32(hdr.data(), 88, Crc32(entries.data(), entries.size()));
    // Has to be the last field set: the sum covers the 92 header bytes, including the entries'
    // CRC, and is taken while its own field is still zero.
    Put32(hdr.data(), 16, Crc32(hdr.data(), 92));
    if (!put(1, hdr) || !m_dev->WriteAt(2 * static_cast<uint64_t>(s.sectorSize), entries.data(),
                                        entries.size())) {
        *error = "cannot write the image";
        return false;
    }
    return true;
}

bool CSimDisk::FormatThroughCore(const CScenario& s, std::string* error)
{
    // Besides opening the drive this checks the wrap: the drive layer must find one device whose
    // capacity is just the YDT area, not the whole image.
    if (ide_init_devices({m_dev}, true) != 1 || ide_capacity(0) != m_areaSectors) {
        ide_close_all();
        *error = "the drive layer does not find the YDT area of the new image";
        return false;
    }
    // The tables as the format request sets them.
    ydt_register_io_callbacks(nullptr);
    ydt_file_sys_init_new(0);
    int r = 0;
    if (s.partitions == 1) {
        r = ydt_format_disk(0);
    } else {
        // Rounded down to whole clusters, with the rest going to the second partition. A 1002 MiB
        // area has 2052096 sectors: half is 1026048, rounded to 1024000, which leaves 1028096.
        uint64_t half = m_areaSectors / 2 / kSpc * kSpc;
        ydt_part_entry two[2] = {{0, half}, {half, m_areaSectors - half}};
        r = ydt_write_partitions(0, two, 2);
        for (int p = 0; r == 0 && p < 2; ++p)
            r = ydt_format_driver(0, p, kSpc);
    }
    // The format's writes must reach the image before the drive is closed, since ReadLayout reads
    // through the device. A failed sync is reported as 4.
    if (r == 0 && sync_all() != 0)
        r = 4;
    ide_close_all();
    // The buffers and driver table are global to the disk code, so they are reset on success and
    // failure alike before another image is handled.
    ydt_buffer_init();
    ydt_driver_table_reset();
    if (r != 0) {
        *error = "the format failed with " + std::to_string(r);
        return false;
    }
    return true;
}

bool CSimDisk::ReadLayout(int count, std::string* error)
{
    const uint8_t* table = Sector(kTableSector);
    if (table == nullptr) {
        *error = "cannot read the partition table";
        return false;
    }
    m_parts.assign(static_cast<size_t>(count), CPartitionState{});
    for (int i = 0; i < count; ++i) {
        CPartitionState& p = m_parts[static_cast<size_t>(i)];
        p.start = Get64(table, kTableEntries + kTableEntrySize * i);
        p.sectors = Get64(table, kTableEntries + kTableEntrySize * i + 8);
        const uint8_t* b = Sector(p.start + kPdpSector);
        // Record computes positions with kSpc, so a partition formatted with another cluster size
        // is refused here.
        if (b == nullptr || Get32(b, pdp::kMagicAt) != kMagic ||
            Get32(b, pdp::kSecPerClus) != kSpc) {
            *error = "the formatted partition " + std::to_string(i) + " has no parameter block";
            return false;
        }
        p.dirOffset = Get32(b, pdp::kDirOffset);
        p.indexOffset = Get32(b, pdp::kIndexOffset);
        p.dataOffset = Get32(b, pdp::kDataOffset);
        p.extDirOffset = Get32(b, pdp::kExtDirOffset);
        p.totalClusters = Get32(b, pdp::kTotalClusters);
        p.revClus = Get32(b, pdp::kRevClus);
        p.udOffset = Get32(b, pdp::kUdOffset);
        p.udNext = Get32(b, pdp::kUdLastItem);
        p.collisionOffset = Get32(b, pdp::kCollisionOffset);
        // User-data items are numbered from 1; Record also wraps back to 1 and not to 0.
        if (p.udNext == 0 || Get32(b, pdp::kUdItemSize) != ud::kSize)
            p.udNext = 1;
    }
    return true;
}

bool CSimDisk::Create(const CScenario& s, const std::string& path, std::string* error)
{
    m_clean = s.clean;
    m_ring = s.ring;
    m_areaSectors = s.diskMiB * kMiB / 512;
    bool wrapped = s.wrap != "bare";
    m_areaStart = wrapped ? kWrapLead : 0;
    // A wrapped image has 1 MiB before and 1 MiB after the area, so a 100 MiB disk makes a 102 MiB
    // file. The tail leaves room for the second partition.
    m_imageBytes = (m_areaStart + m_areaSectors) * 512 + (wrapped ? kMiB : 0);
    m_dev = CImageDevice::Create(path, m_imageBytes, static_cast<uint32_t>(s.sectorSize), error);
    // The order matters: the format finds the area through the wrap, and ReadLayout needs the
    // formatted blocks.
    if (!m_dev || !WriteWrap(s, error) || !FormatThroughCore(s, error))
        return false;
    return ReadLayout(s.partitions, error);
}

uint32_t CSimDisk::UsableClusters(int partition) const
{
    const CPartitionState& p = m_parts.at(static_cast<size_t>(partition));
    // One cluster in 2097152 is held back at the end, which is nothing for a partition below 4
    // TiB. Record uses the same bound for its ring.
    uint32_t ringEnd = p.totalClusters - p.totalClusters / 2097152;
    return ringEnd > p.revClus ? ringEnd - p.revClus : 0;
}

bool CSimDisk::Record(int partition, std::vector<CRecordFile*> files, bool afterCollision,
                      int firstId, std::vector<CPlacedFile>* placed, std::string* error)
{
    CPartitionState& p = m_parts.at(static_cast<size_t>(partition));
    m_lastPartition = partition;
    // The clusters each file needs and the time its writer takes each one.
    struct Take {
        uint32_t stamp;
        size_t file;
        uint32_t k;
    };
    std::vector<Take> takes;
    for (size_t i = 0; i < files.size(); ++i) {
        // Rounded up; an empty file still takes one cluster, so that it has a directory item.
        uint64_t n = (files[i]->bytes.size() + kClusterBytes - 1) / kClusterBytes;
        for (uint64_t k = 0; k < std::max<uint64_t>(n, 1); ++k)
            takes.push_back({StampAt(*files[i], k * kClusterBytes), i, static_cast<uint32_t>(k)});
    }
    // Merges the files' clusters into the order in which they were taken, so channels recorded
    // together interleave on the disk. The stable sort keeps a file's clusters in sequence within
    // one second; stamps must not fall inside a file, because pf.clusters is filled in this order.
    std::stable_sort(takes.begin(), takes.end(),
                     [](const Take& a, const Take& b) { return a.stamp < b.stamp; });
    // The ring's usable end.
    uint32_t ringEnd = p.totalClusters - p.totalClusters / 2097152;
    uint32_t ringSize = ringEnd > p.revClus ? ringEnd - p.revClus : 0;
    uint32_t next = p.written ? p.current + 1 : p.revClus;
    uint64_t room = next <= ringEnd ? ringEnd - next : 0;
    // Tested before any partition state changes. A ring accepts at most one full turn per call;
    // without a ring the files must fit between the write head and the end, so the wrap below is
    // never reached.
    if (takes.size() > (m_ring ? ringSize : room)) {
        *error = "partition " + std::to_string(partition) + " is full: the scenario records more "
                 "than its " + std::to_string(ringSize) + " clusters of 2 MiB hold";
        return false;
    }
    placed->assign(files.size(), CPlacedFile{});
    // Notes the cluster at which the clock went back. The limit of 128 is what one 512-byte sector
    // holds at four bytes each, and Finish writes the list into such a sector.
    if (afterCollision && p.written && p.collisions.size() < 128)
        p.collisions.push_back(next);
    if (p.owner.size() != p.totalClusters)
        p.owner.assign(p.totalClusters, -1);
    for (const Take& t : takes) {
        CPlacedFile& pf = (*placed)[t.file];
        pf.partition = partition;
        if (t.k == 0) {
            uint32_t start = files[t.file]->start;
            // Consecutive files with the same start are numbered 0, 1, 2 and so on, as when three
            // channels begin together; the stored number stops at 255 to fit its byte.
            p.repeat = (p.lastStart == start && p.written) ? p.repeat + 1 : 0;
            p.lastStart = start;
            pf.repeatNo = std::min(p.repeat, 255);
        }
        if (next >= ringEnd) {
            // The write head reached the end of the ring: it wraps, and the
            // run written before becomes the older run ahead of it.
            p.cycleFlag = static_cast<uint8_t>(p.cycleFlag == 255 ? 1 : p.cycleFlag + 1);
            p.endCluster2 = p.current;
            p.endTime2 = p.endTime1;
            // One before the first usable cluster marks the new run as still empty, so the next
            // cluster taken sets firstWritten and startTime1 afresh.
            p.current = p.revClus - 1;
            p.startCluster2 = p.current + kInterval;
            next = p.revClus;
        }
        uint32_t c = next++;
        // The generation is that of the first cluster, even if the file continues past a wrap.
        if (t.k == 0)
            pf.generation = p.cycleFlag;
        // Losing a single cluster is enough for a file to count as overwritten.
        if (p.owner[c] >= 0)
            m_overwritten.insert(p.owner[c]);
        p.owner[c] = firstId + static_cast<int>(t.file);
        pf.clusters.push_back(c);
        if (!p.written || p.current < p.revClus) {
            p.firstWritten = c;
            p.startTime1 = Packed(t.stamp);
        }
        p.written = true;
        p.current = c;
        // The older run begins 256 clusters ahead of the write head and shrinks as the head
        // advances. With endCluster2 at 999, a head at 742 leaves a start of 998; at 743 the run
        // is given up and its fields are cleared.
        if (p.startCluster2 != 0) {
            if (p.current + kInterval < p.endCluster2) {
                p.startCluster2 = p.current + kInterval;
            } else {
                p.startCluster2 = p.endCluster2 = 0;
                p.endTime2 = 0;
            }
        }
    }
    // Data, directory items, index bytes and user data of each file.
    for (size_t i = 0; i < files.size(); ++i) {
        const CRecordFile& f = *files[i];
        CPlacedFile& pf = (*placed)[i];
        size_t n = pf.clusters.size();
        uint64_t size = f.bytes.size();
        uint64_t lastBytes = size - (n - 1) * kClusterBytes;
        pf.sectorsInLast = static_cast<uint32_t>((lastBytes + kSector - 1) / kSector);
        // For 5 MiB there are three clusters with 2048 sectors in the last: (2 x 4096 + 2048) / 2
        // = 5120 KB.
        pf.lengthKb = static_cast<uint32_t>(((n - 1) * kSpc + pf.sectorsInLast) / 2);
        uint8_t av = f.picture ? 0 : 1;
        pf.lastWrite = Packed(f.end);
        pf.endTime = Packed(ClosedAt(f));
        // Files with either of the two low kind bits set get a user-data item holding their card
        // number; the first directory item refers to it by index.
        if ((f.kind & 3) != 0) {
            pf.udIndex = p.udNext;
            pf.card = CardNumber(f);
            uint8_t* s = Sector(p.start + p.udOffset + pf.udIndex / 32);
            if (s == nullptr) {
                *error = "cannot read the user-data area";
                return false;
            }
            uint8_t* u = s + (pf.udIndex % 32) * ud::kSize;
            std::memset(u, 0, ud::kSize);
            for (int d = 0; d < 20; ++d) {
                uint8_t digit = static_cast<uint8_t>(pf.card[static_cast<size_t>(d)] - '0');
                // Two digits to a byte, the earlier one in the low half: "25" is stored as 0x52.
                // The OR relies on the item having been zeroed above.
                u[ud::kCard + d / 2] |= static_cast<uint8_t>(d % 2 == 0 ? digit : digit << 4);
            }
            u[ud::kColumn] = 0;
            u[ud::kGeneration] = pf.generation;
            Put32(u, ud::kFirstCluster, pf.clusters[0]);
            p.udNext = p.udNext + 1 >= YDT_UD_ITEM_COUNT ? 1 : p.udNext + 1;
        }
        for (size_t k = 0; k < n; ++k) {
            uint32_t c = pf.clusters[k];
            uint64_t from = k * kClusterBytes;
            uint64_t len = std::min<uint64_t>(kClusterBytes, size - from);
            std::vector<uint8_t> data(f.bytes.begin() + static_cast<ptrdiff_t>(from),
                                      f.bytes.begin() + static_cast<ptrdiff_t>(from + len));
            // Zero-fills up to the next sector end; the rest of the last cluster is not written.
            data.resize((len + kSector - 1) / kSector * kSector, 0);
            uint64_t at = (m_areaStart + p.start + p.dataOffset + uint64_t{c} * kSpc) * kSector;
            if (!m_dev->WriteAt(at, data.data(), data.size())) {
                *error = "cannot write the image";
                return false;
            }
            uint8_t* it = Item(p, c);
            uint8_t* ix = Sector(p.start + p.indexOffset + c / 512);
            if (it == nullptr || ix == nullptr) {
                *error = "cannot read the directory or the index";
                return false;
            }
            std::memset(it, 0, item::kSize);
            bool first = k == 0;
            bool last = k + 1 == n;
            it[item::kAlarm] = static_cast<uint8_t>(f.kind);
            it[item::kDirFlag] = first ? kDirFlagFirst : kDirFlagContinuation;
            // The first item holds the number of items that follow, the others their own position:
            // three clusters give 2, 1, 2.
            Put16(it, item::kItemNum, static_cast<uint16_t>(first ? n - 1 : k));
            // This field has two uses: the user-data index in a first item, the previous cluster
            // in a continuation.
            Put32(it, item::kUpCluster, first ? pf.udIndex : pf.clusters[k - 1]);
            Put32(it, item::kDownCluster, last ? 0 : pf.clusters[k + 1]);
            Put32(it, item::kStartTime, Packed(StampAt(f, from)));
            // A cluster ends when the next one is taken, the last when the
            // file is closed.
            Put32(it, item::kEndTime,
                  Packed(first || last ? ClosedAt(f) : StampAt(f, from + len)));
            // The first item repeats the count of the last cluster, so the file's length follows
            // from it and the item number; items in between carry 0.
            Put16(it, item::kSectorsUsed,
                  static_cast<uint16_t>(first || last ? pf.sectorsInLast : 0));
            Put32(it, item::kFirstCluster, pf.clusters[0]);
            it[item::kRepeatNo] = static_cast<uint8_t>(pf.repeatNo);
            it[item::kChannelAv] = static_cast<uint8_t>(f.channel << 2 | av);
            // One index byte per cluster, 512 to a sector, with the channel above the two low
            // bits.
            ix[c % 512] = static_cast<uint8_t>(f.channel << 2 | (first ? kIndexFirst : 0));
        }
    }
    // The newest time written; after the clock went back, the time it went back to.
    uint32_t latest = 0;
    for (const CRecordFile* f : files)
        latest = std::max(latest, ClosedAt(*f));
    // The end time normally moves only forward; after a collision the lower time is accepted as
    // well.
    if (!files.empty() && (afterCollision || Packed(latest) > p.endTime1))
        p.endTime1 = Packed(latest);
    return FlushSectors(error);
}

bool CSimDisk::Finish(std::vector<CPlacedFile*> lastFiles, std::string* error)
{
    // The partitions the recorder left behind were closed by a driver change.
    for (size_t i = 0; i + 1 < m_parts.size(); ++i)
        if (static_cast<int>(i) < m_lastPartition && m_parts[i].written)
            m_parts[i].cycleFlag = 1;
    CPartitionState& work = m_parts.at(static_cast<size_t>(m_lastPartition));
    uint32_t savedCurrent = work.current;
    if (!m_clean) {
        // Stopped while writing: the last chain of each file still open, its
        // first item as of the chain's previous cluster, the block as of its
        // last save.
        for (CPlacedFile* pf : lastFiles) {
            // Files in another partition are left closed.
            if (pf == nullptr || pf->partition != m_lastPartition || pf->clusters.empty())
                continue;
            pf->open = true;
            uint32_t lastC = pf->clusters.back();
            uint8_t* last = Item(work, lastC);
            uint8_t* first = Item(work, pf->clusters.front());
            if (last == nullptr || first == nullptr) {
                *error = "cannot read the directory";
                return false;
            }
            // Never closed: the items end at the last write; the mount
            // closes the chain with that time.
            Put32(last, item::kDownCluster, kDownOpen);
            Put32(last, item::kEndTime, pf->lastWrite);
            if (pf->clusters.size() == 1)
                Put32(first, item::kEndTime, pf->lastWrite);
            pf->endTime = pf->lastWrite;
            if (pf->clusters.size() > 1) {
                // Rolls the first item back to before the last cluster was added: with three
                // clusters it counts 1 follower and ends when the third was taken.
                Put16(first, item::kItemNum, static_cast<uint16_t>(pf->clusters.size() - 2));
                Put32(first, item::kEndTime, Get32(last, item::kStartTime));
                Put16(first, item::kSectorsUsed, 0);
                // The open cluster is not linked from the first item's count yet.
            }
        }
        // The block was last saved at a cluster number ending a 512 run, at
        // the first cluster written, or at a cluster where a clock collision
        // was recorded.
        savedCurrent = work.firstWritten;
        // Starting at cluster 3 with the head at 1300 and no collisions, the scan passes 511 and
        // 1023 and leaves 1023, so the saved position lags behind the data.
        for (uint32_t c = work.firstWritten; c <= work.current; ++c)
            if (c % 512 == 511 ||
                std::find(work.collisions.begin(), work.collisions.end(), c) != work.collisions.end())
                savedCurrent = c;
    }
    for (size_t i = 0; i < m_parts.size(); ++i) {
        CPartitionState& p = m_parts[i];
        bool isWork = static_cast<int>(i) == m_lastPartition;
        // The older run starts where the write head left it whole.
        if (p.startCluster2 != 0) {
            const uint8_t* it = Item(p, p.startCluster2);
            if (it == nullptr) {
                *error = "cannot read the directory";
                return false;
            }
            // Read from the directory because the run's start moved while recording. The items
            // ahead of the write head still describe the older files.
            p.startTime2 = Get32(it, item::kStartTime);
        }
        if (p.endCluster2 != 0) {
            const uint8_t* it = Item(p, p.endCluster2);
            if (it == nullptr) {
                *error = "cannot read the directory";
                return false;
            }
            // Replaces the provisional time set at the wrap with the one stored in the run's last
            // item.
            p.endTime2 = Get32(it, item::kEndTime);
        }
        // Collision sector and its copy.
        for (uint32_t copy : {0u, kCopyDistance}) {
            uint8_t* cs = Sector(p.start + p.collisionOffset + copy);
            if (cs == nullptr) {
                *error = "cannot read the collision sector";
                return false;
            }
            std::memset(cs, 0, kSector);
            for (size_t k = 0; k < p.collisions.size(); ++k)
                Put32(cs, static_cast<uint32_t>(k * 4), p.collisions[k]);
        }
        for (uint32_t copy : {0u, kCopyDistance}) {
            uint8_t* b = Sector(p.start + kPdpSector + copy);
            if (b == nullptr) {
                *error = "cannot read a parameter block";
                return false;
            }
            // Only the partition in use when recording stopped gets the lagging position and, if
            // not clean, a zero status; the others are written as closed.
            uint32_t current = isWork ? savedCurrent : p.current;
            b[pdp::kCycleFlag] = p.cycleFlag;
            Put32(b, pdp::kStatus, isWork && !m_clean ? 0 : kStatusClean);
            Put32(b, pdp::kStartTime1, p.startTime1);
            Put32(b, pdp::kEndTime1, p.endTime1);
            Put32(b, pdp::kCurrentCluster, current);
            Put32(b, pdp::kCurrentClusterCopies, current);
            Put32(b, pdp::kCurrentClusterCopies + 4, current);
            Put32(b, pdp::kType, 0);
            Put32(b, pdp::kStartCluster2, p.startCluster2);
            Put32(b, pdp::kEndCluster2, p.endCluster2);
            Put32(b, pdp::kStartTime2, p.startTime2);
            Put32(b, pdp::kEndTime2, p.endTime2);
            Put32(b, pdp::kUdLastItem, p.udNext);
            Put32(b, pdp::kCollisionCount, static_cast<uint32_t>(p.collisions.size()));
            Put32(b, pdp::kCollisionIndex, static_cast<uint32_t>(p.collisions.size()));
        }
    }
    if (!FlushSectors(error))
        return false;
    // Cached sectors go to the device first, then the device is flushed and released. After that
    // the object can take no more files until Create is called again.
    if (m_dev->Flush() != 0) {
        *error = "cannot flush the image";
        return false;
    }
    m_dev.reset();
    return true;
}
