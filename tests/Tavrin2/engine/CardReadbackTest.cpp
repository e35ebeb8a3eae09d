// The demo card and scenario cards of the recorder simulator read back
// through the card layout: what each manifest says a sound reader finds.
#ifdef QUORBIN_CARD_READBACK

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "BootImage.h"
#include "CardDisk.h"
#include "CardGprmc.h"
#include "CardIndex.h"
#include "CardTime.h"
#include "support/Recsim.h"

using nlohmann::json;

namespace {

// The record counts years from 1800, so a stored 226 prints as 2026. The fields are zero-padded
// and run from year to second, so comparing two of these texts as strings also compares the times;
// the cut backup test relies on that.
std::string TimeText(const CardTime& t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year + 1800, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

// Reads chunk k of the data block at dataPos; false when its record is not
// valid for id.
bool ReadChunk(CStoDrive& drive, uint64_t dataPos, uint32_t k, uint32_t id, CardChunkRecord* c)
{
    // k is widened before the multiplication so that the offset is computed in 64 bits.
    uint64_t at = dataPos + static_cast<uint64_t>(k) * kCardChunkSize + kCardChunkRecordOffset;
    // The check wants the record as it lies on the card, so it comes before the byte swap. After a
    // false return c may hold unswapped bytes, and callers must not use its fields.
    if (!drive.Read(at, c, sizeof *c) || !IsFrameHeader(c, id))
        return false;
    SwapChunkRecord(c);
    return true;
}

// One block of the index against its manifest record, chunk by chunk.
void CheckBlock(CStoDrive& drive, const CardBlock& b, const json& m, const json& card, uint32_t id)
{
    // Names the block in every failure below, as the same checks run for many blocks of the card
    // and again for the backup.
    SCOPED_TRACE("block of sequence " + std::to_string(m["sequence"].get<uint32_t>()));
    const CardBlockRecord& r = b.rec;
    EXPECT_EQ(r.startCounter, m["start_counter"].get<uint32_t>());
    EXPECT_EQ(r.endCounter, m["end_counter"].get<uint32_t>());
    EXPECT_EQ(CardTimeAsUtc(r.startTime), m["start_stamp"].get<int64_t>());
    EXPECT_EQ(CardTimeAsUtc(r.endTime), m["end_stamp"].get<int64_t>());
    EXPECT_EQ(TimeText(r.startTime), m["start"].get<std::string>());
    EXPECT_EQ(TimeText(r.endTime), m["end"].get<std::string>());
    EXPECT_EQ(r.state, m["state"].get<int>());
    EXPECT_EQ(r.chunkFlag != 0, m["chunk_flag"].get<bool>());
    const json& events = m["events"];
    // Fatal, because the loop below indexes r.events by the manifest's count.
    ASSERT_EQ(BlockEventCount(r), static_cast<int>(events.size()));
    for (size_t e = 0; e < events.size(); ++e) {
        EXPECT_EQ(r.events[e].counter, events[e]["counter"].get<uint32_t>());
        EXPECT_EQ(CardTimeAsUtc(r.events[e].time), events[e]["stamp"].get<int64_t>());
        EXPECT_EQ(r.events[e].code, events[e]["code"].get<int>());
    }

    // The reader plays chunks 0 .. end - start, each continuing the block.
    const json& chunks = m["chunk_list"];
    // BlockLastChunk gives a position, not a count: counters 200 to 202 give 2, for three chunks.
    // A mismatch stops here, before chunks are read that the block doesn't own.
    ASSERT_EQ(BlockLastChunk(r) + 1, chunks.size());
    for (uint32_t k = 0; k < chunks.size(); ++k) {
        SCOPED_TRACE("chunk " + std::to_string(k));
        const json& want = chunks[k];
        CardChunkRecord c{};
        ASSERT_TRUE(ReadChunk(drive, b.dataPos, k, id, &c));
        // The counter follows from the position alone: in a block starting at 400, chunk 3 must
        // carry 403. The next line checks the same counter against the manifest's own list.
        EXPECT_EQ(c.counter, r.startCounter + k);
        EXPECT_EQ(c.counter, want[0].get<uint32_t>());
        EXPECT_EQ(ChunkChannel(c), want[1].get<int>());
        EXPECT_EQ(CardTimeAsUtc(c.time), want[2].get<int64_t>());
        EXPECT_EQ(c.noPicture != 0, want[3].get<int>() != 0);
        EXPECT_EQ(c.eventCode, want[4].get<int>());
        // The manifest has no entry of its own for the flag; it must be set exactly when the event
        // code is not 0.
        EXPECT_EQ(c.eventFlag != 0, want[4].get<int>() != 0);
        EXPECT_EQ(c.pictureMode, card["picture_mode"].get<int>());
        // Only the low five bits are compared with the frame rate; the upper bits of the field are
        // masked off.
        EXPECT_EQ(c.fps & 31, card["fps"].get<int>());
        double lat = 0, lon = 0, speed = 0;
        bool fix = ParseGprmc(ChunkNmea(c), &lat, &lon, &speed, nullptr);
        // A null latitude in the manifest means the chunk has no fix, and then ParseGprmc must
        // refuse the text. Position and speed are compared only when it accepted it.
        EXPECT_EQ(fix, !want[5].is_null());
        if (fix) {
            EXPECT_NEAR(lat, want[5].get<double>(), 1e-4);
            EXPECT_NEAR(lon, want[6].get<double>(), 1e-4);
            // A tenth of a knot is 0.1852 km/h, so a last-digit difference in the sentence stays
            // inside this tolerance.
            EXPECT_NEAR(speed, want[7].get<double>(), 0.2);
        }
        if (ChunkSampleCount(c) > 0) {
            EXPECT_EQ(c.samples[0], want[8].get<int>());
            EXPECT_EQ(c.samples[1], want[9].get<int>());
            EXPECT_EQ(c.samples[2], want[10].get<int>());
        }
    }
    // What lies behind (stale chunks, an older format, nothing) does not
    // continue the block.
    if (chunks.size() < kCardChunksPerBlock) {
        // This chunk exists only if the block isn't full; position kCardChunksPerBlock would
        // already lie past the block. After counters 400 to 404, chunk 5 may be invalid or carry
        // some other counter, but it must not be a valid 405. valid is tested first because c is
        // only swapped then.
        CardChunkRecord c{};
        bool valid = ReadChunk(drive, b.dataPos, static_cast<uint32_t>(chunks.size()), id, &c);
        EXPECT_FALSE(valid && c.counter == r.startCounter + chunks.size());
    }
}

// The card and its .sd backup read back as the manifest m says.
void CheckCard(const std::string& card, const std::string& sd, const json& m)
{
    // The checks go from the disk information to the index, the settings and the backup. A fatal
    // failure leaves only this function, so the caller still gets to its own cleanup.
    const uint32_t id = m["format_id"].get<uint32_t>();
    const json& records = m["records"];
    CStoDrive drive;
    ASSERT_TRUE(drive.OpenFile(card, false));

    CardDiskInfoRecord info{};
    // The result is compared, not required, since one scenario has two differing ids. Even then
    // info must be filled with the id and block count the manifest names.
    EXPECT_EQ(ReadDiskInfoPair(drive, &info), m["disk_info_pair_ok"].get<bool>());
    EXPECT_EQ(info.formatId, id);
    EXPECT_EQ(info.blockCount, m["blocks"].get<int>());
    EXPECT_EQ(TimeText(info.formatted), m["formatted"].get<std::string>());

    CCardIndex index;
    if (!m["disk_info_pair_ok"].get<bool>()) {
        // Differing ids: the card is refused until it is formatted again.
        EXPECT_FALSE(index.LoadCard(drive));
    } else {
        ASSERT_TRUE(index.LoadCard(drive));
        EXPECT_EQ(index.FormatId(), id);
        // Copy() counts from 0, the manifest from 1.
        EXPECT_EQ(index.Copy() + 1, m["index_winner"].get<int>());
        EXPECT_EQ(index.Recovered(), m["unindexed"].get<bool>());
        const std::string copy = m["index_winner"] == 1 ? "index1" : "index2";
        std::vector<json> found;
        // Expected are the records in the winning index copy and, for an unindexed card, the very
        // last record, which the reader has to rebuild from its chunks. That record is recognised
        // by its address, so r must stay a reference; a copy would never match.
        for (const json& r : records)
            if (r[copy].get<bool>() || (m["unindexed"].get<bool>() && &r == &records.back()))
                found.push_back(r);
        ASSERT_EQ(index.Blocks().size(), found.size());
        for (size_t i = 0; i < found.size(); ++i) {
            const CardBlock& b = index.Blocks()[i];
            EXPECT_EQ(b.rec.sequence, found[i]["sequence"].get<uint32_t>());
            EXPECT_EQ(b.slot, found[i]["slot"].get<uint32_t>());
            EXPECT_EQ(b.dataPos, kCardData + b.slot * kCardBlockSize);
            // Only the last block may be marked as rebuilt, and only on an unindexed card.
            EXPECT_EQ(b.rec.rebuilt != 0, m["unindexed"].get<bool>() && i + 1 == found.size());
            CheckBlock(drive, b, found[i], m, id);
        }
    }

    CardSettingsRecord settings{};
    const json& want = m["settings"];
    bool read = ReadSettingsRecord(drive, &settings);
    // Settings on the card are not enough: with differing disk information ids the read must fail
    // too, as in DiskInfoIdsDiffer, which sets settings = 1.
    EXPECT_EQ(read, !want.is_null() && m["disk_info_pair_ok"].get<bool>());
    if (read) {
        // A bad sub-block empties only the car text, frame rate and video format. Accounts, zone
        // and speed unit are still expected: BadSubBlock loses LOST but keeps the user name.
        bool sub = want["sub_block_ok"].get<bool>();
        EXPECT_EQ(SettingsCarInfo(settings), sub ? want["car_info"].get<std::string>() : "");
        EXPECT_EQ(settings.frameRate, sub ? want["frame_rate"].get<uint32_t>() : 0u);
        EXPECT_EQ(settings.videoFormat, sub ? want["video_format"].get<uint32_t>() : 0u);
        EXPECT_EQ(CardText(settings.user1, 16), want["user1"].get<std::string>());
        EXPECT_EQ(CardText(settings.password1, 16), want["password1"].get<std::string>());
        EXPECT_EQ(CardText(settings.user2, 16), want["user2"].get<std::string>());
        EXPECT_EQ(CardText(settings.password2, 16), want["password2"].get<std::string>());
        EXPECT_EQ(settings.zoneIndex, want["zone_group"].get<uint32_t>());
        EXPECT_EQ(settings.speedUnit, want["speed_unit"].get<uint32_t>());
        // The stored offset is 43200 higher than the real one, so 39600 stands for -3600. The cast
        // to a signed type comes before the subtraction to let the result go negative.
        EXPECT_EQ(static_cast<int64_t>(settings.zoneOffset) - 43200, want["zone_offset"].get<int64_t>());
    }

    // The backup: the winning copy's blocks in export order.
    CStoDrive file;
    ASSERT_TRUE(file.OpenFile(sd, false));
    CCardIndex backup;
    ASSERT_TRUE(backup.LoadBackup(file));
    EXPECT_TRUE(backup.HasDiskInfo());
    EXPECT_EQ(backup.DiskInfo().blockCount, m["blocks"].get<int>());
    std::vector<json> exported;
    for (const json& r : records)
        if (!r["sd_slot"].is_null())
            exported.push_back(r);
    ASSERT_EQ(backup.Blocks().size(), exported.size());
    EXPECT_EQ(exported.size(), m["sd_blocks"].get<size_t>());
    for (size_t i = 0; i < exported.size(); ++i) {
        const CardBlock& b = backup.Blocks()[i];
        // Blocks() is sorted by sequence while slots follow the export order, so the slot is
        // compared with the manifest's sd_slot and not with i.
        EXPECT_EQ(b.slot, exported[i]["sd_slot"].get<uint32_t>());
        EXPECT_EQ(b.dataPos, kSdData + b.slot * kCardBlockSize);
        CheckBlock(file, b, exported[i], m, backup.FormatId());
    }
}

TEST(CardReadback, DemoCard)
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    const std::string dir = std::string(build) + "/demo-card";
    std::ifstream in(dir + "/demo.json");
    ASSERT_TRUE(in) << "no demo card in " << dir;
    // m has to be a copy: the parsed document is a temporary that ends with this statement.
    json m = json::parse(in)["card"];
    EXPECT_EQ(m["channels"], 4);
    EXPECT_GE(m["records"].size(), 2u);
    CheckCard(dir + "/" + m["image"].get<std::string>(), dir + "/" + m["sd"].get<std::string>(), m);
    // The front passes the check the player makes on a real card: its
    // partition table and signature are the boot image's, byte for byte.
    std::ifstream image(dir + "/" + m["image"].get<std::string>(), std::ios::binary);
    std::string front(512, '\0');
    ASSERT_TRUE(image.read(front.data(), 512));
    const std::vector<uint8_t> boot = BuildBootImage();
    // Bytes 446 to 511 are the 64 bytes of the partition table and the two signature bytes. The
    // boot code before them is not compared.
    EXPECT_EQ(front.substr(446), std::string(boot.begin() + 446, boot.begin() + 512));
}

// The first byte past a block's chunks.
uint64_t DataEndOf(const CardBlock& b)
{
    // Both counters are inclusive, so 7000 to 7002 gives three chunks. The block must have its end
    // set, as an end below the start would wrap.
    return b.dataPos + (uint64_t(b.rec.endCounter) - b.rec.startCounter + 1) * kCardChunkSize;
}

// Copies of the demo backup cut at a few places: the reader lists what its
// index names and says where the readable data ends.
TEST(CardReadback, CutBackupSaysWhereItsDataEnds)
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    const std::string dir = std::string(build) + "/demo-card";
    std::ifstream in(dir + "/demo.json");
    ASSERT_TRUE(in) << "no demo card in " << dir;
    const std::string sd = dir + "/" + json::parse(in)["card"]["sd"].get<std::string>();
    CStoDrive whole;
    ASSERT_TRUE(whole.OpenFile(sd, false));
    CCardIndex full;
    ASSERT_TRUE(full.LoadBackup(whole));
    // The whole file is the control: without it, a reader that reports every backup as cut would
    // pass the cases below.
    EXPECT_FALSE(full.DataEnd().cut);
    ASSERT_LE(DataEndOf(full.Blocks().back()), whole.Size());
    const std::vector<CardBlock> blocks = full.Blocks();
    ASSERT_GE(blocks.size(), 2u);
    // Gives the first block at least five chunks, so the cut 100 bytes into chunk 3 falls within
    // its data.
    ASSERT_GT(blocks[0].rec.endCounter, blocks[0].rec.startCounter + 3);
    const CardBlock& last = blocks.back();

