/*
 * Turns a scenario into a simulated player card image, a matching .sd backup and a JSON manifest
 * of what both contain. Each run's channels are encoded into timed units, cut into chunks, merged
 * in time order and grouped into blocks; WriteCard then gives the blocks their counters, events,
 * slots and index copies. The scenario's limits are checked before the output files are created,
 * because the backup's size and the slots depend on the complete block list. Records are
 * zero-filled buffers whose check value is put in last. A failure at any step removes both output
 * files and leaves the caller's result unset.
 */
#include "CardImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "CardFront.h"
#include "CardTables.h"
#include "CardUnits.h"
#include "CodeEntry.h"
#include "CorsaneWriter.h"
#include "InfoText.h"
#include "ParallelJobs.h"
#include "RecordStream.h"

namespace ct = cardtables;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Samples per second of the test tone, shared out over the frames of each second.
constexpr int kAudioRate = 8000;
constexpr uint32_t kStaleCounterStep = 100000;  // how far an older recording's counters lie
constexpr int kSamplesPerChunk = 1;

// Time-zone rows 1-40: hours and quarter hours.
constexpr int kZones[41][2] = {
    {0, 0},   {0, 0},   {1, 0},   {2, 0},   {3, 0},   {3, 2},   {4, 0},   {4, 2},   {5, 0},
    {5, 2},   {5, 3},   {6, 0},   {6, 2},   {7, 0},   {8, 0},   {9, 0},   {9, 2},   {10, 0},
    {10, 2},  {11, 0},  {11, 2},  {12, 0},  {12, 3},  {13, 0},  {14, 0},  {-1, 0},  {-2, 0},
    {-2, -2}, {-3, 0},  {-3, -2}, {-4, 0},  {-4, -2}, {-5, 0},  {-6, 0},  {-7, 0},  {-8, 0},
    {-9, 0},  {-9, -2}, {-10, 0}, {-11, 0}, {-12, 0}};

// Numbers the whole-hour zones from 1: zero gives 1, the hours west follow as 2 to 13, the hours
// east as 14 to 25. So -5 gives 6 and 5 gives 18.
int ZoneGroup(int hours)
{
    // Hours beyond 12 share the group of 12, since 13 + 13 would leave the range.
    if (hours > 12)
        return 25;
    if (hours > 0)
        return hours + 13;
    if (hours < -12)
        return 13;
    return 1 - hours;
}

// A piece of stream with the second it belongs to; CutChunks splits on that second.
struct CUnit {
    std::vector<uint8_t> bytes;
    uint32_t stamp;
};

// The stream data and the values its record needs. Cutting fills in the channel, time and data;
// WriteCard sets counter, event code and flag once the whole run is in order.
struct CChunk {
    int channel = 0;
    uint32_t stamp = 0;
    bool noPicture = false;
    std::vector<uint8_t> data;  // stream data, at most kStreamBytes
    uint32_t counter = 0;
    int eventCode = 0;
    bool flag = false;
};

// Consecutive chunks of a single run, so their counters have no gaps. inCopy tells which of the
// two index copies lists the block, and oldFormat and stale count the leftover chunks written
// behind its own. The record is filled in only when the block is written.
struct CBlock {
    int run = 0;
    std::vector<CChunk> chunks;
    uint32_t sequence = 0;
    int slot = 0;
    bool inCopy[2] = {true, true};
    bool open = false;
    int oldFormat = 0, stale = 0;
    std::vector<uint8_t> record;
};

// A channel's units of one run, in recording order.
bool ChannelUnits(const CScenario& cs, int channel, uint32_t start, int seconds,
                  std::vector<CUnit>* units, std::string* error)
{
    // The whole run is encoded before any unit is built. Each second then gives an optional info
    // unit, followed for every frame by its time unit, its picture and its sound.
    std::vector<CVideoPacket> packets;
    if (!EncodeVideoPackets(cs, channel, start, seconds, &packets, error))
        return false;
    // Each channel has a pitch of its own: channel 0 sounds at 400 Hz, channel 2 at 600 Hz.
    double tone = 400.0 + 100.0 * channel;
    // Counts on through the whole run, so the sine keeps its phase across frame and second
    // borders.
    int64_t sampleNo = 0;
    size_t p = 0;
    for (int sec = 0; sec < seconds; ++sec) {
        uint32_t stamp = start + static_cast<uint32_t>(sec);
        if (cs.info) {
            CUnit u{{}, stamp};
            AppendCardObdUnit(CardObdRecord(cs, channel, stamp, start), &u.bytes);
            units->push_back(std::move(u));
        }
        // p is not reset with f: it runs over the whole run, so the encoder must deliver seconds *
        // fps packets, one for each frame.
        for (int f = 0; f < cs.fps; ++f, ++p) {
            CUnit u{{}, stamp};
            // Microseconds, worked out from the start of the second so that rounding does not add
            // up: at 30 fps frame 1 lies at 33333 and frame 29 at 966666.
            uint64_t pts = static_cast<uint64_t>(stamp) * 1000000u +
                           static_cast<uint64_t>(f) * 1000000u / static_cast<uint64_t>(cs.fps);
            AppendCardPtsUnit(pts, &u.bytes);
            units->push_back(std::move(u));
            CUnit v{{}, stamp};
            AppendCardVideoUnits(packets[p].data, &v.bytes);
            units->push_back(std::move(v));
            if (cs.audio) {
                // Both bounds are rounded down to an even sample, and a frame's end is the next
                // one's start, so no sample is lost. At 30 fps frame 0 takes samples 0 to 265 and
                // frame 1 takes 266 to 531; the last frame ends at 8000.
                int a0 = f * kAudioRate / cs.fps / 2 * 2;
                int a1 = (f + 1) * kAudioRate / cs.fps / 2 * 2;
                std::vector<int16_t> samples;
                for (int i = a0; i < a1; ++i) {
                    double x = std::sin(2.0 * 3.14159265358979323846 * tone *
                                        static_cast<double>(sampleNo++) / kAudioRate);
                    // An amplitude of 8000 stays well inside 16 bits.
                    samples.push_back(static_cast<int16_t>(std::lround(x * 8000.0)));
                }
                CUnit a{{}, stamp};
                AppendCardPcmUnit(samples, &a.bytes);
                units->push_back(std::move(a));
            }
        }
    }
    return true;
}

