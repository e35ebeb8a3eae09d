/*
 * Exports a synthetic H.264 stream with sound and OBD text through CRecordCtx, then judges the
 * files left on disk. Packets are encoded once, wrapped in stream headers by the frame helpers,
 * and handed to Write by Exporter in the order a recording would deliver them. The AVI files are
 * checked from outside with the ffprobe and ffmpeg commands, which must be installed, and the
 * subtitle and table files byte for byte. Files are read only after Stop() or the destructor has
 * finished them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CRecordCtx.h"
#include "support/TestStreams.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kT0 = 1700000000;  // 2023-11-14 22:13:20
constexpr int kFps = 25;

struct Packet
{
    std::vector<uint8_t> bytes;
    bool key;
};

// 75 pictures of 352 x 288 (picture-size index 0), a key frame every 5.
const std::vector<Packet>& Stream()
{
    // Encoded on the first call and then shared by the tests. If encoding fails the list stays
    // empty, which the first test catches by its size check.
    static std::vector<Packet> packets = [] {
        std::vector<Packet> out;
        EncodedStream enc;
        std::string why;
        if (!EncodeTestStream("libx264", 352, 288, 3 * kFps, &enc, &why))
            return out;
        for (AVPacket* p : enc.packets)
            out.push_back({std::vector<uint8_t>(p->data, p->data + p->size),
                           (p->flags & AV_PKT_FLAG_KEY) != 0});
        return out;
    }();
    return packets;
}

// The vector must have the header's size before Write fills it; the body is appended behind.
// lenFlags is stored as given and not checked against the body, which lets a test claim a wrong
// length.
std::vector<uint8_t> Frame(uint32_t lenFlags, uint32_t flags, uint32_t time,
                           const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> f(StreamHeader::kSize);
    StreamHeader h;
    h.lenFlags = lenFlags;
    h.flags = flags;
    h.time = time;
    h.Write(f.data());
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

std::vector<uint8_t> VideoFrame(const Packet& p, uint32_t time)
{
    // The frame rate sits at bit 2, so 25 adds 100. Bit 13 is set for pictures that are not key
    // frames and must agree with the type passed to Put.
    uint32_t flags = uint32_t(kFps) << 2 | 1u << 14 | (p.key ? 0 : 1u << 13) | 1u << 15;
    // The length occupies the bits from 8 up: 1000 bytes become 0x3E800.
    return Frame(uint32_t(p.bytes.size()) << 8, flags, time, p.bytes);
}

std::vector<uint8_t> TextFrame(const std::string& s, uint32_t time)
{
    return Frame(uint32_t(s.size()) << 8, 0, time, std::vector<uint8_t>(s.begin(), s.end()));
}

// 16-bit PCM audio in the stream header, picture-size index 0.
std::vector<uint8_t> StreamHead(uint32_t time)
{
    // The body is empty, so the length bits stay 0 and no extra data is claimed.
    return Frame(2u << 2, 3u << 17, time, {});
}

// Sends the same stream header along with every frame, as Write expects both. It holds only a
// reference, so the context must outlive it.
struct Exporter
{
    CRecordCtx& ctx;
    std::vector<uint8_t> head = StreamHead(kT0);
    bool Put(int type, const std::vector<uint8_t>& f)
    {
        return ctx.Write(type, head.data(), head.size(), f.data(), f.size());
    }
    // Second s of the stream: its pictures, each followed by 1/25 s of sound.
    void Second(int s)
    {
        const auto& packets = Stream();
        // Second 1 covers packets 25 to 49. All of them carry the same whole-second time, so the
        // position within a second comes only from the order. A failed ASSERT leaves this method
        // only, not the test that called it.
        for (int i = s * kFps; i < (s + 1) * kFps && i < int(packets.size()); ++i) {
            const Packet& p = packets[size_t(i)];
            ASSERT_TRUE(Put(p.key ? kExportKey : kExportFollowing, VideoFrame(p, kT0 + s)));
            // 16000 / 25 = 640 bytes, that is 320 samples of 16 bits.
            std::vector<uint8_t> pcm(16000 / kFps, uint8_t(i));
            ASSERT_TRUE(Put(kExportAudio, Frame(uint32_t(pcm.size()) << 8, 0, kT0 + s, pcm)));
        }
    }
};

// Returns what the command prints on standard output. If it cannot be started, the result is empty
// and rc stays untouched, so callers should preset rc to a failing value.
std::string Shell(const std::string& cmd, int* rc = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose waits for the command to end; a status of 0 means it exited with success.
    int status = pclose(p);
    if (rc != nullptr)
        *rc = status;
    return out;
}

std::string ReadAll(const fs::path& p)
{
    // Binary mode keeps the \r\n line ends as they are on disk. A missing file reads as an empty
    // string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Key flags of the video packets as ffprobe reads them.
std::vector<bool> ProbedKeys(const std::string& file)
{
    std::istringstream lines(Shell("ffprobe -v error -select_streams v:0 -show_entries packet=flags "
                                 "-of csv=p=0 '" + file + "'"));
    std::vector<bool> keys;
    // One line per packet, in file order; the flags begin with K for a key frame.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            keys.push_back(line[0] == 'K');
    return keys;
}

// Expects exactly one video stream followed by one audio stream, then decodes the whole file to
// nowhere. Error output is merged into the captured text, so damage shows up even if ffmpeg exits
// with 0.
void ExpectPlays(const std::string& file)
{
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + file + "'"),
              "h264\npcm_s16le\n")
        << file;
    int rc = -1;
    const std::string errors = Shell("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1", &rc);
    EXPECT_EQ(rc, 0) << file;
    EXPECT_EQ(errors, "") << file;
}

fs::path OutDir(const std::string& name)
{
    // Clears what an earlier run left, so the checks see only files of this run. The results stay
    // on disk afterwards.
    fs::path dir = fs::path(TAVRIN2_EXPORT_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The seventh pair of hex digits after the rpm-sized fields is what varies most here: flags 81,
// 7F, 2E and 00 drive the status columns of the table.
const char* const kR0 = "3C0BB8321E5A10812233440102C8";  // 28 characters
const char* const kR1 = "000000000000007F12345";         // 21
const char* const kR2 = "640FA0148250642E00000000000";   // 27
const char* const kR3 = "0A03E80A0A0A0A0";               // 15: too short
const char* const kR4 = "0A03E80A0A0A0A00000001000A0F";  // 28

// The export kept under the build tree: out-CHN01.avi with its .srt and .csv.
TEST(RecordCtx, ExportsPlayableAviWithSubtitlesAndTable)
{
    const auto& packets = Stream();
    ASSERT_EQ(packets.size(), size_t(3 * kFps));
    const fs::path dir = OutDir("export-demo");
    std::vector<std::pair<int, std::string>> messages;
    // Channel 0 is written as CHN01: the number in the file name is one higher and has two digits.
    CRecordCtx ctx((dir / "out").string(), 0,
                   [&](int msg, const std::string& name) { messages.emplace_back(msg, name); });
    // Shifts the table's clock by one hour, 22:13:20 to 23:13:20; the subtitle times count from
    // the start of the file and do not move.
    ctx.SetTimeZone(3600);
    Exporter ex{ctx};

    // Nothing before the first key frame: an OBD record of an earlier second
    // is left out (one of the key frame's own second goes in with it).
    ASSERT_FALSE(packets.back().key);
    // Dropping a frame is no error: Write still returns true, but no file is opened and so no
    // message is sent.
    ASSERT_TRUE(ex.Put(kExportFollowing, VideoFrame(packets.back(), kT0 - 1)));
    ASSERT_TRUE(ex.Put(kExportObd, TextFrame(kR1, kT0 - 1)));
    EXPECT_TRUE(messages.empty());

    ex.Second(0);
    ASSERT_TRUE(ex.Put(kExportObd, TextFrame(kR0, kT0)));
    ASSERT_TRUE(ex.Put(kExportObd, TextFrame(kR1, kT0 + 1)));
    // Accepted by Write yet too short to parse. It gets neither a subtitle nor a table row, and
    // the numbering runs on without a gap.
    ASSERT_TRUE(ex.Put(kExportObd, TextFrame(kR3, kT0 + 1)));
    ASSERT_TRUE(ex.Put(kExportObd, TextFrame(kR2, kT0 + 1)));
    ex.Second(1);
    ex.Second(2);
    // Later than the last picture, which belongs to second 2, but the record must still be
    // written.
    ASSERT_TRUE(ex.Put(kExportObd, TextFrame(kR4, kT0 + 4)));
    ctx.Stop();
    EXPECT_FALSE(ctx.Failed());

    const std::string avi = (dir / "out-CHN01.avi").string();
    EXPECT_EQ(ctx.Files(), std::vector<std::string>{avi});
    // One opened and one closed message; the second needs the Stop() above.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], std::make_pair(CRecordCtx::kMsgFileOpened, avi));
    EXPECT_EQ(messages[1], std::make_pair(CRecordCtx::kMsgFileClosed, avi));

    ExpectPlays(avi);
    // An equal list proves that all 75 pictures arrived in order and that the early one sent
    // before the key frame is not among them.
    std::vector<bool> keys;
    for (const Packet& p : packets)
        keys.push_back(p.key);
    EXPECT_EQ(ProbedKeys(avi), keys);
    // 3 s of sound at 16,000 bytes a second.
    EXPECT_EQ(Shell("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels "
                  "-of csv=p=0 '" + avi + "'"),
              "8000,1\n");

    const std::string deg = "\u2103";
    // A lone record is shown for 999 ms. Second 1 has two, which last 1499 ms each, one after the
    // other: 1000 + 1499 = 2499 and 2499 + 1499 = 3998. The fourth starts at its own second again.
    EXPECT_EQ(ReadAll(dir / "out-CHN01.srt"),
              "1\r\n00:00:00,000 --> 00:00:00,999\r\n"
              "Speed: 60.0 Km/h       RPM: 3000\r\nEngine Loading: 50%    Battery Voltage: 13.0 V\r\n"
              "Engine Temperature: 50 " + deg + "\r\nThrottle Position: 16%\tEmergency Braking\r\n\r\n"
              "2\r\n00:00:01,000 --> 00:00:02,499\r\n"
              "Speed: 0.0 Km/h       RPM: 0\r\nEngine Loading:  0%    Battery Voltage: 10.0 V\r\n"
              "Engine Temperature: -40 " + deg + "\r\nThrottle Position:  0%\t\r\n\r\n"
              "3\r\n00:00:02,499 --> 00:00:03,998\r\n"
              "Speed: 100.0 Km/h       RPM: 4000\r\nEngine Loading: 20%    Battery Voltage: 23.0 V\r\n"
              "Engine Temperature: 40 " + deg + "\r\nThrottle Position: 100%\t\r\n\r\n"
              "4\r\n00:00:04,000 --> 00:00:04,999\r\n"
              "Speed: 10.0 Km/h       RPM: 1000\r\nEngine Loading: 10%    Battery Voltage: 11.0 V\r\n"
              "Engine Temperature: -30 " + deg + "\r\nThrottle Position: 10%\t\r\n\r\n");

    // Flags 0x81 give Emergency Braking and DTC ON and leave cruise, clutch and brake empty; 0x7F
    // lacks the top bit, so its status is Normal, with all three ON. 0x223344 prints as 2241348
    // and 0x0102 as 258. The records of 21 and 27 characters lack a complete second part and print
    // zeros there.
    EXPECT_EQ(ReadAll(dir / "out-CHN01.csv"),
              "\"Date\",\"Time\",\"Speed(Km/h)\",\"RPM\",\"Engine Loading(%)\",\"Battery Voltage(V)\","
              "\"Engine Temperature(C)\",\"Throttle Position(%s)\",\"Status\",\"DTC\",\"Cruise\","
              "\"Clutch\",\"Brake\",\"MAF\",\"Distance(Km)\",\"Average Fuel Economy(Km/L)\"\r\n"
              "\"2023-11-14\",\"23:13:20\",\"60\",\"3000\",\"50\",\"13.0\",\"50\",\"16\","
              "\"Emergency Braking\",\"DTC ON\",\"\",\"\",\"\",\"2241348\",\"258\",\"20.0\"\r\n"
              "\"2023-11-14\",\"23:13:21\",\"0\",\"0\",\"0\",\"10.0\",\"-40\",\"0\",\"Normal\","
              "\"DTC ON\",\"Cruise Control ON\",\"Clutch ON\",\"Brake ON\",\"0\",\"0\",\"0.0\"\r\n"
              "\"2023-11-14\",\"23:13:21\",\"100\",\"4000\",\"20\",\"23.0\",\"40\",\"100\",\"Normal\","
              "\"Normal\",\"Cruise Control OFF\",\"Clutch ON\",\"Brake OFF\",\"0\",\"0\",\"0.0\"\r\n"
              "\"2023-11-14\",\"23:13:24\",\"10\",\"1000\",\"10\",\"11.0\",\"-30\",\"10\",\"Normal\","
              "\"Normal\",\"\",\"\",\"\",\"1\",\"10\",\"1.5\"\r\n");
}

TEST(RecordCtx, SubtitleUnits)
{
    const fs::path dir = OutDir("export-units");
    {
        // No Stop() here: the end of the block destroys the context, and that must finish the
        // subtitle file before it is read.
        CRecordCtx ctx((dir / "u").string(), 3);
        ctx.SetUnits(1, 1);
        Exporter ex{ctx};
        // The key frame opens the file; without it the record would be dropped.
        ASSERT_TRUE(ex.Put(kExportKey, VideoFrame(Stream().front(), kT0)));
        ASSERT_TRUE(ex.Put(kExportObd, TextFrame(kR0, kT0)));
    }
    // 60 * 0.6214 = 37.284, shown as 37.3, and 50 degrees become 122.
    EXPECT_EQ(ReadAll(dir / "u-CHN04.srt"),
              "1\r\n00:00:00,000 --> 00:00:00,999\r\n"
              "Speed: 37.3 Mile/h       RPM: 3000\r\nEngine Loading: 50%    Battery Voltage: 13.0 V\r\n"
              "Engine Temperature: 122 \u2109\r\nThrottle Position: 16%\tEmergency Braking\r\n\r\n");
}

// Past the split size the next key frame opens "(2)", "(3)"...; every file
// starts with a key frame, plays alone and keeps its own table.
TEST(RecordCtx, SplitsAtTheSplitSize)
{
    EXPECT_EQ(CRecordCtx::kSplitBytes, 500u * 1024 * 1024);
    const fs::path dir = OutDir("export-split");
    CRecordCtx ctx((dir / "out").string(), 1);
    // Small enough for the 75 pictures to fill at least three files.
    ctx.SetSplitBytes(40000);
    Exporter ex{ctx};
    for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(ex.Put(kExportObd, TextFrame(kR0, kT0 + s)));  // dropped before the first key
        ex.Second(s);
    }
    ctx.Stop();
    const std::vector<std::string> files = ctx.Files();
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(files[0], (dir / "out-CHN02.avi").string());
    EXPECT_EQ(files[1], (dir / "out-CHN02 (2).avi").string());
    EXPECT_EQ(files[2], (dir / "out-CHN02 (3).avi").string());
    size_t pictures = 0;
    for (const std::string& f : files) {
        ExpectPlays(f);
        // Starting with a key frame is what lets each file be decoded without the one before it.
        std::vector<bool> keys = ProbedKeys(f);
        ASSERT_FALSE(keys.empty()) << f;
        EXPECT_TRUE(keys.front()) << f;
        pictures += keys.size();
        // A file grows past the split size until the next key frame, at most five pictures later,
        // so the bound allows 40000 + 100000 = 140000 bytes.
        EXPECT_LE(fs::file_size(f), 40000u + 5 * 20000u) << f;
    }
    // The sum over the files shows that no picture is lost or written twice at a split.
    EXPECT_EQ(pictures, Stream().size());
    // The OBD records of seconds 1 and 2 went to the files open then.
    EXPECT_TRUE(fs::exists(dir / "out-CHN02.csv") || fs::exists(dir / "out-CHN02 (2).csv"));
}

// Lengths read from the stream are bounded by the bytes handed over.
TEST(RecordCtx, UntrustedLengths)
{
    const fs::path dir = OutDir("export-lengths");
    CRecordCtx ctx((dir / "x").string(), 0);
    // The stream header claims 16 MiB of extra data behind it, holding 8.
    std::vector<uint8_t> head = Frame(0xFFFFFF00u | (2u << 2), 3u << 17, kT0,
                                      std::vector<uint8_t>(8, 0xEE));
    const Packet& key = Stream().front();
    // A frame claiming more bytes than it holds is skipped.
    std::vector<uint8_t> lying = VideoFrame(key, kT0);
    // The header still claims the full length while the buffer is one byte short.
    lying.resize(lying.size() - 1);
    ASSERT_TRUE(ctx.Write(kExportKey, head.data(), head.size(), lying.data(), lying.size()));
    // Three bytes cannot hold even the first 32-bit field of a frame header.
    std::vector<uint8_t> tiny = {0x00, 0x00, 0x01};
    ASSERT_TRUE(ctx.Write(kExportKey, head.data(), head.size(), tiny.data(), tiny.size()));
    // Skipped frames open no file, although both came in as key frames.
    EXPECT_FALSE(fs::exists(dir / "x-CHN01.avi"));
    std::vector<uint8_t> good = VideoFrame(key, kT0);
    ASSERT_TRUE(ctx.Write(kExportKey, head.data(), head.size(), good.data(), good.size()));
    ctx.Stop();
    // Only the good frame is in the file, and the false claim in the stream header did not stop
    // the export.
    EXPECT_EQ(ProbedKeys((dir / "x-CHN01.avi").string()), std::vector<bool>{true});
}

TEST(RecordCtx, NothingWrittenLeavesNoFile)
{
    const fs::path dir = OutDir("export-empty");
    {
        CRecordCtx ctx((dir / "e").string(), 0);
        Exporter ex{ctx};
        // Starts at 1 to leave out the key frame at 0; the next one is at 5, so these three are
        // all dropped.
        for (size_t i = 1; i < 4; ++i)
            ASSERT_TRUE(ex.Put(kExportFollowing, VideoFrame(Stream()[i], kT0)));
        ctx.Stop();
        EXPECT_TRUE(ctx.Files().empty());
    }
    // Checked after the block, so the destructor too has had its chance to create a file.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(RecordCtx, UnwritableFileStopsTheExport)
{
    CRecordCtx ctx("/nonexistent-dir/out", 0);
    Exporter ex{ctx};
    // The file is opened on the first key frame, so the missing directory shows up here and not in
    // the constructor.
    EXPECT_FALSE(ex.Put(kExportKey, VideoFrame(Stream().front(), kT0)));
    EXPECT_TRUE(ctx.Failed());
    // The failure lasts: another key frame is refused as well.
    EXPECT_FALSE(ex.Put(kExportKey, VideoFrame(Stream().front(), kT0)));
}

} // namespace
