// The card writer of the recorder simulator: its records against bytes worked
// out by hand from the card tables, the stream units inside the chunks, every
// option as the manifest says, the .sd backup and reproducible bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CardImage.h"
#include "CardUnits.h"
#include "support/Recsim.h"
#include "RecsimRun.h"

using nlohmann::json;
using recsimtest::ReadBytes;
using Bytes = std::vector<uint8_t>;

namespace {

// Addressing used all through these tests: the index record of a slot lies at kIndex1 or kIndex2
// plus slot * 512, and chunk k of a slot at kData + slot * kBlock + k * kChunk. Slot 1, chunk 1 is
// therefore at 0x18000000 + 0x1000000 + 0x4000 = 0x19004000.
constexpr uint64_t kIndex1 = 0x8000000, kIndex2 = 0xA000000, kData = 0x18000000;
constexpr uint64_t kBlock = 0x1000000;
// A chunk is 0x3E00 bytes of stream followed by its 512-byte record, which together make 0x4000.
// The record of the chunk at 0x19004000 thus begins at 0x19007E00. A block of 0x1000000 bytes has
// room for 1024 chunks.
constexpr uint32_t kChunk = 0x4000, kStream = 0x3E00;

// A small card: two cameras, two runs of 4 s with a pause, events, settings
// with accounts, two differing disk-information ids.
CScenario SmallCard()
{
    CScenario s;
    s.name = "card";
    s.year = 2026;
    s.month = 5;
    s.day = 20;
    s.startHour = 14;
    s.startMinute = 10;
    s.channels = 2;
    s.filesPerDay = 2;
    // Many expected numbers below follow from these settings: 2 runs of 4 s at 5 fps give 40
    // pictures per channel, and a key frame every 5 pictures gives 8 of them. Changing a value
    // here means working out the hand-made byte tables and counts again.
    s.fileSeconds = 4;
    s.gapSeconds = 20;
    s.width = 176;
    s.height = 144;
    s.fps = 5;
    s.gop = 5;
    s.qp = 30;
    s.route = {{48.1351, 11.5820}, {48.1402, 11.5660}};
    s.speedKmh = 36;
    s.disk = false;
    s.card.enabled = true;
    s.card.blocks = 4;
    s.card.formatId = 10005;
    // The second id differs from the first on purpose. The records are expected to carry the
    // larger one, 10010, and the manifest to report that the two disk-information copies do not
    // agree.
    s.card.formatId2 = 10010;
    // Each event is a run, a second within that run and a code. {0, 1, 1} must show up in block 0
    // with time 14:10:01 and code 1, {1, 2, 16} in block 1 with code 16.
    s.card.events = {{0, 1, 1}, {1, 2, 16}};
    s.card.settings = true;
    s.card.carInfo = "CAR 7";
    s.card.user1 = "anna";
    s.card.password1 = "1234";
    s.card.user2 = "ben";
    s.card.password2 = "9876";
    s.card.zoneRow = 5;  // +03:30
    s.card.speedUnit = 2;
    return s;
}

const recsimtest::Run& SmallRun()
{
    // The function-local static records the card on the first call and hands the same run to every
    // later caller, so tests must only read it. A failed run is kept as well, which is why each
    // test asserts r.ok before it touches the manifest.
    static const recsimtest::Run run = recsimtest::RunScenario(SmallCard());
    return run;
}

std::string ImagePath(const recsimtest::Run& r)
{
    // The manifest names the image relative to the run's directory. Call this only once r.ok is
    // asserted, because looking up a missing key in a const json object is undefined behaviour.
    return r.dir + "/" + r.manifest["card"]["image"].get<std::string>();
}
std::string SdPath(const recsimtest::Run& r)
{
    return r.dir + "/" + r.manifest["card"]["sd"].get<std::string>();
}

// The checksum worked out independently: XOR of the little-endian words.
uint32_t Xor(const Bytes& r, size_t from, size_t n)
{
    uint32_t x = 0;
    // The strict bound leaves out the last word of the range, where the checksum itself is stored.
    // With from 0 and n 512 the last word taken is at 504 and the one at 508 is skipped; with from
    // 4 and n 100 the last is at 96 and the checksum at 100 is skipped.
    for (size_t i = from; i + 4 < from + n; i += 4)
        x ^= static_cast<uint32_t>(r[i]) | static_cast<uint32_t>(r[i + 1]) << 8 |
             static_cast<uint32_t>(r[i + 2]) << 16 | static_cast<uint32_t>(r[i + 3]) << 24;
    return x;
}
// Little-endian read, used in this file for the stored checksums, because Xor builds its words in
// that order too. Reading them with Be would make every comparison fail on a correct card.
uint32_t Le(const Bytes& r, size_t at)
{
    return static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 |
           static_cast<uint32_t>(r[at + 2]) << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}
// Big-endian read for magic numbers, sequences, counters and format ids. The bytes 0, 0, 0x27,
// 0x15 give 0x2715, which is 10005.
uint32_t Be(const Bytes& r, size_t at)
{
    return static_cast<uint32_t>(r[at]) << 24 | static_cast<uint32_t>(r[at + 1]) << 16 |
           static_cast<uint32_t>(r[at + 2]) << 8 | r[at + 3];
}

// Every index record and chunk record of the image as the manifest says.
void ExpectImageAsManifest(const std::string& img, const json& m)
{
    uint32_t id = m["format_id"];
    for (const json& b : m["records"]) {
        int slot = b["slot"];
        uint32_t start = b["start_counter"];
        // Both index copies are compared with the same manifest entry. Only the index1 and index2
        // flags may differ between them, which is how a copy that lags behind is described.
        for (int k = 0; k < 2; ++k) {
            Bytes rec = ReadBytes(img, (k == 0 ? kIndex1 : kIndex2) + slot * 512, 512);
            // A record the manifest says was not written must be 512 zero bytes, not merely lack
            // the magic. The remaining checks are then skipped, since there are no fields to
            // compare.
            if (!b[k == 0 ? "index1" : "index2"].get<bool>()) {
                EXPECT_EQ(rec, Bytes(512, 0)) << "slot " << slot;
                continue;
            }
            EXPECT_EQ(Be(rec, 0), 0xFEFEFEFEu);
            EXPECT_EQ(Be(rec, 4), b["sequence"].get<uint32_t>());
            EXPECT_EQ(Be(rec, 200), start);
            // A block still open has no end yet, so its end counter is expected as 0 whatever the
            // manifest gives as end_counter.
            EXPECT_EQ(Be(rec, 216), b["open"].get<bool>() ? 0u : b["end_counter"].get<uint32_t>());
            EXPECT_EQ(rec[212], b["state"].get<int>());
            EXPECT_EQ(rec[213], b["events"].size());
            for (size_t e = 0; e < b["events"].size(); ++e) {
                // Events are 12-byte entries from byte 8: the counter comes first and the code is
                // in the last byte. Event 0 has them at 8 and 19, event 1 at 20 and 31. Sixteen
                // entries would fill the space up to the start counter at 200.
                EXPECT_EQ(Be(rec, 8 + 12 * e), b["events"][e]["counter"].get<uint32_t>());
                EXPECT_EQ(rec[8 + 12 * e + 11], b["events"][e]["code"].get<int>());
            }
            EXPECT_EQ(Be(rec, 504), id);
            EXPECT_EQ(Le(rec, 508), Xor(rec, 0, 512));
        }
        const json& list = b["chunk_list"];
        // The length is checked first because the loop below runs over the list: a list shorter
        // than the chunk count would otherwise leave chunks unread without any failure.
        EXPECT_EQ(list.size(), b["chunks"].get<size_t>());
        for (size_t k = 0; k < list.size(); ++k) {
            Bytes rec = ReadBytes(img, kData + slot * kBlock + k * kChunk + kStream, 512);
            // Counters rise by exactly one per chunk within a block, so chunk k must hold start +
            // k. With a start counter of 1 the third chunk holds 3. The manifest's own counter is
            // held to the same rule on the next line.
            EXPECT_EQ(Be(rec, 4), start + k);
            EXPECT_EQ(list[k][0].get<uint32_t>(), start + k);
            EXPECT_EQ(rec[14], list[k][1].get<int>());
            EXPECT_EQ(rec[24], list[k][3].get<int>());
            // Byte 16 is only a yes or no flag, while bytes 22 and 23 hold the value itself, high
            // byte first. A value of 300 would give 1 at byte 16 and 1, 44 at bytes 22 and 23.
            EXPECT_EQ(rec[16], list[k][4].get<int>() != 0 ? 1 : 0);
            EXPECT_EQ(rec[22] << 8 | rec[23], list[k][4].get<int>());
            // G-sensor sample and the RMC sentence of the chunk's second.
            if (m["info"].get<bool>()) {
                EXPECT_EQ(rec[17], 1);
                // The three samples are signed 16-bit numbers, high byte first. The cast to
                // int16_t restores the sign: 0xFF, 0xF6 becomes 65526 as an int and -10 after the
                // cast.
                for (int a = 0; a < 3; ++a)
                    EXPECT_EQ(static_cast<int16_t>(rec[44 + 2 * a] << 8 | rec[45 + 2 * a]),
                              list[k][8 + a].get<int>());
                // The string is built from a bare pointer, so it ends at the first zero byte after
                // offset 344. The record has to keep a zero behind the sentence.
                std::string nmea(reinterpret_cast<const char*>(rec.data() + 344));
                ASSERT_EQ(nmea.rfind("$GPRMC,", 0), 0u) << nmea;
                // A null latitude in the manifest means there is no position to compare, so only
                // the start of the sentence is checked for such a chunk.
                if (!list[k][5].is_null()) {
                    // NMEA writes latitude as two digits of degrees directly followed by minutes.
                    // For 48.1351 the text after ",A," is 4808.1060: 48 from the first two
                    // characters, then 08.1060 / 60 = 0.1351 from the next seven. The letter for
                    // the hemisphere is not read, so this fits northern routes.
                    double lat = std::stod(nmea.substr(nmea.find(",A,") + 3, 2)) +
                                 std::stod(nmea.substr(nmea.find(",A,") + 5, 7)) / 60.0;
                    EXPECT_NEAR(lat, list[k][5].get<double>(), 1e-4) << nmea;
                }
            }
            EXPECT_EQ(Be(rec, 504), id);
            EXPECT_EQ(Le(rec, 508), Xor(rec, 0, 512));
        }
    }
}

// One row of the hand-made table. The length of bytes also decides how much is read from the
// image, so a row may cover one field or several that follow each other.
struct FieldCase {
    const char* what;
    uint64_t at;   // byte position in the image
    Bytes bytes;   // expected bytes there
};

}  // namespace