// Cuts a channel's units into chunk stream data: whole units where they fit,
// the rest of a chunk zero; a unit longer than a chunk runs on into the next.
// A second's first unit opens a chunk, so that a chunk holds one second and
// its time labels every frame in it.
std::vector<CChunk> CutChunks(int channel, const std::vector<CUnit>& units)
{
    std::vector<CChunk> out;
    CChunk cur;
    cur.channel = channel;
    // Does nothing on an empty chunk, so calling it twice adds no blank one. Only the data is
    // cleared: the channel stays, and the stamp is set anew with the next first byte.
    auto flush = [&]() {
        if (!cur.data.empty())
            out.push_back(cur);
        cur.data.clear();
    };
    for (const CUnit& u : units) {
        // A unit that would overflow the chunk moves to a new one only if it fits there whole.
        // With room for 100 bytes and 80 used, a unit of 30 opens a new chunk, while one of 150
        // starts at byte 80 and is split 20, 100 and 30.
        if (!cur.data.empty() && u.stamp != cur.stamp)
            flush();
        else if (cur.data.size() + u.bytes.size() > ct::kStreamBytes &&
                 u.bytes.size() <= ct::kStreamBytes)
            flush();
        size_t pos = 0;
        while (pos < u.bytes.size()) {
            // The time comes from the unit that opens the chunk, also when that is the rest of a
            // long unit.
            if (cur.data.empty())
                cur.stamp = u.stamp;
            size_t take = std::min(u.bytes.size() - pos, ct::kStreamBytes - cur.data.size());
            cur.data.insert(cur.data.end(), u.bytes.begin() + static_cast<ptrdiff_t>(pos),
                            u.bytes.begin() + static_cast<ptrdiff_t>(pos + take));
            pos += take;
            // Flushing as soon as the chunk is full means the next pass finds room, so take is
            // above zero and the loop moves on.
            if (cur.data.size() == ct::kStreamBytes)
                flush();
        }
    }
    flush();
    return out;
}

