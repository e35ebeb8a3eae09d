// A small card whose index copies and chunk records come from the input,
// loaded as a card (both copies, sort, end repair, recovery) and as a ".sd"
// backup: the lists stay sorted, inside the index and inside the image.
// The card and the backup are made once, in memory where /dev/shm is;
// each run writes only the records the input gives (into the card through
// a mapping, no call into the kernel) and clears those of the run before.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CardIndex.h"

namespace {

constexpr uint32_t kId = 10000;
constexpr uint32_t kBlocks = 6;
constexpr uint64_t kImageSize = kCardData + kBlocks * kCardBlockSize;
std::string g_folder;
std::string g_card, g_backup;

void Remove()
{
    unlink(g_card.c_str());
    unlink(g_backup.c_str());
    rmdir(g_folder.c_str());
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Reads 512 bytes of input (zeros past its end) and repairs what its last
// byte asks for: 1 magic, 2 format id, 4 a non-zero word at 4, 8 checksum.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool Next(uint8_t* rec, const uint8_t magic[4])
    {
        if (pos >= size)
            return false;
        std::memset(rec, 0, 512);
        size_t n = size - pos < 512 ? size - pos : 512;
        std::memcpy(rec, data + pos, n);
        pos += n;
        uint8_t mode = rec[511];
        if (mode & 1)
            std::memcpy(rec, magic, 4);
        if (mode & 2) {
            const uint8_t id[4] = {0x00, 0x00, 0x27, 0x10};
            std::memcpy(rec + 504, id, 4);
        }
        if (mode & 4)
            rec[7] |= 1;
        if (mode & 8)
            SealRecord(rec);
        return true;
    }
};

// The card image, mapped whole: a run writes its records into the map and
// clears those of the run before (no call into the kernel, and the loads
// read the same pages).
struct CardImage {
    uint8_t* map = nullptr;
    std::vector<uint64_t> written;  // places this run wrote

    void Open(const std::string& path, uint64_t size)
    {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
            std::abort();
        void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED)
            std::abort();
        close(fd);
        map = static_cast<uint8_t*>(m);
    }
    void Put(uint64_t at, const void* rec)
    {
        std::memcpy(map + at, rec, 512);
        written.push_back(at);
    }
    void Clear()
    {
        for (uint64_t at : written)
            std::memset(map + at, 0, 512);
        written.clear();
    }
};

CardImage g_cardImage;
// The backup is cut at a new place each run, which a mapping would make
// costly (every cut flushes the mapping on every core): it is written.
int g_backupFd = -1;

void Write(int fd, uint64_t at, const void* data, size_t n)
{
    if (pwrite(fd, data, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
        std::abort();
}

// Where in the data area the k-th chunk record of the input goes: at the
// front of each block in turn.
uint64_t ChunkAt(uint32_t k)
{
    return (k % kBlocks) * kCardBlockSize + (k / kBlocks) * kCardChunkSize + kCardChunkRecordOffset;
}

void CheckList(const CCardIndex& index, uint32_t slots, uint64_t dataBase, uint64_t end)
{
    uint32_t last = 0;
    for (const CardBlock& b : index.Blocks()) {
        Check(b.rec.sequence >= last && b.rec.sequence != 0);
        last = b.rec.sequence;
        Check(b.slot < slots && b.rec.eventCount <= 16);
        Check(b.dataPos == dataBase + b.slot * kCardBlockSize && b.dataPos < end + kCardBlockSize);
    }
}

}  // namespace

// Each load allocates its read buffers anew; under ASan's 256 MiB quarantine
// they landed on memory never touched before, and the page faults were a
// large part of a run. 4 MiB still keeps what a run frees poisoned for that
// run and many after it.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=4";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // the card stays open from run to run, as the program keeps its drive
    static CStoDrive drive;
    static bool ready = [] {
        std::string name = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/fuzz_card_index_XXXXXX");
        if (mkdtemp(name.data()) == nullptr)
            std::abort();
        g_folder = name;
        g_card = g_folder + "/card.img";
        g_backup = g_folder + "/backup.sd";
        std::atexit(Remove);
        g_cardImage.Open(g_card, kImageSize);
        g_backupFd = open(g_backup.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (g_backupFd < 0)
            std::abort();
        setenv("QUORBIN_DRIVES", g_card.c_str(), 1);
        return drive.OpenDrive(0, false);
    }();
    if (!ready)
        std::abort();
    CardImage& card = g_cardImage;
    card.Clear();

    CardDiskInfoRecord info{};
    info.magic = kDiskInfoMagic;
    info.blockCount = kBlocks;
    info.formatId = kId;
    SwapDiskInfoRecord(&info);
    SealRecord(&info);
    card.Put(kCardDiskInfo1, &info);
    card.Put(kCardDiskInfo2, &info);

    static const uint8_t blockMagic[4] = {0xFE, 0xFE, 0xFE, 0xFE};
    static const uint8_t chunkMagic[4] = {0x00, 0x00, 0x01, 0xA5};
    Input in{data, size};
    uint8_t rec[512];
    for (uint64_t base : {kCardIndex1, kCardIndex2})
        for (uint32_t n = 0; n < kBlocks && in.Next(rec, blockMagic); ++n)
            card.Put(base + n * 512ull, rec);
    // Chunk records from the front of each data block.
    uint32_t chunks = 0;
    for (; in.Next(rec, chunkMagic); ++chunks)
        card.Put(kCardData + ChunkAt(chunks), rec);

    // one index for every run, as the program keeps it from load to load
    static CCardIndex index;
    Check(index.LoadCard(drive));
    CheckList(index, kBlocks, kCardData, kImageSize);
    Check(!index.DataEnd().cut);  // the image holds every block's data

    // The same index copy and chunk records as a backup, cut at a place
    // the input's first bytes give.
    const uint64_t cut = kSdData + (size < 2 ? 0 : (data[0] | data[1] << 8) * 1031ull % (kBlocks * kCardBlockSize));
    // the data area cleared by cutting it off, then grown to the cut
    const int sd = g_backupFd;
    if (ftruncate(sd, static_cast<off_t>(kSdData)) != 0 || ftruncate(sd, static_cast<off_t>(cut)) != 0)
        std::abort();
    for (uint32_t k = 0; k < chunks; ++k)
        if (kSdData + ChunkAt(k) + 512 <= cut)
            Write(sd, kSdData + ChunkAt(k), card.map + kCardData + ChunkAt(k), 512);
    Write(sd, 0, card.map + kCardIndex1, kBlocks * 512);
    CStoDrive file;
    if (!file.OpenFile(g_backup, false))
        std::abort();
    Check(index.LoadBackup(file));
    CheckList(index, kSdSlots, kSdData, kSdData + kSdSlots * kCardBlockSize);
    const CardDataEnd& end = index.DataEnd();
    Check(!end.cut || end.offset == cut);
    Check(!end.hasTime || end.cut);
    return 0;
}