TEST(RecsimCard, RecordsMatchBytesWorkedOutByHand)
{
    const auto& r = SmallRun();
    ASSERT_TRUE(r.ok) << r.error;
    const json& m = r.manifest["card"];
    ASSERT_EQ(m["records"].size(), 2u);
    const json& b0 = m["records"][0];
    const json& b1 = m["records"][1];
    uint32_t c1 = b1["start_counter"];
    // Run 0: 14:10:00-14:10:03; run 1 starts 24 s later at 14:10:24. Format
    // time one hour before the first run. Counters of run 1 continue after
    // the 20 s pause.
    EXPECT_EQ(c1, b0["end_counter"].get<uint32_t>() + 1 + 20);
    // Taken from the manifest because the end counter depends on how many chunks the run needed.
    // The table puts it into the lowest byte of a four-byte field, which holds as long as it stays
    // below 256.
    uint32_t n0 = b0["end_counter"];
    // Years are one byte counted from 1800, so 2026 is written as 226. The front partition entry
    // gives its first sector as 62, 0, 0, 0 in little-endian order, and the last row looks for the
    // FAT32 boot sector at exactly that place, 62 * 512.
    const std::vector<FieldCase> cases = {
        {"disk info 1 head", 0x6000000,
         {0xBA, 0xBA, 0xBA, 0xBA, 0x10, 0, 0, 0, 0, 1, 0, 1, 0, 4, 226, 5, 20, 13, 10, 0}},
        {"disk info 1 id", 0x6000000 + 504, {0, 0, 0x27, 0x15}},
        {"disk info 2 id", 0x7000000 + 504, {0, 0, 0x27, 0x1A}},
        {"block 0 magic and sequence", kIndex1, {0xFE, 0xFE, 0xFE, 0xFE, 0, 0, 0, 1}},
        {"block 0 start", kIndex1 + 200, {0, 0, 0, 1, 226, 5, 20, 14, 10, 0}},
        {"block 0 flags, state, events", kIndex1 + 210, {0, 0, 1, 1}},
        {"block 0 end", kIndex1 + 216,
         {0, 0, 0, static_cast<uint8_t>(n0), 226, 5, 20, 14, 10, 3}},
        {"block 0 five words", kIndex1 + 228, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"block 0 event time and code", kIndex1 + 12, {226, 5, 20, 14, 10, 1, 0, 1}},
        {"block 0 format id: the larger", kIndex1 + 504, {0, 0, 0x27, 0x1A}},
        {"block 1 sequence", kIndex1 + 512 + 4, {0, 0, 0, 2}},
        {"block 1 state 2, one event", kIndex1 + 512 + 212, {2, 1}},
        {"block 1 event code 16", kIndex1 + 512 + 18, {0, 16}},
        {"copy 2 equals", kIndex2 + 4, {0, 0, 0, 1}},
        {"chunk 0 head", kData + kStream,
         {0, 0, 1, 0xA5, 0, 0, 0, 1, 226, 5, 20, 14, 10, 0, 0, 0, 0, 1}},
        {"chunk 0 mode and fps", kData + kStream + 19, {4, 5}},
        {"chunk 0 NMEA", kData + kStream + 344, {'$', 'G', 'P', 'R', 'M', 'C', ','}},
        {"chunk 0 format id", kData + kStream + 504, {0, 0, 0x27, 0x1A}},
        {"settings magic and mark", 0xC000000, {0xAB, 0xAB, 0xAB, 0xAB, 0x55, 0xAA, 0xCD, 0xAB}},
        {"settings format, rate, quality", 0xC000000 + 8, {0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1}},
        {"settings constants", 0xC000000 + 68, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 14}},
        {"settings car information", 0xC000000 + 80, {' ', 'C', 'A', 'R', ' ', '7', 0}},
        {"settings user 1", 0xC000000 + 104, {'a', 'n', 'n', 'a', 0}},
        {"settings user 2", 0xC000000 + 120, {'b', 'e', 'n', 0}},
        {"settings password 1", 0xC000000 + 136, {'1', '2', '3', '4', 0}},
        {"settings password 2", 0xC000000 + 152, {'9', '8', '7', '6', 0}},
        // +03:30: group 3 + 13 = 16; 12,600 + 43,200 = 55,800 little-endian.
        {"settings zone, unit, marker, offset", 0xC000000 + 168,
         {0, 0, 0, 16, 0, 0, 0, 2, '1', '0', '0', '0', 0xF8, 0xD9, 0, 0}},
        {"settings format id", 0xC000000 + 504, {0, 0, 0x27, 0x1A}},
        {"front partition entry", 446,
         {0, 0, 63, 0, 0x0B, 91, 25, 10, 62, 0, 0, 0, 0xCA, 0x89, 2, 0}},
        {"front signature", 510, {0x55, 0xAA}},
        {"FAT32 boot sector", 62 * 512 + 3, {'M', 'S', 'D', 'O', 'S', '5', '.', '0', 0, 2, 2, 38}},
    };
    for (const FieldCase& c : cases) {
        // Each row is read on its own and compared without stopping, so one run lists every field
        // that differs, by its name in the table.
        Bytes got = ReadBytes(ImagePath(r), c.at, c.bytes.size());
        EXPECT_EQ(got, c.bytes) << c.what;
    }
    // Every record's checksum, and the settings sub-block's.
    for (uint64_t at : {uint64_t{0x6000000}, uint64_t{0x7000000}, kIndex1, kIndex1 + 512, kIndex2,
                        uint64_t{0xC000000}, kData + kStream, kData + kChunk + kStream}) {
        Bytes rec = ReadBytes(ImagePath(r), at, 512);
        EXPECT_EQ(Le(rec, 508), Xor(rec, 0, 512)) << std::hex << at;
    }
    Bytes set = ReadBytes(ImagePath(r), 0xC000000, 512);
    // The settings record has a second checksum at byte 100. It covers bytes 4 to 99, so the magic
    // in the first four bytes is not part of it, while the checksum at 508 covers everything
    // before it, this word included.
    EXPECT_EQ(Le(set, 100), Xor(set, 4, 100));
    EXPECT_EQ(m["format_id"], 10010);
    // The two copies carry 10005 and 10010, so they cannot count as a matching pair.
    EXPECT_FALSE(m["disk_info_pair_ok"].get<bool>());
    ExpectImageAsManifest(ImagePath(r), m);
}

