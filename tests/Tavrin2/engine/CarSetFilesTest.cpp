// The car_set files: their bytes, the readers' answers on damaged or odd
// files, and the writers' failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CarSetFiles.h"

namespace {

// Pins the exact bytes of the audio, sensor, camera and car time files, then feeds damaged or
// foreign bytes to the three decoders, and last runs the writers and readers on real files. The
// binary formats end in a checksum, the XOR of the little-endian 32-bit words before it, so a test
// that alters a field must recompute it to get past that check. A reader reports no error: it
// answers with a fixed default, 1 for audio, 3 for the sensor and 2 for the camera. Writers return
// false on failure.
std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> b;
    for (int v : list)
        b.push_back(static_cast<uint8_t>(v));
    return b;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder that is removed with its contents when the test ends, also when an assertion
// leaves it early. If the folder cannot be made, path is empty, and the user of the class must
// check that before writing.
class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/carset-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

TEST(CarSetFiles, BytesAsTheRecorderReadsThem)
{
    // Audio on: magic AA 33 55 11, flag, checksum = magic ^ 1.
    EXPECT_EQ(EncodeAudioConfig(1), Bytes({0xAA, 0x33, 0x55, 0x11, 1, 0, 0, 0, 0xAB, 0x33, 0x55, 0x11}));
    // Any value other than 0 has to be stored as 1, so the flag is not a copy of the argument.
    EXPECT_EQ(EncodeAudioConfig(7)[4], 1);
    // Sensor "High": threshold 257 three times, enabled.
    const auto s = EncodeSensorConfig(4);
    ASSERT_EQ(s.size(), 20u);
    // 257 is 0x0101, so both bytes of each threshold are 01 and this level cannot show their
    // order. The byte at offset 10 is the enabled flag, which level 0 clears.
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 16),
              Bytes({0xD9, 0x55, 0xAA, 0xD8, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(EncodeSensorConfig(0)[10], 0);
    // The level is the first hex digit of the last number: 0x21 for level 2 here, and 0x31 is read
    // back as level 3 further down.
    EXPECT_EQ(EncodeCameraConfig(2), "carcam01\nw 0x14 0x21\n");

    std::tm t{};
    // The fields follow std::tm, with years since 1900 and months from 0, so this is December
    // 2026. The file holds the same raw values, 126 and 11, with nothing added.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 8;
    t.tm_min = 30;
    t.tm_sec = 5;
    const auto c = EncodeCarTime(t);
    ASSERT_EQ(c.size(), 20u);
    EXPECT_EQ(std::string(c.begin(), c.begin() + 10), "REZEDARAZO");
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 10, c.begin() + 16), Bytes({126, 11, 13, 8, 30, 5}));
    // The first 16 bytes, name included, are folded as four words; the result must equal the word
    // in the last four bytes.
    uint32_t x = 0;
    for (int i = 0; i < 16; i += 4)
        x ^= uint32_t(c[i]) | uint32_t(c[i + 1]) << 8 | uint32_t(c[i + 2]) << 16 | uint32_t(c[i + 3]) << 24;
    EXPECT_EQ(uint32_t(c[16]) | uint32_t(c[17]) << 8 | uint32_t(c[18]) << 16 | uint32_t(c[19]) << 24, x);
}