// Builds the record that follows a chunk's stream data. Counter and format id are parameters
// because leftover chunks reuse a chunk with other values. With info not null it also gives the
// manifest's row for the chunk.
std::vector<uint8_t> ChunkRecord(const CScenario& s, const CChunk& c, uint32_t counter,
                                 uint32_t formatId, json* info)
{
    std::vector<uint8_t> r(ct::kRecord, 0);
    uint8_t* p = r.data();
    std::memcpy(p, ct::chunk::kMagic, 4);
    ct::PutBe32(p, ct::chunk::kCounter, counter);
    ct::PutCardTime(p, ct::chunk::kTime, c.stamp);
    p[ct::chunk::kChannel] = static_cast<uint8_t>(c.channel);
    p[ct::chunk::kFlag] = c.flag ? 1 : 0;
    p[ct::chunk::kEventFlag] = c.eventCode != 0 ? 1 : 0;
    p[ct::chunk::kPictureMode] = static_cast<uint8_t>(CardPictureMode(s.width, s.height));
    p[ct::chunk::kFps] = static_cast<uint8_t>(s.fps);
    ct::PutBe16(p, ct::chunk::kEventCode, static_cast<uint16_t>(c.eventCode));
    p[ct::chunk::kNoPicture] = c.noPicture ? 1 : 0;
    CInfoValues v = InfoValuesAt(s, c.channel, c.stamp);
    // Acceleration is stored in steps of 1/256, so 0.5 becomes 128 and -1 becomes -256, kept as
    // the 16-bit pattern 0xFF00.
    int g[3] = {static_cast<int>(std::lround(v.gx * 256)),
                static_cast<int>(std::lround(v.gy * 256)),
                static_cast<int>(std::lround(v.gz * 256))};
    // Without info these fields stay zero from the zero-filled record, and the manifest row
    // reports zeros or nulls to match.
    if (s.info) {
        p[ct::chunk::kSampleCount] = kSamplesPerChunk;
        for (int k = 0; k < kSamplesPerChunk; ++k)
            for (int a = 0; a < 3; ++a)
                ct::PutBe16(p, ct::chunk::kSamples + static_cast<uint32_t>(6 * k + 2 * a),
                            static_cast<uint16_t>(static_cast<int16_t>(g[a])));
        std::string text = InfoText(s, c.channel, c.stamp, v);
        // The RMC sentence alone: from '$' to the end of its checksum.
        size_t b = text.find('$');
        // The length e + 3 - b takes in the star and the two checksum digits after it. The text
        // must hold a '$' with a '*' behind it.
        size_t e = text.find('*', b);
        std::string rmc = text.substr(b, e + 3 - b);
        // Cutting at one byte less than the field leaves a zero at its end.
        std::memcpy(p + ct::chunk::kNmea, rmc.data(),
                    std::min<size_t>(rmc.size(), ct::chunk::kNmeaBytes - 1));
    }
    ct::PutBe32(p, ct::kFormatId, formatId);
    // Comes after all the fields, since a later change would no longer match the check value.
    ct::PutXor(p, ct::kRecord);
    if (info != nullptr) {
        // A position is null without a fix as well as without info, so it can't be confused with
        // latitude and longitude 0.
        auto gps = [&](double x) { return v.fix && s.info ? json(x) : json(nullptr); };
        *info = json::array({counter, c.channel, c.stamp, c.noPicture ? 1 : 0, c.eventCode,
                             gps(v.lat), gps(v.lon), s.info ? v.speedKmh : 0.0,
                             s.info ? g[0] : 0, s.info ? g[1] : 0, s.info ? g[2] : 0});
    }
    return r;
}

// Gives the manifest's form of a time, such as 2020-01-02 03:04:05.
std::string TimeText(uint32_t stamp)
{
    CorsaneTime t = CorsaneTimeFromStamp(stamp);
    char buf[32];
    // The remainders hold the fields to four and two digits, so the text of 19 characters fits the
    // buffer.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100,
                  t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

// Called once for each of the two copies, which differ only in the format id and the check value
// that follows from it. The block count goes into 16 bits.
std::vector<uint8_t> DiskInfoRecord(int blocks, uint32_t formatted, uint32_t formatId)
{
    std::vector<uint8_t> r(ct::kRecord, 0);
    uint8_t* p = r.data();
    ct::PutBe32(p, 0, ct::diskinfo::kMagic);
    ct::PutBe32(p, ct::diskinfo::kWord4, 0x10000000);
    ct::PutBe16(p, ct::diskinfo::kOne8, 1);
    ct::PutBe16(p, ct::diskinfo::kOne10, 1);
    ct::PutBe16(p, ct::diskinfo::kBlocks, static_cast<uint16_t>(blocks));
    ct::PutCardTime(p, ct::diskinfo::kFormatTime, formatted);
    ct::PutBe32(p, ct::kFormatId, formatId);
    ct::PutXor(p, ct::kRecord);
    return r;
}

// Writes the scenario's settings and reports the same values through info. The zone row is used as
// an index into kZones, so it must lie between 0 and 40.
std::vector<uint8_t> SettingsRecord(const CScenario& s, uint32_t formatId, json* info)
{
    namespace st = ct::settings;
    const CCardScenario& c = s.card;
    std::vector<uint8_t> r(ct::kRecord, 0);
    uint8_t* p = r.data();
    int hours = kZones[c.zoneRow][0];
    // The second column counts quarter hours of 900 seconds and carries the sign of the hours: row
    // 10 gives 5 * 3600 + 3 * 900 = 20700, row 27 gives -7200 - 1800 = -9000.
    int offset = hours * 3600 + kZones[c.zoneRow][1] * 900;
    int group = ZoneGroup(hours);
    ct::PutBe32(p, 0, st::kMagic);
    ct::PutLe32(p, st::kSubBlock, st::kSubBlockMark);
    ct::PutBe32(p, st::kVideoFormat, s.width <= 352 ? 1 : 0);
    ct::PutBe32(p, st::kFrameRate, static_cast<uint32_t>(s.fps));
    ct::PutBe32(p, st::kQuality, 1);
    for (uint32_t i = 0; i < 12; ++i)
        ct::PutBe32(p, st::kValues + 4 * i, 10);
    ct::PutBe32(p, st::kPark, 0);
    ct::PutBe32(p, st::kOne72, 1);
    ct::PutBe32(p, st::kZoneHour, static_cast<uint32_t>(hours + 11));
    p[st::kBlank] = ' ';
    // The texts go in without a terminator; the zeros of the fresh record follow a text shorter
    // than its field.
    std::memcpy(p + st::kCarInfo, c.carInfo.data(), c.carInfo.size());
    std::memcpy(p + st::kUser1, c.user1.data(), c.user1.size());
    std::memcpy(p + st::kUser2, c.user2.data(), c.user2.size());
    std::memcpy(p + st::kPassword1, c.password1.data(), c.password1.size());
    std::memcpy(p + st::kPassword2, c.password2.data(), c.password2.size());
    ct::PutBe32(p, st::kZoneGroup, static_cast<uint32_t>(group));
    ct::PutBe32(p, st::kSpeedUnit, static_cast<uint32_t>(c.speedUnit));
    std::memcpy(p + st::kZoneValid, "1000", 4);
    // Adding twelve hours keeps the stored value from going negative: -12 hours becomes 0, and
    // 20700 becomes 63900. The manifest keeps the offset without this shift.
    ct::PutLe32(p, st::kZoneOffset, static_cast<uint32_t>(offset + 43200));
    ct::PutBe32(p, ct::kFormatId, formatId);
    // The order matters: the sub-block gets its own check value, which may then be spoiled on
    // purpose, and the record's check value comes last. A bad sub-block thus sits in a record that
    // is itself consistent.
    ct::PutXor(p + st::kSubBlock, st::kSubBlockBytes);
    if (c.badSubBlock)
        p[st::kSubBlockSum] ^= 0xFF;
    ct::PutXor(p, ct::kRecord);
    *info = {{"car_info", c.carInfo},       {"user1", c.user1},
             {"password1", c.password1},    {"user2", c.user2},
             {"password2", c.password2},    {"zone_row", c.zoneRow},
             {"zone_group", group},         {"zone_offset", offset},
             {"speed_unit", c.speedUnit},   {"sub_block_ok", !c.badSubBlock},
             {"frame_rate", s.fps},         {"video_format", s.width <= 352 ? 1 : 0}};
    return r;
}

// An output file set to its full size at once and then written at given offsets, in any order.
// Create must succeed before Write or Close is called.
class CSparseFile {
public:
    // Covers the early returns; an error is not reported here, which is why the successful path
    // calls Close.
    ~CSparseFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Create(const std::string& path, uint64_t size, std::string* error)
    {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Setting the length first makes the ranges that are not written read as zeros, so unused
        // slots need no writes.
        if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            *error = "cannot create " + path;
            return false;
        }
        path_ = path;
        return true;
    }
    bool Write(uint64_t at, const void* data, size_t size, std::string* error)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            // pwrite may take less than it was given, so the loop goes on from where it stopped. A
            // result of 0 counts as an error, as it would otherwise repeat without end.
            ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(at));
            if (n <= 0) {
                *error = "cannot write " + path_;
                return false;
            }
            p += n;
            at += static_cast<uint64_t>(n);
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    bool Close(std::string* error)
    {
        int r = ::close(fd_);
        // Cleared before the result is checked, so the destructor does not close the same
        // descriptor again, even after a failure.
        fd_ = -1;
        if (r != 0) {
            *error = "cannot write " + path_;
            return false;
        }
        return true;
    }