TEST(RecsimCard, PictureModeForEachSize)
{
    // Width and height must both match a table entry: 352x240 gives 3 but 352x288 gives 7. A size
    // that is not in the table, such as 400x300, gives -1 instead of the nearest mode.
    const std::vector<std::pair<std::pair<int, int>, int>> cases = {
        {{640, 480}, 0}, {{720, 480}, 1}, {{720, 240}, 2}, {{352, 240}, 3}, {{176, 144}, 4},
        {{720, 576}, 5}, {{720, 288}, 6}, {{352, 288}, 7}, {{320, 240}, 10}, {{400, 300}, -1}};
    for (const auto& [size, mode] : cases)
        EXPECT_EQ(CardPictureMode(size.first, size.second), mode)
            << size.first << "x" << size.second;
}

TEST(RecsimCard, UnitsAvoidFalseStartCodes)
{
    Bytes pcm;
    // Samples are stored low byte first, so 0 followed by 0x0100 would read 0, 0, 0, 1 and look
    // like a start code. The expected bytes hold 1 in place of each zero sample, which gives 1, 0,
    // 0, 1. The final zero is changed too, although 5, 0, 0, 0 could not be mistaken.
    AppendCardPcmUnit({0, 0x0100, 0, 0x0300, 5, 0}, &pcm);
    Bytes pts;
    // The 64-bit time is written as sixteen bytes of 0x30 plus one hex digit, highest digit first.
    // As no such byte is zero, the time cannot imitate a start code whatever its value.
    AppendCardPtsUnit(0x0000000100000002ull, &pts);
    Bytes obd;
    AppendCardObdUnit("24104A1E288212000A0B0C000178", &obd);
    Bytes video;
    // x264 writes a P slice with nal_ref_idc 2 after a three-byte start code.
    AppendCardVideoUnits({0, 0, 1, 0x41, 0x9A, 0x02, 0, 0, 0, 1, 0x06, 0x05, 0x80}, &video);
    EXPECT_EQ(pcm, (Bytes{0, 0, 0, 2, 1, 0, 0, 1, 1, 0, 0, 3, 5, 0, 1, 0}));
    EXPECT_EQ(pts, (Bytes{0, 0, 0, 3, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x30, 0x30,
                          0x30, 0x30, 0x30, 0x30, 0x30, 0x32}));
    // The text has 28 characters, which with the 4-byte start code make 32, already a multiple of
    // four.
    EXPECT_EQ(obd.size(), 32u);
    EXPECT_EQ(video, (Bytes{0, 0, 0, 1, 0x61, 0x9A, 0x02, 0}));  // SEI left out, padded
    // The scan begins at 4 to step over the unit's real start code and then looks at four-byte
    // positions only, as the readers below do. Zeros that straddle two positions are harmless and
    // are not reported.
    for (const Bytes* u : {&pcm, &pts, &obd, &video})
        for (size_t i = 4; i + 4 <= u->size(); i += 4)
            EXPECT_FALSE((*u)[i] == 0 && (*u)[i + 1] == 0 && (*u)[i + 2] == 0 && (*u)[i + 3] < 5);
}