    struct Case {
        const char* name;
        uint64_t size;
        const CardBlock* block;  // the block whose data is cut
        CardTime end;            // where the readable data ends
        bool inside;             // end lies inside the cut block
    };
    // Three places matter: within a chunk, exactly between two blocks, and just before the end.
    // Only at the border is the time known exactly, as the end of the first block; the other cases
    // leave end empty and are checked against the range of the cut block.
    const Case cases[] = {
        {"inside a chunk of the first block", blocks[0].dataPos + 3 * kCardChunkSize + 100, &blocks[0], {}, true},
        {"where the second block's data starts", blocks[1].dataPos, &blocks[1], blocks[0].rec.endTime, false},
        {"one byte short of the last chunk", DataEndOf(last) - 1, &last, {}, true},
    };
    std::filesystem::path cut = std::filesystem::temp_directory_path() / "quorbin_cut_backup.sd";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the whole backup again, because the previous one shortened the
        // copy.
        std::filesystem::copy_file(sd, cut, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(cut, c.size);
        CStoDrive file;
        ASSERT_TRUE(file.OpenFile(cut.string(), false));
        CCardIndex index;
        ASSERT_TRUE(index.LoadBackup(file));
        EXPECT_EQ(index.Blocks().size(), blocks.size());  // the index still names every block
        const CardDataEnd& end = index.DataEnd();
        EXPECT_TRUE(end.cut);
        // The reported offset is the size of the shortened file itself, not rounded down to a
        // chunk: in the first case it includes the 100 odd bytes.
        EXPECT_EQ(end.offset, c.size);
        ASSERT_TRUE(end.hasTime);
        if (c.inside) {
            EXPECT_GE(TimeText(end.time), TimeText(c.block->rec.startTime));
            EXPECT_LE(TimeText(end.time), TimeText(c.block->rec.endTime));
        } else {
            EXPECT_EQ(TimeText(end.time), TimeText(c.end));
        }
    }
    std::filesystem::remove(cut);
}