private:
    int fd_ = -1;
    std::string path_;
};

// Encodes one run's channels on up to s.jobs threads and cuts them into chunks
// in time order.
bool RecordRun(const CScenario& cs, uint32_t start, int seconds, std::vector<CChunk>* out,
               std::string* error)
{
    // Sized before the jobs start, and each job writes only to its own channel's element, so the
    // jobs share no list and need no lock.
    std::vector<std::vector<CChunk>> perChannel(static_cast<size_t>(cs.channels));
    const bool ok = RunParallelJobs(perChannel.size(), cs.jobs, [&](size_t i, std::string* e) {
        const int ch = static_cast<int>(i);
        std::vector<CChunk>& chunks = perChannel[i];
        // Bit ch of the mask stands for channel ch: 5 takes the pictures from channels 0 and 2.
        // Such a channel skips the encoder and gives one chunk without data per second.
        if (cs.card.noPictureChannels & (1u << ch)) {
            for (int sec = 0; sec < seconds; ++sec) {
                CChunk c;
                c.channel = ch;
                c.stamp = start + static_cast<uint32_t>(sec);
                c.noPicture = true;
                chunks.push_back(c);
            }
            return true;
        }
        std::vector<CUnit> units;
        if (!ChannelUnits(cs, ch, start, seconds, &units, e))
            return false;
        chunks = CutChunks(ch, units);
        return true;
    }, error);
    if (!ok)
        return false;
    out->clear();
    for (auto& chunks : perChannel)
        out->insert(out->end(), chunks.begin(), chunks.end());
    // Orders by second, then by channel, whichever job finished first. The sort has to be stable:
    // several chunks of one channel can share a second, and swapping them would tear a unit that
    // runs on into the next chunk.
    std::stable_sort(out->begin(), out->end(), [](const CChunk& a, const CChunk& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.channel < b.channel;
    });
    return true;
}