// Walks every chunk of the small card as a reader would: start codes at four-
// byte positions only; checks what each channel's units hold.
TEST(RecsimCard, ChunksCarryWholeUnitsInOrder)
{
    const auto& r = SmallRun();
    ASSERT_TRUE(r.ok) << r.error;
    const json& m = r.manifest["card"];
    // One byte stream per channel, joined from its chunks in recording order. Checks across chunk
    // borders, such as rising picture times, need the chunks of all blocks in a row.
    std::map<int, Bytes> streams;
    for (const json& b : m["records"]) {
        int slot = b["slot"];
        for (size_t k = 0; k < b["chunk_list"].size(); ++k) {
            Bytes c = ReadBytes(ImagePath(r), kData + slot * kBlock + k * kChunk, kChunk);
            int ch = c[kStream + 14];
            EXPECT_EQ(ch, b["chunk_list"][k][1].get<int>());
            EXPECT_EQ(Be(c, kStream + 4), b["chunk_list"][k][0].get<uint32_t>());
            // Each chunk begins with a start code.
            EXPECT_EQ(Be(c, 0) >> 8, 0u);
            EXPECT_LT(c[3], 5);
            // Only the stream part is appended. The 512-byte record behind it holds zeros at many
            // positions and would be taken for units by the walk below.
            streams[ch].insert(streams[ch].end(), c.begin(), c.begin() + kStream);
        }
    }
    ASSERT_EQ(streams.size(), 2u);
    for (auto& [ch, s] : streams) {
        std::map<int, int> units;
        std::vector<uint64_t> ptsList;
        size_t lastStart = 0;
        int lastType = -1;
        std::vector<size_t> audioSizes;
        std::map<int, int> headers;
        // The size of a unit is known only when the next one starts. close measures the unit that
        // is ending, so it has to run before lastStart and lastType are set to the new one; 4 is
        // taken off for the start code.
        auto close = [&](size_t end) {
            if (lastType == 2)
                audioSizes.push_back(end - lastStart - 4);
        };
        for (size_t i = 0; i + 4 <= s.size(); i += 4) {
            // A word counts as a start code when three zero bytes are followed by a type from 0 to
            // 4. Zero fill matches as type 0, which ends the audio unit before it and keeps the
            // fill out of the measured audio size.
            if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 0 || s[i + 3] >= 5)
                continue;
            close(i);
            lastStart = i;
            lastType = s[i + 3];
            ++units[lastType];
            if (lastType == 1) {
                // The byte after the start code is the H.264 unit header: 0x67 is an SPS, 0x68 a
                // PPS, 0x65 a key picture and 0x61 another picture. Anything else, such as an SEI,
                // must not be on the card.
                uint8_t h = s[i + 4];
                EXPECT_TRUE(h == 0x67 || h == 0x68 || h == 0x65 || h == 0x61) << std::hex << int(h);
                ++headers[h];
            } else if (lastType == 3) {
                uint64_t v = 0;
                for (int d = 0; d < 16; ++d) {
                    // The upper half of each byte must be 3, and the lower half is one hex digit.
                    // Shifting by four bits per digit puts the 64-bit time together again.
                    EXPECT_EQ(s[i + 4 + d] & 0xF0, 0x30);
                    v = v << 4 | (s[i + 4 + d] & 15);
                }
                ptsList.push_back(v);
            }
        }
        // No start code follows the last unit, so it is closed at the end of the stream. Without
        // this call an audio unit at the very end would not be measured.
        close(s.size());
        // 2 runs x 4 s x 5 fps pictures with a pts unit each, 8 OBD records.
        EXPECT_EQ(ptsList.size(), 40u) << ch;
        EXPECT_EQ(units[4], 8) << ch;
        EXPECT_EQ(units[2], 40) << ch;
        // A key frame every 5 pictures, each with its SPS and PPS.
        EXPECT_EQ(headers[0x67], 8) << ch;
        EXPECT_EQ(headers[0x68], 8) << ch;
        EXPECT_EQ(headers[0x65], 8) << ch;
        EXPECT_EQ(headers[0x61], 32) << ch;
        // The times must rise strictly over both runs, so a repeated picture or a chunk out of
        // order fails here.
        for (size_t i = 1; i < ptsList.size(); ++i)
            EXPECT_GT(ptsList[i], ptsList[i - 1]);
        EXPECT_EQ(ptsList.front() % 1000000, 0u);
        // Audio units of 1600 samples (0.2 s at 8 kHz), the chunk fill after
        // them counted as zero units: never split by a false start code.
        for (size_t n : audioSizes)
            EXPECT_EQ(n, 3200u) << ch;
    }
}