struct CardScenario {
    const char* name;
    const char* card;  // the [card] keys
    const char* recorder = "";  // more [recorder] keys (a later key wins)
    bool picture = false;       // the camera records pictures
};

// GoogleTest finds this by argument lookup and shows the scenario's name instead of the raw bytes
// of the struct.
void PrintTo(const CardScenario& s, std::ostream* os)
{
    *os << s.name;
}

class CardScenarios : public testing::TestWithParam<CardScenario> {};

// Small cards: one camera recording chunks without picture (one chunk a
// second, nothing to encode), except where the picture matters.
TEST_P(CardScenarios, ReadBackAsTheManifestSays)
{
    const CardScenario& p = GetParam();
    // The order of the parts matters: p.recorder comes before the [card] line so that its keys
    // land in [recorder], and after the defaults so that they win. StaleAfter300 thus replaces
    // file_seconds = 6 with 300.
    std::string ini = std::string("[recorder]\nname = t\ndate = 2026-05-02\nstart = 08:00:00\n"
                                  "channels = 1\nfiles_per_day = 3\nfile_seconds = 6\n"
                                  "gap_seconds = 30\nwidth = 352\nheight = 288\nfps = 5\n"
                                  "route = 48.1351,11.5820; 48.1402,11.5660\nspeed_kmh = 40\n") +
                      p.recorder + "\n[card]\nenabled = 1\nblocks = 8\n" +
                      (p.picture ? "" : "no_picture_channels = 0\n") + p.card + "\n";
    SimulatedDisk sim;
    std::string why;
    ASSERT_TRUE(RecordScenario(std::string("cardrb-") + p.name, "t", ini, &sim, &why)) << why;
    ASSERT_FALSE(sim.card.empty());
    CheckCard(sim.card, sim.cardSd, sim.manifest["card"]);
    // Reached even when CheckCard stopped at a fatal failure, so the scenario's folder doesn't
    // stay behind.
    std::filesystem::remove_all(sim.dir);
}

