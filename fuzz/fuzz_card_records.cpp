// One 512-byte card record of arbitrary bytes through every check and
// conversion: validity answers agree with the record's own fields, and the
// bounded readers stay inside their fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CardGprmc.h"
#include "CardRecords.h"

namespace {
void Check(bool ok)
{
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t raw[512] = {};
    std::memcpy(raw, data, size < 512 ? size : 512);
    // The last byte chooses repairs that let the checks pass.
    uint8_t mode = raw[511];
    if (mode & 1)
        SealRecord(raw);

    CardBlockRecord b;
    std::memcpy(&b, raw, 512);
    SwapBlockRecord(&b);
    bool block = IsBlockRecord(raw, b.formatId);
    Check(block == (b.magic == kBlockMagic && b.sequence != 0 && ChecksumRight(raw)));
    Check(!block || IsBackupBlockRecord(raw));

    CardChunkRecord c;
    std::memcpy(&c, raw, 512);
    SwapChunkRecord(&c);
    bool chunk = IsFrameHeader(raw, c.formatId);
    Check(!(chunk && block));
    int channel = ChunkChannel(c);
    Check(channel >= -1 && channel < 4);
    Check(ChunkSampleCount(c) <= 50);
    int size_index = PictureSizeIndex(c.pictureMode);
    Check(size_index >= -1 && size_index <= 9);
    std::string nmea = ChunkNmea(c);
    Check(nmea.size() <= sizeof c.nmea);
    double lat = 0, lon = 0;
    if (ParseGprmc(nmea, &lat, &lon, nullptr, nullptr))
        Check(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180);

    CardSettingsRecord s;
    std::memcpy(&s, raw, 512);
    SwapSettingsRecord(&s);
    Check(SettingsCarInfo(s).size() <= kCarInfoChars);
    Check(CardText(s.password1, sizeof s.password1).size() <= 16);
    SwapSettingsRecord(&s);
    Check(std::memcmp(&s, raw, 512) == 0);

    CardDiskInfoRecord d;
    std::memcpy(&d, raw, 512);
    SwapDiskInfoRecord(&d);
    SwapDiskInfoRecord(&d);
    Check(std::memcmp(&d, raw, 512) == 0);
    return 0;
}