// A chunk holds the units of one second: every picture's pts lies in the
// second of its chunk's time, and each second's OBD record opens a chunk, so
// a reader that labels frames with their chunk's time labels them right.
TEST(RecsimCard, EveryChunkHoldsOneSecond)
{
    const auto& r = SmallRun();
    ASSERT_TRUE(r.ok) << r.error;
    const json& m = r.manifest["card"];
    // Counts the chunks in which a picture time was compared. Without it the test would pass on a
    // card that holds no pictures at all.
    int chunksWithPictures = 0;
    for (const json& b : m["records"]) {
        int slot = b["slot"];
        for (size_t k = 0; k < b["chunk_list"].size(); ++k) {
            SCOPED_TRACE("slot " + std::to_string(slot) + " chunk " + std::to_string(k));
            Bytes c = ReadBytes(ImagePath(r), kData + slot * kBlock + k * kChunk, kChunk);
            struct tm tm {};
            // The year byte counts from 1800 and tm_year from 1900: 226 + 1800 - 1900 = 126, which
            // is 2026. tm_mon counts from 0, hence the - 1 on the next line.
            tm.tm_year = c[kStream + 8] + 1800 - 1900;
            tm.tm_mon = c[kStream + 9] - 1;
            tm.tm_mday = c[kStream + 10];
            tm.tm_hour = c[kStream + 11];
            tm.tm_min = c[kStream + 12];
            tm.tm_sec = c[kStream + 13];
            // timegm reads the fields as UTC, so the result does not depend on the time zone of
            // the machine that runs the test.
            const uint64_t second = static_cast<uint64_t>(timegm(&tm));
            bool pictures = false;
            // A pts unit takes 20 bytes, 4 for the start code and 16 for the digits. The bound
            // keeps the digit reads below inside the stream part.
            for (size_t i = 0; i + 20 <= kStream; i += 4) {
                if (c[i] != 0 || c[i + 1] != 0 || c[i + 2] != 0)
                    continue;
                if (c[i + 3] == 4) {
                    EXPECT_EQ(i, 0u) << "an OBD record inside a chunk";
                }
                if (c[i + 3] != 3)
                    continue;
                uint64_t v = 0;
                for (int d = 0; d < 16; ++d)
                    v = v << 4 | (c[i + 4 + d] & 15);
                // Picture times are in microseconds. At 5 fps the pictures of a second lie at .0,
                // .2, .4, .6 and .8, and the integer division brings all five to the same second.
                EXPECT_EQ(v / 1000000, second) << "pts at " << i;
                pictures = true;
            }
            chunksWithPictures += pictures ? 1 : 0;
        }
    }
    EXPECT_GT(chunksWithPictures, 0);
}

namespace {

CScenario OptionsCard()
{
    CScenario s = SmallCard();
    s.name = "options";
    s.channels = 3;
    s.filesPerDay = 3;
    s.card.formatId2 = 0;
    s.card.blocks = 6;
    // Run 0 goes to slot 4, run 1 to slot 1 and run 2 to slot 2. Slot order and recording order
    // therefore differ, and a reader that trusts the slot number instead of the sequence is
    // caught.
    s.card.slots = {4, 1, 2};
    // Both masks have one bit per number, counted from 0: 1 << 1 picks run 1, and 1 << 2 on the
    // next line picks channel 2.
    s.card.chunkFlagRuns = 1u << 1;
    s.card.noPictureChannels = 1u << 2;
    s.card.open = true;
    s.card.staleChunks = 3;
    s.card.oldFormatChunks = 2;
    s.card.index2Behind = 1;
    s.card.badSubBlock = true;
    s.card.badFront = true;
    return s;
}

const recsimtest::Run& OptionsRun()
{
    static const recsimtest::Run run = recsimtest::RunScenario(OptionsCard());
    return run;
}

}  // namespace