// Builds the index record of a block and adds its events to the manifest's list. The block must
// hold at least one chunk, because the start and end fields come from the first and last.
std::vector<uint8_t> BlockRecord(const CBlock& b, uint32_t formatId, json* events)
{
    namespace bl = ct::block;
    std::vector<uint8_t> r(ct::kRecord, 0);
    uint8_t* p = r.data();
    ct::PutBe32(p, 0, bl::kMagic);
    ct::PutBe32(p, bl::kSequence, b.sequence);
    uint32_t n = 0;
    bool flag = false;
    int firstCode = 0;
    for (const CChunk& c : b.chunks) {
        flag = flag || c.flag;
        if (c.eventCode == 0)
            continue;
        // Entries are packed in chunk order: counter at 0, time at 4, code at 10. WriteCard has
        // already refused blocks with more events than the table holds.
        uint32_t at = bl::kEvents + n * bl::kEventSize;
        ct::PutBe32(p, at, c.counter);
        ct::PutCardTime(p, at + 4, c.stamp);
        ct::PutBe16(p, at + 10, static_cast<uint16_t>(c.eventCode));
        if (n == 0)
            firstCode = c.eventCode;
        // Counters run without gaps inside a block, so the difference from the first one is the
        // chunk's position in it.
        events->push_back({{"counter", c.counter},
                           {"chunk", c.counter - b.chunks.front().counter},
                           {"time", TimeText(c.stamp)},
                           {"stamp", c.stamp},
                           {"code", c.eventCode}});
        ++n;
    }
    ct::PutBe32(p, bl::kStartCounter, b.chunks.front().counter);
    ct::PutCardTime(p, bl::kStartTime, b.chunks.front().stamp);
    p[bl::kChunkFlag] = flag ? 1 : 0;
    // The first event alone decides the state: 0 without events, 1 when its code is 1, otherwise
    // 2. Codes 3 and then 1 therefore give 2.
    p[bl::kState] = static_cast<uint8_t>(n == 0 ? 0 : firstCode == 1 ? 1 : 2);
    p[bl::kEventCount] = static_cast<uint8_t>(n);
    // An open block keeps zeros in its end fields; the manifest still lists the true end.
    if (!b.open) {
        ct::PutBe32(p, bl::kEndCounter, b.chunks.back().counter);
        ct::PutCardTime(p, bl::kEndTime, b.chunks.back().stamp);
    }
    ct::PutBe16(p, bl::kWords, 1);
    ct::PutBe16(p, bl::kWords + 2, 1);
    ct::PutBe32(p, ct::kFormatId, formatId);
    ct::PutXor(p, ct::kRecord);
    return r;
}

}  // namespace

