/*
 * Creates a temporary folder with a card file in it, writes records at given positions and removes
 * the folder again when the object goes. The record writers take host-order copies, swap and seal
 * them, and pass the bytes to WriteBytes, so the caller's record stays as it was. Files are opened
 * and closed for each access, so no descriptor is held between calls. The free functions at the
 * end build records with matching counters and times.
 */
#include "Tavrin2/engine/CardTestImage.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "CardTime.h"

namespace {

int OpenOrThrow(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    return fd;
}

}  // namespace

// The block count is widened to 64 bits before the multiplication so that large images do not
// overflow.
CardTestImage::CardTestImage(uint32_t blocks)
    : CardTestImage("card.img", kCardData + static_cast<uint64_t>(blocks) * kCardBlockSize)
{
}

CardTestImage::CardTestImage(const std::string& name, uint64_t size)
{
    // This must be a writable array, as mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tavrin2_card_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_folder = tmpl;
    m_path = m_folder + "/" + name;
    int fd = OpenOrThrow(m_path, O_RDWR | O_CREAT | O_TRUNC);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        throw std::runtime_error("ftruncate failed");
    }
    ::close(fd);
    // Comes last, so the file already exists at its full size when the drive is announced.
    m_drives.emplace(m_path);
}

CardTestImage::~CardTestImage()
{
    // The drive setting is withdrawn before the file disappears. The error_code form of remove_all
    // reports failure without throwing, which matters in a destructor.
    m_drives.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

void CardTestImage::WriteBytes(uint64_t at, const void* data, size_t n)
{
    int fd = OpenOrThrow(m_path, O_WRONLY);
    ssize_t put = pwrite(fd, data, n, static_cast<off_t>(at));
    ::close(fd);
    // A failed pwrite returns -1, which differs from n as well, so this covers errors and partial
    // writes alike.
    if (put != static_cast<ssize_t>(n))
        throw std::runtime_error("short write");
}

std::string CardTestImage::ReadBytes(uint64_t at, size_t n) const
{
    std::string out(n, '\0');
    int fd = OpenOrThrow(m_path, O_RDONLY);
    ssize_t got = pread(fd, out.data(), n, static_cast<off_t>(at));
    ::close(fd);
    // Reading past the end of the file gives a shorter string, and a read error an empty one.
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

void CardTestImage::WriteDiskInfo(uint64_t at, uint32_t formatId, uint16_t blockCount)
{
    CardDiskInfoRecord r{};
    r.magic = kDiskInfoMagic;
    r.unit = 0x10000000;
    r.one1 = 1;
    r.one2 = 1;
    r.blockCount = blockCount;
    r.formatted = TestTime(0);
    r.formatId = formatId;
    SwapDiskInfoRecord(&r);
    SealRecord(&r);
    WriteBytes(at, &r, sizeof r);
}

void CardTestImage::WriteBlock(uint64_t at, CardBlockRecord r)
{
    SwapBlockRecord(&r);
    SealRecord(&r);
    WriteBytes(at, &r, sizeof r);
}

void CardTestImage::WriteSettings(CardSettingsRecord r)
{
    SwapSettingsRecord(&r);
    // Set as bytes after the swap, so their order on the card is fixed.
    const uint8_t mark[4] = {0x55, 0xAA, 0xCD, 0xAB};
    std::memcpy(&r.mark, mark, 4);
    // The inner checksum goes in before the seal, because the outer checksum covers it too.
    r.subChecksum = XorChecksum(&r.mark, 100);
    SealRecord(&r);
    WriteBytes(kCardSettings, &r, sizeof r);
}

void CardTestImage::WriteChunk(uint64_t dataPos, uint32_t k, CardChunkRecord r)
{
    SwapChunkRecord(&r);
    SealRecord(&r);
    // Chunk k starts k chunk sizes into the data block, and its record lies at a fixed offset
    // inside the chunk.
    WriteBytes(dataPos + static_cast<uint64_t>(k) * kCardChunkSize + kCardChunkRecordOffset, &r, sizeof r);
}

void CardTestImage::Format(uint32_t formatId, uint16_t blockCount)
{
    m_formatId = formatId;
    WriteDiskInfo(kCardDiskInfo1, formatId, blockCount);
    WriteDiskInfo(kCardDiskInfo2, formatId, blockCount);
}

// Counters double as seconds in these helpers: TestTime(5100) is 01:25:00 on that day.
CardTime TestTime(uint32_t seconds)
{
    CardTime ct{};
    // 2026-05-01 00:00:00 as a UTC count.
    TimeToCardTime(1777593600 + static_cast<int64_t>(seconds), &ct);
    return ct;
}

CardBlockRecord TestBlock(uint32_t sequence, uint32_t start, uint32_t end, uint32_t formatId, uint8_t state)
{
    CardBlockRecord r{};
    // Initialising comes first because it resets fields such as state that are set below.
    InitBlockRecord(&r, sequence, 0, 0, formatId);
    r.startCounter = start;
    r.startTime = TestTime(start);
    r.endCounter = end;
    // An end counter of 0 stands for a block without an end, so its end time stays zero.
    if (end != 0)
        r.endTime = TestTime(end);
    r.state = state;
    return r;
}

CardChunkRecord TestChunk(uint32_t counter, uint32_t formatId)
{
    CardChunkRecord r{};
    const uint8_t magic[4] = {0x00, 0x00, 0x01, 0xA5};
    std::memcpy(r.magic, magic, 4);
    r.counter = counter;
    r.time = TestTime(counter);
    r.fps = 25;
    r.formatId = formatId;
    return r;
}
