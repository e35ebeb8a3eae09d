/*
 * Converts the recorder's sound, sensor, camera and clock settings to file bytes and back. Write
 * functions encode in memory and then replace the file; Read functions load a bounded number of
 * bytes and pass them to the matching Decode function. The binary settings are accepted only at
 * their exact size with the right magic and checksum, while the camera file is parsed as text. A
 * file that cannot be opened and content that is refused both end in the same default, so callers
 * cannot tell the two apart.
 */
#include "CarSetFiles.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Levels 0 and 3 share 306, so the threshold alone cannot tell them apart; byte 10 of the sensor
// file does.
const uint16_t kThresholds[kSensorLevels] = {306, 408, 357, 306, 257, 230};
constexpr size_t kCameraReadLimit = 512;

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// XOR of the words before the last one.
uint32_t WordsXor(const uint8_t* data, size_t size)
{
    uint32_t x = 0;
    // Written as i + 4 < size because size - 4 would wrap round for a size below 4. With 12 bytes
    // the words at 0 and 4 are taken and the one at 8 is left out.
    for (size_t i = 0; i + 4 < size; i += 4)
        x ^= Get32(data + i);
    return x;
}

// Call this last, on at least 4 bytes: a byte changed afterwards makes Whole refuse the file.
void Seal(std::vector<uint8_t>& b)
{
    Put32(b.data() + b.size() - 4, WordsXor(b.data(), b.size()));
}

// The size is compared before a word is read, so short input is refused without reading past its
// end.
bool Whole(const uint8_t* data, size_t size, size_t want, uint32_t magic)
{
    return data != nullptr && size == want && Get32(data) == magic &&
           Get32(data + size - 4) == WordsXor(data, size);
}

bool WriteBytes(const std::string& path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed after a short write too; its result counts
    // because buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && written;
}

// At most limit bytes of the file; false when it cannot be opened.
bool ReadBytes(const std::string& path, size_t limit, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->resize(limit);
    in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(limit));
    // Reading a file shorter than limit sets the stream's fail state, but gcount still gives the
    // bytes obtained.
    out->resize(static_cast<size_t>(in.gcount()));
    return true;
}

}  // namespace

uint16_t SensorThreshold(int level)
{
    return level >= 0 && level < kSensorLevels ? kThresholds[level] : kThresholds[kDefaultSensorLevel];
}

std::vector<uint8_t> EncodeAudioConfig(int on)
{
    std::vector<uint8_t> b(kAudioConfigSize, 0);
    Put32(b.data(), kAudioConfigMagic);
    b[4] = on != 0 ? 1 : 0;
    Seal(b);
    return b;
}

std::vector<uint8_t> EncodeSensorConfig(int level)
{
    std::vector<uint8_t> b(kSensorConfigSize, 0);
    Put32(b.data(), kSensorConfigMagic);
    const uint16_t t = SensorThreshold(level);
    // The threshold is stored three times, low byte first: level 1 gives 408, bytes 0x98 0x01 at
    // 4, 6 and 8. DecodeSensorConfig uses the first.
    for (int i = 0; i < 3; ++i) {
        b[4 + 2 * i] = static_cast<uint8_t>(t);
        b[5 + 2 * i] = static_cast<uint8_t>(t >> 8);
    }
    b[10] = level != 0 ? 1 : 0;
    Seal(b);
    return b;
}

std::string EncodeCameraConfig(int level)
{
    char text[64];
    // Level 2 is written as 0x21; DecodeCameraConfig drops the last digit again.
    std::snprintf(text, sizeof text, "carcam01\nw 0x14 0x%d1\n", level);
    return text;
}

std::vector<uint8_t> EncodeCarTime(const std::tm& t)
{
    std::vector<uint8_t> b(kCarTimeSize, 0);
    std::memcpy(b.data(), "REZEDARAZO", 10);
    // Fields go in as struct tm holds them, with years since 1900 and months from 0: June 2024 is
    // stored as 124 and 5.
    b[10] = static_cast<uint8_t>(t.tm_year);
    b[11] = static_cast<uint8_t>(t.tm_mon);
    b[12] = static_cast<uint8_t>(t.tm_mday);
    b[13] = static_cast<uint8_t>(t.tm_hour);
    b[14] = static_cast<uint8_t>(t.tm_min);
    b[15] = static_cast<uint8_t>(t.tm_sec);
    Seal(b);
    return b;
}