TEST(RecsimCard, OptionsShowInTheImageAsTheManifestSays)
{
    const auto& r = OptionsRun();
    ASSERT_TRUE(r.ok) << r.error;
    const json& m = r.manifest["card"];
    const std::string img = ImagePath(r);
    ASSERT_EQ(m["records"].size(), 3u);
    // Slots out of sequence order: the record of each block in its slot.
    for (const json& b : m["records"]) {
        int slot = b["slot"];
        Bytes rec = ReadBytes(img, kIndex1 + slot * 512, 512);
        EXPECT_EQ(Be(rec, 4), b["sequence"].get<uint32_t>());
        EXPECT_EQ(Be(rec, 200), b["start_counter"].get<uint32_t>());
        // The first chunk of the block carries the start counter of the index record, which shows
        // that the data went to the same slot as its record.
        Bytes chunk = ReadBytes(img, kData + slot * kBlock + kStream, 512);
        EXPECT_EQ(Be(chunk, 4), b["start_counter"].get<uint32_t>());
    }
    // The second copy lags one record behind: the first wins.
    EXPECT_EQ(m["index_winner"], 1);
    // Slot 2 holds the newest block, so that is the record the lagging copy lacks. Slot 4, checked
    // next, holds the oldest and is present in both copies.
    EXPECT_EQ(ReadBytes(img, kIndex2 + 2 * 512, 512), Bytes(512, 0));
    EXPECT_EQ(ReadBytes(img, kIndex2 + 4 * 512, 8), ReadBytes(img, kIndex1 + 4 * 512, 8));
    // The open last block (slot 2): end counter and time zero.
    EXPECT_TRUE(m["records"][2]["open"].get<bool>());
    // Ten bytes are four of end counter and six of end time, which follow each other from byte
    // 216.
    EXPECT_EQ(ReadBytes(img, kIndex1 + 2 * 512 + 216, 10), Bytes(10, 0));
    // Chunk flag of run 1 (slot 1) in the chunks and the block record.
    EXPECT_TRUE(m["records"][1]["chunk_flag"].get<bool>());
    EXPECT_EQ(ReadBytes(img, kIndex1 + 512 + 210, 1), Bytes{1});
    EXPECT_EQ(ReadBytes(img, kData + kBlock + kStream + 15, 1), Bytes{1});
    EXPECT_EQ(ReadBytes(img, kData + 4 * kBlock + kStream + 15, 1), Bytes{0});
    // Channel 2 records chunks without picture: flag at 24, no stream data.
    int noPicture = 0;
    const json& list = m["records"][0]["chunk_list"];
    for (size_t k = 0; k < list.size(); ++k) {
        Bytes c = ReadBytes(img, kData + 4 * kBlock + k * kChunk, kChunk);
        EXPECT_EQ(c[kStream + 24], list[k][3].get<int>());
        if (list[k][1] == 2) {
            ++noPicture;
            EXPECT_EQ(c[kStream + 24], 1);
            // The whole stream part must be zero, not only its first bytes, so that no reader
            // finds a unit in a chunk marked as having no picture.
            EXPECT_EQ(Bytes(c.begin(), c.begin() + kStream), Bytes(kStream, 0));
        }
    }
    // The run lasts 4 s, and channel 2 has one such chunk for each second.
    EXPECT_EQ(noPicture, 4);
    // After block 0's own chunks: two of the previous format id whose
    // counters continue, then three of an older recording whose do not.
    uint32_t start = m["records"][0]["start_counter"];
    size_t valid = m["records"][0]["chunks"];
    // Five chunks lie beyond the valid ones, 2 with the old format id and 3 stale. All have good
    // checksums, so a reader can't find the end of the block by checksum: the first two differ
    // only in the id, 10000, and the last three only in the counter, as they carry the current id
    // 10005.
    for (size_t k = valid; k < valid + 5; ++k) {
        Bytes rec = ReadBytes(img, kData + 4 * kBlock + k * kChunk + kStream, 512);
        EXPECT_EQ(Le(rec, 508), Xor(rec, 0, 512));
        if (k < valid + 2) {
            EXPECT_EQ(Be(rec, 4), start + k);
            EXPECT_EQ(Be(rec, 504), 10000u);
        } else {
            EXPECT_NE(Be(rec, 4), start + k);
            EXPECT_EQ(Be(rec, 504), 10005u);
        }
    }
    // The chunk after these five has no record at all, which shows that the writer adds exactly
    // the number asked for.
    EXPECT_EQ(ReadBytes(img, kData + 4 * kBlock + (valid + 5) * kChunk + kStream, 4), Bytes(4, 0));
    // A bad sub-block checksum under a good record checksum; a bad front.
    Bytes set = ReadBytes(img, 0xC000000, 512);
    // The outer checksum still matches on the next line, because it is taken over the record with
    // the wrong inner word in it. A reader that tests only the outer one would accept these
    // settings.
    EXPECT_NE(Le(set, 100), Xor(set, 4, 100));
    EXPECT_EQ(Le(set, 508), Xor(set, 0, 512));
    EXPECT_FALSE(m["settings"]["sub_block_ok"].get<bool>());
    EXPECT_FALSE(m["front_ok"].get<bool>());
    // Bytes 446 to 511 are the four partition entries of 16 bytes and the two signature bytes, 66
    // in all.
    EXPECT_EQ(ReadBytes(img, 446, 66), Bytes(66, 0));
    ExpectImageAsManifest(img, m);
}