bool WriteCard(const CScenario& s, const std::string& dir, CCardOutput* out, std::string* error)
{
    const CCardScenario& c = s.card;
    CCardOutput paths;
    paths.image = dir + "/" + s.name + "_card.img";
    paths.sd = dir + "/" + s.name + "_card.sd";
    // The error_code overloads do not throw, and a file that is not there is no error.
    auto removeOutputs = [&]() {
        std::error_code ignored;
        fs::remove(paths.image, ignored);
        fs::remove(paths.sd, ignored);
    };
    // The message is taken by value, so a caller can pass *error itself.
    auto fail = [&](std::string m) {
        removeOutputs();
        *error = std::move(m);
        return false;
    };
    // Files left from an earlier call under the same names go first, so a refused scenario does
    // not leave them behind.
    removeOutputs();
    uint32_t id1 = c.formatId;
    // A second id of 0 means that both disk info copies carry the same id.
    uint32_t id2 = c.formatId2 != 0 ? c.formatId2 : c.formatId;
    // The larger id goes into the records, and the backup takes the disk info copy that has it.
    uint32_t formatId = std::max(id1, id2);

    // The recording runs: one per file slot of each day, all channels at once.
    CorsaneTime first{s.year, s.month, s.day, 0, 0, 0};
    uint32_t day0 = CorsaneTimeStamp(first);
    std::vector<std::pair<uint32_t, int>> runs;
    for (int d = 0; d < s.days; ++d)
        for (int f = 0; f < s.filesPerDay; ++f)
            runs.push_back({day0 + static_cast<uint32_t>(d) * 86400 +
                                static_cast<uint32_t>(s.startHour * 3600 + s.startMinute * 60 +
                                                      s.startSecond) +
                                static_cast<uint32_t>(f * (s.fileSeconds + s.gapSeconds)),
                            s.fileSeconds});

    // Each run takes a block at least: refuse before encoding anything.
    if (runs.size() > static_cast<size_t>(c.blocks))
        return fail("the card of " + std::to_string(c.blocks) + " blocks cannot hold the " +
                    std::to_string(runs.size()) + " recordings of the scenario");

    std::vector<CBlock> blocks;
    json runList = json::array();
    // Runs on over all the recordings, so no two chunks of the scenario's own recordings share a
    // counter.
    uint32_t counter = 1;
    for (size_t r = 0; r < runs.size(); ++r) {
        std::vector<CChunk> chunks;
        if (!RecordRun(s, runs[r].first, runs[r].second, &chunks, error))
            return fail(*error);
        if (r > 0) {
            uint32_t gap =
                runs[r].first - (runs[r - 1].first + static_cast<uint32_t>(runs[r - 1].second));
            // The pause between two runs shows as a jump in the counters, by one per second and by
            // at least one. If a run ends at counter 60 and the next starts 10 seconds later, that
            // one begins at 71.
            counter += std::max<uint32_t>(gap, 1);
        }
        for (CChunk& ch : chunks) {
            ch.counter = counter++;
            // Bit r marks all the chunks of run r: the value 2 flags the second run only.
            ch.flag = (c.chunkFlagRuns >> r) & 1;
        }
        for (const CCardEvent& e : c.events) {
            if (e.run != static_cast<int>(r))
                continue;
            uint32_t at = runs[r].first + static_cast<uint32_t>(e.second);
            // Takes the first chunk at or after the event's second that has no event yet, so two
            // events of the same second land in different chunks. Without such a chunk the event
            // is left out, of the manifest too.
            auto it = std::find_if(chunks.begin(), chunks.end(), [&](const CChunk& ch) {
                return ch.stamp >= at && ch.eventCode == 0;
            });
            if (it != chunks.end())
                it->eventCode = e.code;
        }
        json rj = {{"start", TimeText(runs[r].first)},
                   {"end", TimeText(runs[r].first + static_cast<uint32_t>(runs[r].second) - 1)},
                   {"chunks", chunks.size()},
                   {"first_block", blocks.size()}};
        // The codes in each channel's first and last picture of the recording
        // (null for a channel recorded without pictures).
        json first = json::array(), last = json::array();
        for (int ch = 0; ch < s.channels; ++ch) {
            if (c.noPictureChannels & (1u << ch)) {
                first.push_back(nullptr);
                last.push_back(nullptr);
                continue;
            }
            first.push_back(CodeEntry(PictureCode(ch, runs[r].first, 0, s.fps)));
            // Frames are numbered from 0 over the whole run: 60 seconds at 25 fps end with frame
            // 1499.
            last.push_back(CodeEntry(PictureCode(ch, runs[r].first, runs[r].second * s.fps - 1, s.fps)));
        }
        rj["first_codes"] = std::move(first);
        rj["last_codes"] = std::move(last);
        // Blocks are cut within one run, so a run's last block may be partly filled and the next
        // run opens a new one.
        for (size_t b = 0; b < chunks.size(); b += ct::kChunksPerBlock) {
            CBlock block;
            block.run = static_cast<int>(r);
            size_t e = std::min(chunks.size(), b + ct::kChunksPerBlock);
            block.chunks.assign(chunks.begin() + static_cast<ptrdiff_t>(b),
                                chunks.begin() + static_cast<ptrdiff_t>(e));
            blocks.push_back(std::move(block));
        }
        rj["blocks"] = blocks.size() - rj["first_block"].get<size_t>();
        runList.push_back(std::move(rj));
    }

    size_t count = blocks.size();
    if (count == 0)
        return fail("the scenario records nothing on the card");
    // The earlier check counted one block for each run; only now is the real number known, as a
    // long run takes several.
    if (count > static_cast<size_t>(c.blocks))
        return fail("the card of " + std::to_string(c.blocks) + " blocks cannot hold the " +
                    std::to_string(count) + " blocks the scenario records");
    if (count > ct::kSdMaxBlocks)
        return fail("a .sd backup holds " + std::to_string(ct::kSdMaxBlocks) +
                    " blocks at most; the scenario records " + std::to_string(count));
    if (!c.slots.empty()) {
        if (c.slots.size() != count)
            return fail("slots names " + std::to_string(c.slots.size()) + " index slots for " +
                        std::to_string(count) + " blocks");
        for (size_t i = 0; i < count; ++i) {
            // Refuses a slot beyond the card and one named twice, as two blocks in the same slot
            // would overwrite each other.
            if (c.slots[i] >= c.blocks ||
                std::count(c.slots.begin(), c.slots.end(), c.slots[i]) != 1)
                return fail("slots must be distinct slots of the card");
        }
    }
    if (c.unindexed && count >= 2) {
        // The player rebuilds an unindexed block only from the first free
        // slot after the newest indexed one.
        auto slotOf = [&](size_t i) { return c.slots.empty() ? static_cast<int>(i) : c.slots[i]; };
        // The last block is the unindexed one, so the newest indexed block is the one before it.
        // With slots 2, 0 and 1 for the indexed blocks the search starts at 2, finds it used and
        // settles on 3.
        int next = slotOf(count - 2) + 1;
        auto used = [&](int slot) {
            // Leaves out the last block, whose own slot is what is being checked.
            for (size_t i = 0; i + 1 < count; ++i)
                if (slotOf(i) == slot)
                    return true;
            return false;
        };
        while (used(next))
            ++next;
        if (slotOf(count - 1) != next)
            return fail("the unindexed block must lie in the first free slot after the newest "
                        "block (slot " + std::to_string(next) + ")");
    }
    for (const CBlock& b : blocks) {
        long events = std::count_if(b.chunks.begin(), b.chunks.end(),
                                    [](const CChunk& ch) { return ch.eventCode != 0; });
        if (events > static_cast<long>(ct::block::kMaxEvents))
            return fail("a block holds 16 events at most");
    }
    // The leftover chunks go into the free places behind the first block's own chunks, so all of
    // them together must fit in one block.
    if (blocks[0].chunks.size() + static_cast<size_t>(c.staleChunks + c.oldFormatChunks) >
        ct::kChunksPerBlock)
        return fail("the first block has no room for the stale chunks");

    // Sequence numbers, slots and the index copies each block is in.
    size_t indexed = count - (c.unindexed ? 1 : 0);
    uint32_t last[2] = {0, 0};
    for (size_t i = 0; i < count; ++i) {
        CBlock& b = blocks[i];
        // Numbering from 1 leaves 0 in last[] to mean a copy that lists no block.
        b.sequence = static_cast<uint32_t>(i + 1);
        b.slot = c.slots.empty() ? static_cast<int>(i) : c.slots[i];
        b.open = c.open && i == count - 1;
        int behind[2] = {c.index1Behind, c.index2Behind};
        for (int k = 0; k < 2; ++k) {
            // A copy that is behind lacks the newest of the indexed blocks: with 5 indexed and 2
            // behind it lists the first three. An unindexed block is in neither copy.
            b.inCopy[k] = i < indexed && i + static_cast<size_t>(behind[k]) < indexed;
            if (b.inCopy[k])
                last[k] = b.sequence;
        }
    }
    // The copy that reaches the higher sequence number wins; on a tie it is the first.
    int winner = last[1] > last[0] ? 2 : 1;
    blocks[0].oldFormat = c.oldFormatChunks;
    blocks[0].stale = c.staleChunks;

    // The image is eight blocks longer than the card's block count.
    uint64_t imageBytes = ct::kData + (static_cast<uint64_t>(c.blocks) + 8) * ct::kBlockBytes;
    CSparseFile img;
    if (!img.Create(paths.image, imageBytes, error))
        return fail(*error);
    std::vector<uint8_t> front;
    BuildCardFront(c.badFront, &front);
    if (!img.Write(0, front.data(), front.size(), error))
        return fail(*error);
    // The card counts as formatted one hour before its first recording.
    uint32_t formatted = runs.front().first - 3600;
    std::vector<uint8_t> info1 = DiskInfoRecord(c.blocks, formatted, id1);
    std::vector<uint8_t> info2 = DiskInfoRecord(c.blocks, formatted, id2);
    if (!img.Write(ct::kDiskInfo1, info1.data(), info1.size(), error) ||
        !img.Write(ct::kDiskInfo2, info2.data(), info2.size(), error))
        return fail(*error);
    json settings = nullptr;
    std::vector<uint8_t> settingsRec;
    if (c.settings) {
        settingsRec = SettingsRecord(s, formatId, &settings);
        if (!img.Write(ct::kSettings, settingsRec.data(), settingsRec.size(), error))
            return fail(*error);
    }

    json blockList = json::array();
    CSparseFile sd;
    size_t sdCount = 0;
    // Counted ahead of the writing because the backup's size has to be known when it is created.
    for (const CBlock& b : blocks)
        sdCount += b.inCopy[winner - 1] ? 1 : 0;
    if (!sd.Create(paths.sd, ct::kSdData + sdCount * ct::kBlockBytes, error))
        return fail(*error);
    // The backup keeps the copy whose id its records carry.
    const std::vector<uint8_t>& sdInfo = id2 > id1 ? info2 : info1;
    if (!sd.Write(ct::kSdDiskInfo, sdInfo.data(), sdInfo.size(), error))
        return fail(*error);
    // and the card's settings, so that the backup keeps the card's zone
    if (!settingsRec.empty() && !sd.Write(ct::kSdSettings, settingsRec.data(), settingsRec.size(), error))
        return fail(*error);
    size_t sdSlot = 0;
    for (CBlock& b : blocks) {
        json events = json::array();
        b.record = BlockRecord(b, formatId, &events);
        // The slot gives the place in either index copy and, through kBlockBytes, the place of the
        // block's data.
        uint64_t slotAt = static_cast<uint64_t>(b.slot) * ct::kRecord;
        for (int k = 0; k < 2; ++k)
            if (b.inCopy[k] &&
                !img.Write((k == 0 ? ct::kIndex1 : ct::kIndex2) + slotAt, b.record.data(),
                           b.record.size(), error))
                return fail(*error);
        // The backup holds just the blocks the winning copy lists, packed without gaps by sdSlot,
        // while the card places them by slot. With slots 4 and 7 the backup uses 0 and 1.
        bool inSd = b.inCopy[winner - 1];
        uint64_t data = ct::kData + static_cast<uint64_t>(b.slot) * ct::kBlockBytes;
        uint64_t sdData = ct::kSdData + sdSlot * ct::kBlockBytes;
        json chunkList = json::array();
        std::vector<uint8_t> buf(ct::kChunkBytes);
        for (size_t k = 0; k < b.chunks.size(); ++k) {
            const CChunk& ch = b.chunks[k];
            // The buffer is reused, so without this a short chunk would keep the end of the one
            // before it.
            std::fill(buf.begin(), buf.end(), 0);
            std::copy(ch.data.begin(), ch.data.end(), buf.begin());
            json cj;
            std::vector<uint8_t> rec = ChunkRecord(s, ch, ch.counter, formatId, &cj);
            // The record lies directly behind the full stream area, however little of that is
            // used.
            std::copy(rec.begin(), rec.end(), buf.begin() + ct::kStreamBytes);
            chunkList.push_back(std::move(cj));
            if (!img.Write(data + k * ct::kChunkBytes, buf.data(), buf.size(), error))
                return fail(*error);
            if (inSd && !sd.Write(sdData + k * ct::kChunkBytes, buf.data(), buf.size(), error))
                return fail(*error);
        }
        // Chunks an older recording left behind the block's own.
        uint32_t k = static_cast<uint32_t>(b.chunks.size());
        // k goes on from the block's last own chunk; the old-format chunks come first, then the
        // stale ones.
        for (int j = 0; j < b.oldFormat + b.stale; ++j, ++k) {
            // The leftovers copy the block's own chunks, starting over when there are more
            // leftovers than chunks.
            const CChunk& model = b.chunks[static_cast<size_t>(j) % b.chunks.size()];
            CChunk old = model;
            old.stamp = model.stamp - 86400;
            old.eventCode = 0;
            bool oldFormat = j < b.oldFormat;
            // An old-format chunk continues the counters but has another format id; a stale one
            // has the right id but a counter far off. Behind 10 chunks that start at counter 1 the
            // next is 11 in the first case and 100011 in the second.
            uint32_t cnt = b.chunks.front().counter + k + (oldFormat ? 0 : kStaleCounterStep);
            std::fill(buf.begin(), buf.end(), 0);
            std::copy(old.data.begin(), old.data.end(), buf.begin());
            std::vector<uint8_t> rec =
                ChunkRecord(s, old, cnt, oldFormat ? formatId - 5 : formatId, nullptr);
            std::copy(rec.begin(), rec.end(), buf.begin() + ct::kStreamBytes);
            // Goes to the card only: in the backup these places stay zero.
            if (!img.Write(data + k * ct::kChunkBytes, buf.data(), buf.size(), error))
                return fail(*error);
        }
        // State and flag are read back from the record, so the manifest reports the bytes that
        // were written.
        json bj = {{"sequence", b.sequence},
                   {"slot", b.slot},
                   {"run", b.run},
                   {"index1", b.inCopy[0]},
                   {"index2", b.inCopy[1]},
                   {"open", b.open},
                   {"start_counter", b.chunks.front().counter},
                   {"end_counter", b.chunks.back().counter},
                   {"start", TimeText(b.chunks.front().stamp)},
                   {"end", TimeText(b.chunks.back().stamp)},
                   {"start_stamp", b.chunks.front().stamp},
                   {"end_stamp", b.chunks.back().stamp},
                   {"chunks", b.chunks.size()},
                   {"old_format_chunks", b.oldFormat},
                   {"stale_chunks", b.stale},
                   {"state", b.record[ct::block::kState]},
                   {"chunk_flag", b.record[ct::block::kChunkFlag] != 0},
                   {"events", std::move(events)},
                   {"sd_slot", inSd ? json(sdSlot) : json(nullptr)},
                   {"chunk_list", std::move(chunkList)}};
        blockList.push_back(std::move(bj));
        // sdSlot moves on only for a block the backup holds, which keeps its index and its data in
        // step.
        if (inSd) {
            if (!sd.Write(sdSlot * ct::kRecord, b.record.data(), b.record.size(), error))
                return fail(*error);
            ++sdSlot;
        }
    }
    // Closing can still bring up a write error, so the result is handed over only after both files
    // are closed.
    if (!img.Close(error) || !sd.Close(error))
        return fail(*error);

    json m;
    // File names without the directory, so the manifest does not depend on where the files were
    // written.
    m["image"] = fs::path(paths.image).filename().string();
    m["sd"] = fs::path(paths.sd).filename().string();
    m["image_bytes"] = imageBytes;
    m["sd_bytes"] = ct::kSdData + sdCount * ct::kBlockBytes;
    m["sd_blocks"] = sdCount;
    m["blocks"] = c.blocks;
    m["format_ids"] = {id1, id2};
    m["format_id"] = formatId;
    m["disk_info_pair_ok"] = id1 == id2;
    m["formatted"] = TimeText(formatted);
    m["front_ok"] = !c.badFront;
    m["channels"] = s.channels;
    m["width"] = s.width;
    m["height"] = s.height;
    m["fps"] = s.fps;
    m["picture_mode"] = CardPictureMode(s.width, s.height);
    m["audio"] = s.audio;
    m["info"] = s.info;
    m["index_winner"] = winner;
    m["unindexed"] = c.unindexed;
    m["settings"] = std::move(settings);
    m["runs"] = std::move(runList);
    m["records"] = std::move(blockList);
    out->image = paths.image;
    out->sd = paths.sd;
    out->manifest = std::move(m);
    return true;
}