// Each name also becomes part of a test name, so it must be unique and hold only letters, digits
// and underscores.
const CardScenario kScenarios[] = {
    {"Events", "events = 0:1:1, 1:2:2, 2:0:8, 2:3:16\nchunk_flag_runs = 1\n"
               "settings = 1\ncar_info = EIGHTEEN CHARS CAR"},
    {"OpenLast", "open = 1"},
    {"Unindexed", "unindexed = 1\nevents = 2:1:2"},
    {"StaleAfter300", "open = 1\nstale_chunks = 3", "files_per_day = 1\nfile_seconds = 300"},
    {"OlderFormat", "old_format_chunks = 2\nstale_chunks = 1\nformat_id = 10020"},
    {"SlotsOutOfOrder", "slots = 5, 0, 1\nopen = 1"},
    {"IndexCopiesDiffer", "index2_behind = 1"},
    {"IndexCopy2Wins", "index1_behind = 2"},
    {"DiskInfoIdsDiffer", "format_id = 10005\nformat_id2 = 10010\nsettings = 1"},
    {"Accounts", "settings = 1\nuser1 = alice\npassword1 = secret1\nuser2 = bob\npassword2 = pw2\n"
                 "zone_row = 27\nspeed_unit = 1\ncar_info = CAR 7\nbad_front = 1"},
    {"BadSubBlock", "settings = 1\ncar_info = LOST\nuser1 = kept\nbad_sub_block = 1"},
    {"WithPicture", "events = 1:2:1", "no_fix_channels = 0", true},
};

INSTANTIATE_TEST_SUITE_P(Card, CardScenarios, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<CardScenario>& i) { return i.param.name; });

}  // namespace

#endif