TEST(RecsimCard, UnindexedLastBlockHasDataButNoRecord)
{
    CScenario s = SmallCard();
    s.name = "recover";
    s.card.unindexed = true;
    s.card.formatId2 = 0;
    auto r = recsimtest::RunScenario(s);
    ASSERT_TRUE(r.ok) << r.error;
    const json& b = r.manifest["card"]["records"][1];
    EXPECT_FALSE(b["index1"].get<bool>());
    EXPECT_FALSE(b["index2"].get<bool>());
    // A block without an index record gets no place in the backup, so its slot there is null and
    // the block count below is 1 for two runs.
    EXPECT_TRUE(b["sd_slot"].is_null());
    EXPECT_EQ(ReadBytes(ImagePath(r), kIndex1 + 512, 512), Bytes(512, 0));
    EXPECT_EQ(ReadBytes(ImagePath(r), kIndex2 + 512, 512), Bytes(512, 0));
    Bytes chunk = ReadBytes(ImagePath(r), kData + kBlock + kStream, 8);
    // The chunk data is there with its counter, so the block can still be found by reading the
    // data area even though both index copies are empty.
    EXPECT_EQ(Be(chunk, 4), b["start_counter"].get<uint32_t>());
    EXPECT_EQ(r.manifest["card"]["sd_blocks"], 1);
}

TEST(RecsimCard, LaggingFirstIndexCopyLosesToTheSecond)
{
    CScenario s = SmallCard();
    s.name = "lag";
    s.card.formatId2 = 0;
    s.card.index1Behind = 1;
    auto r = recsimtest::RunScenario(s);
    ASSERT_TRUE(r.ok) << r.error;
    const json& m = r.manifest["card"];
    EXPECT_EQ(m["index_winner"], 2);
    EXPECT_FALSE(m["records"][1]["index1"].get<bool>());
    EXPECT_TRUE(m["records"][1]["index2"].get<bool>());
    EXPECT_EQ(m["sd_blocks"], 2);
    // The backup's second record must come from index copy 2, as slot 1 is empty in copy 1. A
    // backup made from the first copy would hold zeros here.
    EXPECT_EQ(ReadBytes(SdPath(r), 512, 512), ReadBytes(ImagePath(r), kIndex2 + 512, 512));
    ExpectImageAsManifest(ImagePath(r), m);
}

TEST(RecsimCard, BackupHoldsTheWinningRecordsAndTheirChunks)
{
    const auto& r = OptionsRun();
    ASSERT_TRUE(r.ok) << r.error;
    const json& m = r.manifest["card"];
    const std::string img = ImagePath(r), sd = SdPath(r);
    // The disk-information copy whose id the records carry.
    const uint64_t info = m["format_ids"][1] > m["format_ids"][0] ? 0x7000000 : 0x6000000;
    // The disk information sits 1024 bytes below 0x100000, where the backup's chunk data starts.
    EXPECT_EQ(ReadBytes(sd, 0xFFC00, 512), ReadBytes(img, info, 512));
    // The second copy lags, but the first wins: all three blocks, in order.
    ASSERT_EQ(m["sd_blocks"], 3);
    for (const json& b : m["records"]) {
        int slot = b["slot"];
        // The backup numbers its blocks by sd_slot and not by card slot, so a block from slot 4 of
        // the card can lie among the first three here. The index record and the chunk data both
        // move to that number.
        size_t n = b["sd_slot"];
        EXPECT_EQ(ReadBytes(sd, n * 512, 512), ReadBytes(img, kIndex1 + slot * 512, 512));
        size_t chunks = b["chunks"];
        EXPECT_EQ(ReadBytes(sd, 0x100000 + n * kBlock, chunks * kChunk),
                  ReadBytes(img, kData + slot * kBlock, chunks * kChunk));
        // What follows the block's own chunks is not copied.
        EXPECT_EQ(ReadBytes(sd, 0x100000 + n * kBlock + chunks * kChunk, kChunk), Bytes(kChunk, 0));
    }
    // Three blocks fill backup slots 0 to 2, so the next index slot must be empty.
    EXPECT_EQ(ReadBytes(sd, 3 * 512, 512), Bytes(512, 0));
}

TEST(RecsimCard, SameScenarioSameBytes)
{
    CScenario s = SmallCard();
    s.name = "again";
    auto a = recsimtest::RunScenario(s);
    auto b = recsimtest::RunScenario(s);
    ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
    EXPECT_EQ(a.manifest, b.manifest);
    // Only ranges where the writer puts something are compared, not the whole image: the front,
    // both disk-information copies, four index slots per copy, the settings and two data blocks of
    // 16 MiB each. The backup is compared in full afterwards.
    for (auto [at, n] : std::vector<std::pair<uint64_t, size_t>>{
             {0, 0x100000}, {0x6000000, 512}, {0x7000000, 512}, {kIndex1, 2048}, {kIndex2, 2048},
             {0xC000000, 512}, {kData, 2 * kBlock}})
        EXPECT_EQ(ReadBytes(ImagePath(a), at, n), ReadBytes(ImagePath(b), at, n)) << at;
    EXPECT_EQ(recsimtest::ReadWhole(SdPath(a)), recsimtest::ReadWhole(SdPath(b)));
}