TEST(CarSetFiles, ReadersGiveTheirDefaultsOnDamagedFiles)
{
    auto audioOff = EncodeAudioConfig(0);
    auto badSum = audioOff;
    badSum[11] ^= 1;
    // One extra byte after a valid record must be enough to refuse it, so the length has to match
    // exactly.
    auto longer = audioOff;
    longer.push_back(0);
    auto sensorLow = EncodeSensorConfig(2);
    auto unknown = EncodeSensorConfig(1);
    unknown[4] = 0;  // threshold 0x0100 matches no level
    {
        // Reseal after the change.
        uint32_t x = 0;
        // With a stale checksum the file could be refused for that alone, and the case would not
        // show that an unknown threshold is refused too.
        for (int i = 0; i < 16; i += 4)
            x ^= uint32_t(unknown[i]) | uint32_t(unknown[i + 1]) << 8 | uint32_t(unknown[i + 2]) << 16 |
                 uint32_t(unknown[i + 3]) << 24;
        for (int i = 0; i < 4; ++i)
            unknown[16 + i] = uint8_t(x >> (8 * i));
    }
    auto sensorMagic = EncodeSensorConfig(4);
    sensorMagic[0] ^= 0xFF;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int audio, sensor, camera;
    };
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // The numbers are the expected audio, sensor and camera answers. A file valid for one decoder
    // is foreign to the other two, so those give their defaults: "audio off" expects 0, then 3 and
    // 2.
    const Case cases[] = {
        {"empty", {}, 1, 3, 2},
        {"audio off", audioOff, 0, 3, 2},
        {"audio checksum wrong", badSum, 1, 3, 2},
        {"audio one byte long", longer, 1, 3, 2},
        {"sensor low", sensorLow, 1, 2, 2},
        {"sensor off", EncodeSensorConfig(0), 1, 0, 2},
        {"sensor threshold of no level", unknown, 1, 3, 2},
        {"sensor magic wrong", sensorMagic, 1, 3, 2},
        {"camera heavy", text(EncodeCameraConfig(4)), 1, 3, 4},
        {"camera light", text(EncodeCameraConfig(0)), 1, 3, 0},
        {"camera number missing", text("carcam01\nw 0x14 0x\n"), 1, 3, 2},
        {"camera other text", text("carcam02\nw 0x14 0x41\n"), 1, 3, 2},
        {"camera level past the list", text("carcam01\nw 0x14 0x91\n"), 1, 3, 2},
        {"camera huge number", text("carcam01\nw 0x14 0x99999999999\n"), 1, 3, 2},
        {"camera CRLF and no last newline", text("carcam01\r\nw 0x14 0x31"), 1, 3, 3},
        {"camera cut in the head", text("carcam01\nw 0x1"), 1, 3, 2},
    };
    // Every decoder gets every file, which also shows that none takes another's format for its
    // own.
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeAudioConfig(c.bytes.data(), c.bytes.size()), c.audio) << c.what;
        EXPECT_EQ(DecodeSensorConfig(c.bytes.data(), c.bytes.size()), c.sensor) << c.what;
        EXPECT_EQ(DecodeCameraConfig(c.bytes.data(), c.bytes.size()), c.camera) << c.what;
    }
}

TEST(CarSetFiles, FilesRoundTripAndWriteFailuresAreReported)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string d = dir.path + "/";
    // Reading back alone would miss an error made alike in writer and reader, so the file is also
    // compared with the encoder's bytes.
    for (int level = 0; level < kSensorLevels; ++level) {
        ASSERT_TRUE(WriteSensorConfig(d + "sensor.gse2", level));
        EXPECT_EQ(ReadSensorConfig(d + "sensor.gse2"), level);
        EXPECT_EQ(FileBytes(d + "sensor.gse2"), EncodeSensorConfig(level));
    }
    for (int level = 0; level < kCameraLevels; ++level) {
        // The odd ending keeps the name camera.cfg unused, as a folder of that name is made below.
        ASSERT_TRUE(WriteCameraConfig(d + "camera.cfg2", level));
        EXPECT_EQ(ReadCameraConfig(d + "camera.cfg2"), level);
    }
    ASSERT_TRUE(WriteAudioConfig(d + "recaudio.acf", 0));
    EXPECT_EQ(ReadAudioConfig(d + "recaudio.acf"), 0);

    // Missing files: the defaults.
    EXPECT_EQ(ReadAudioConfig(d + "none"), 1);
    EXPECT_EQ(ReadSensorConfig(d + "none"), 3);
    EXPECT_EQ(ReadCameraConfig(d + "none"), 2);

    // A folder in the way, a missing folder: the writers say so.
    ASSERT_EQ(mkdir((d + "camera.cfg").c_str(), 0755), 0);
    EXPECT_FALSE(WriteCameraConfig(d + "camera.cfg", 1));
    EXPECT_FALSE(WriteAudioConfig(d + "no/recaudio.acf", 1));
    std::tm t{};
    EXPECT_FALSE(WriteCarTime(d + "no/cartime.cts", t));
    EXPECT_FALSE(WriteSensorConfig(d + "no/sensor.gse", 1));
    // A full device.
    if (access("/dev/full", W_OK) == 0) {
        // /dev/full opens normally but refuses the data with ENOSPC. With buffered output that may
        // appear only at the flush or close, so a writer that checked just the open would report
        // success.
        EXPECT_FALSE(WriteCarTime("/dev/full", t));
    }
}

}  // namespace
