// A small card whose index copies and chunk records come from the input,
// loaded as a card (both copies, sort, end repair, recovery) and as a ".sd"
// backup: the lists stay sorted, inside the index and inside the image.
// The card and the backup are made once, in memory where /dev/shm is;
// each run writes only the records the input gives and clears those of
// the run before.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CardIndex.h"

namespace {

constexpr uint32_t kId = 10000;
constexpr uint32_t kBlocks = 6;
constexpr uint64_t kImageSize = kCardData + kBlocks * kCardBlockSize;
std::string g_folder;
std::string g_card, g_backup;
int g_cardFd = -1, g_backupFd = -1;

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

// Records the last run wrote into the card, cleared before the next
// (cheaper than truncating the sparse image), and those of the backup.
std::vector<uint64_t> g_written, g_backupWritten;

void Put(int fd, uint64_t at, const void* rec)
{
    if (pwrite(fd, rec, 512, static_cast<off_t>(at)) != 512)
        std::abort();
    g_written.push_back(at);
}

void Clear(int fd, std::vector<uint64_t>& written)
{
    static const uint8_t zero[512] = {};
    for (uint64_t at : written)
        if (pwrite(fd, zero, 512, static_cast<off_t>(at)) != 512)
            std::abort();
    written.clear();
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
    static bool ready = [] {
        std::string name = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/fuzz_card_index_XXXXXX");
        if (mkdtemp(name.data()) == nullptr)
            std::abort();
        g_folder = name;
        g_card = g_folder + "/card.img";
        g_backup = g_folder + "/backup.sd";
        std::atexit(Remove);
        g_cardFd = open(g_card.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        g_backupFd = open(g_backup.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (g_cardFd < 0 || g_backupFd < 0 || ftruncate(g_cardFd, static_cast<off_t>(kImageSize)) != 0)
            std::abort();
        setenv("QUORBIN_DRIVES", g_card.c_str(), 1);
        return true;
    }();
    (void)ready;
    const int fd = g_cardFd;
    Clear(fd, g_written);

    CardDiskInfoRecord info{};
    info.magic = kDiskInfoMagic;
    info.blockCount = kBlocks;
    info.formatId = kId;
    SwapDiskInfoRecord(&info);
    SealRecord(&info);
    Put(fd, kCardDiskInfo1, &info);
    Put(fd, kCardDiskInfo2, &info);

    static const uint8_t blockMagic[4] = {0xFE, 0xFE, 0xFE, 0xFE};
    static const uint8_t chunkMagic[4] = {0x00, 0x00, 0x01, 0xA5};
    Input in{data, size};
    uint8_t rec[512];
    for (uint64_t base : {kCardIndex1, kCardIndex2})
        for (uint32_t n = 0; n < kBlocks && in.Next(rec, blockMagic); ++n)
            Put(fd, base + n * 512ull, rec);
    // Chunk records from the front of each data block.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> chunks;  // data-area offset, record
    for (uint32_t k = 0; in.Next(rec, chunkMagic); ++k) {
        const uint64_t at = (k % kBlocks) * kCardBlockSize + (k / kBlocks) * kCardChunkSize + kCardChunkRecordOffset;
        Put(fd, kCardData + at, rec);
        chunks.emplace_back(at, std::vector<uint8_t>(rec, rec + 512));
    }

    CStoDrive drive;
    if (!drive.OpenDrive(0, false))
        std::abort();
    // one index for every run, as the program keeps it from load to load
    static CCardIndex index;
    Check(index.LoadCard(drive));
    CheckList(index, kBlocks, kCardData, kImageSize);
    Check(!index.DataEnd().cut);  // the image holds every block's data

    // The same index copy and chunk records as a backup, cut at a place
    // the input's first bytes give.
    const uint64_t cut = kSdData + (size < 2 ? 0 : (data[0] | data[1] << 8) * 1031ull % (kBlocks * kCardBlockSize));
    const int sd = g_backupFd;
    Clear(sd, g_backupWritten);
    if (ftruncate(sd, static_cast<off_t>(cut)) != 0)
        std::abort();
    for (const auto& c : chunks)
        if (kSdData + c.first + 512 <= cut) {
            if (pwrite(sd, c.second.data(), 512, static_cast<off_t>(kSdData + c.first)) != 512)
                std::abort();
            g_backupWritten.push_back(kSdData + c.first);
        }
    std::string front(kBlocks * 512, '\0');
    if (!drive.Read(kCardIndex1, front.data(), front.size()) ||
        pwrite(sd, front.data(), front.size(), 0) != static_cast<ssize_t>(front.size()))
        std::abort();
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