TEST(RecsimCard, ScenariosTheCardCannotHoldAreRefused)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // spoils a fresh SmallCard, so a case has just its own reason to be refused.
        void (*change)(CScenario*);
        const char* message;
    };
    // Some cases sit right at a limit. The runs last seconds 0 to 3, so an event at second 4 is
    // one too late. A block has 1024 chunks, so 1023 stale ones leave room for a single real
    // chunk. With slots 0 and 3, the first free slot is 1, not the 3 where the unindexed block
    // would lie.
    const Case cases[] = {
        {"too few blocks", [](CScenario* s) { s->card.blocks = 1; }, "cannot hold"},
        {"five channels", [](CScenario* s) { s->channels = 5; }, "4 channels"},
        {"size outside the table",
         [](CScenario* s) {
             s->width = 400;
             s->height = 304;
         },
         "records 352x288"},
        {"slots for too few blocks", [](CScenario* s) { s->card.slots = {0}; }, "slots"},
        {"slot used twice", [](CScenario* s) { s->card.slots = {1, 1}; }, "distinct"},
        {"event after the run", [](CScenario* s) { s->card.events = {{0, 4, 1}}; }, "outside"},
        {"no room for stale chunks", [](CScenario* s) { s->card.staleChunks = 1023; }, "room"},
        {"unindexed block where no reader looks",
         [](CScenario* s) {
             s->card.unindexed = true;
             s->card.slots = {0, 3};
         },
         "first free slot"},
    };
    for (const Case& c : cases) {
        CScenario s = SmallCard();
        s.name = "refused";
        c.change(&s);
        auto r = recsimtest::RunScenario(s);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
        // A refused scenario must leave neither image nor manifest behind, so that a later reader
        // can't pick up a half-made card.
        EXPECT_FALSE(std::filesystem::exists(r.dir + "/refused_card.img")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(r.dir + "/refused.json")) << c.what;
    }
}

TEST(RecsimCard, CardSectionIsParsed)
{
    CScenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario("[recorder]\nchannels = 4\n[disk]\nenabled = 0\n[card]\nenabled = 1\n"
                              "events = 0:5:1, 0:7:8\nslots = 3\nuser1 = a b\nzone_row = 40\n",
                              &s, &error))
        << error;
    EXPECT_TRUE(s.card.enabled);
    ASSERT_EQ(s.card.events.size(), 2u);
    EXPECT_EQ(s.card.events[1].code, 8);
    EXPECT_EQ(s.card.slots, std::vector<int>{3});
    EXPECT_EQ(s.card.user1, "a b");
    // The form is right and only the code 3 is not accepted, while codes 1 and 8 pass above.
    EXPECT_FALSE(ParseScenario("[card]\nevents = 0:5:3\n", &s, &error));
    EXPECT_FALSE(ParseScenario("[card]\ncar_info = twenty characters long\n", &s, &error));
    // Car information holds 18 characters: the 19th would meet the sub-block checksum.
    EXPECT_FALSE(ParseScenario("[card]\ncar_info = NINETEEN CHARS CAR!\n", &s, &error));
    // The text starts at byte 81 after a leading space, so 18 characters end at 98 and leave byte
    // 99 for the closing zero, directly before the checksum at 100.
    EXPECT_TRUE(ParseScenario("[card]\ncar_info = EIGHTEEN CHARS CAR\n", &s, &error)) << error;
    // Together with the accepted 40 above, this fixes the last valid row.
    EXPECT_FALSE(ParseScenario("[card]\nzone_row = 41\n", &s, &error));
}

// The demo card of the build: four channels, two recordings with a pause,
// events and a settings record without accounts, as its manifest says.
TEST(RecsimCard, DemoCardOfTheBuild)
{
    const char* bin = std::getenv("QUORBIN_BINARY_DIR");
    std::string dir = std::string(bin != nullptr ? bin : ".") + "/demo-card";
    std::ifstream f(dir + "/demo.json");
    // The demo card is made by the build and not by this test. Where it does not exist the test is
    // skipped instead of failing.
    if (!f)
        GTEST_SKIP() << "no demo card in " << dir;
    const json m = json::parse(f)["card"];
    EXPECT_EQ(m["channels"], 4);
    ASSERT_GE(m["records"].size(), 2u);
    const json& a = m["records"][0];
    const json& b = m["records"][1];
    // A recording that followed without a pause would start at exactly end_counter + 1, so
    // anything greater proves the gap.
    EXPECT_GT(b["start_counter"].get<uint32_t>(), a["end_counter"].get<uint32_t>() + 1);
    EXPECT_FALSE(a["events"].empty());
    EXPECT_EQ(m["settings"]["user1"], "");
    EXPECT_EQ(m["settings"]["user2"], "");
    ExpectImageAsManifest(dir + "/demo_card.img", m);
    EXPECT_EQ(ReadBytes(dir + "/demo_card.sd", 0xFFC00, 512),
              ReadBytes(dir + "/demo_card.img", 0x6000000, 512));
}

// Other tests take cards through the shared helper, from ini text.
TEST(RecsimCard, SharedHelperRecordsACard)
{
    SimulatedDisk d;
    std::string why;
    ASSERT_TRUE(RecordScenario("recsim-card", "helper",
                               "[recorder]\nname = helper\nchannels = 1\nfile_seconds = 3\n"
                               "width = 176\nheight = 144\nfps = 2\n[disk]\nenabled = 0\n"
                               "[card]\nenabled = 1\nblocks = 2\nopen = 1\n",
                               &d, &why))
        << why;
    EXPECT_EQ(d.card, d.dir + "/helper_card.img");
    EXPECT_TRUE(std::filesystem::exists(d.cardSd));
    // The disk is switched off in the ini text, so the manifest lists no disk files even though
    // the card was recorded.
    EXPECT_TRUE(d.manifest["files"].empty());
    ExpectImageAsManifest(d.card, d.manifest["card"]);
    // Removed only when the ASSERT above passed; after a failed recording the directory stays for
    // a look.
    std::filesystem::remove_all(d.dir);
}