int DecodeAudioConfig(const uint8_t* data, size_t size)
{
    if (!Whole(data, size, kAudioConfigSize, kAudioConfigMagic))
        return 1;
    return data[4] != 0 ? 1 : 0;
}

int DecodeSensorConfig(const uint8_t* data, size_t size)
{
    if (!Whole(data, size, kSensorConfigSize, kSensorConfigMagic))
        return kDefaultSensorLevel;
    if (data[10] == 0)
        return 0;
    const uint16_t t = Get16(data + 4);
    // Starts at 1 so that 306 means level 3; level 0 was settled by byte 10 above.
    for (int level = 1; level < kSensorLevels; ++level)
        if (kThresholds[level] == t)
            return level;
    return kDefaultSensorLevel;
}

int DecodeCameraConfig(const uint8_t* data, size_t size)
{
    // "carcam01\nw 0x14 0x%d" as a scanf would take it: white space in the
    // pattern matches any run of white space, the number may follow spaces.
    static const char kHead[] = "carcam01\nw 0x14 0x";
    if (data == nullptr)
        return kDefaultCameraLevel;
    auto space = [](uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t i = 0;
    for (const char* p = kHead; *p != 0; ++p) {
        if (space(static_cast<uint8_t>(*p))) {
            while (i < size && space(data[i]))
                ++i;
        } else if (i < size && data[i] == static_cast<uint8_t>(*p)) {
            ++i;
        } else {
            return kDefaultCameraLevel;
        }
    }
    while (i < size && space(data[i]))
        ++i;
    // The written number is the level followed by the digit 1; a number that
    // names no level keeps the default.
    long n = 0;
    size_t digits = 0;
    while (i < size && data[i] >= '0' && data[i] <= '9') {
        // Refusing a seventh digit keeps n from overflowing.
        if (++digits > 6)
            return kDefaultCameraLevel;
        n = n * 10 + (data[i] - '0');
        ++i;
    }
    if (digits == 0)
        return kDefaultCameraLevel;
    // 21 gives level 2; 51 gives 5, which is out of range and becomes the default.
    const long level = n / 10;
    return level < kCameraLevels ? static_cast<int>(level) : kDefaultCameraLevel;
}

bool WriteAudioConfig(const std::string& path, int on)
{
    const auto b = EncodeAudioConfig(on);
    return WriteBytes(path, b.data(), b.size());
}

bool WriteSensorConfig(const std::string& path, int level)
{
    const auto b = EncodeSensorConfig(level);
    return WriteBytes(path, b.data(), b.size());
}

bool WriteCameraConfig(const std::string& path, int level)
{
    const std::string s = EncodeCameraConfig(level);
    return WriteBytes(path, s.data(), s.size());
}

bool WriteCarTime(const std::string& path, const std::tm& t)
{
    const auto b = EncodeCarTime(t);
    return WriteBytes(path, b.data(), b.size());
}

int ReadAudioConfig(const std::string& path)
{
    std::vector<uint8_t> b;
    // One byte past the size shows a longer file.
    if (!ReadBytes(path, kAudioConfigSize + 1, &b))
        return 1;
    return DecodeAudioConfig(b.data(), b.size());
}

int ReadSensorConfig(const std::string& path)
{
    std::vector<uint8_t> b;
    if (!ReadBytes(path, kSensorConfigSize + 1, &b))
        return kDefaultSensorLevel;
    return DecodeSensorConfig(b.data(), b.size());
}

int ReadCameraConfig(const std::string& path)
{
    std::vector<uint8_t> b;
    if (!ReadBytes(path, kCameraReadLimit, &b))
        return kDefaultCameraLevel;
    return DecodeCameraConfig(b.data(), b.size());
}
