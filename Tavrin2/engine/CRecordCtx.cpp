/*
 * Turns framed video, audio and OBD records into AVI files, with CSV and SRT text beside those
 * that have records. Write checks each frame, opens a file at a key frame and hands the payload on
 * by type: audio is decoded to PCM first, and a record goes to the CSV at once but to the
 * subtitles only when its second is over. The public calls take m_lock, and the private helpers
 * rely on it being held. After a failed open or write m_failed stays set and Write refuses
 * everything.
 */
#include "CRecordCtx.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

#include "CardTime.h"
#include "DecodeAudio.h"

namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Picture-size index of the stream header.
bool PictureSize(int index, int* w, int* h)
{
    static const int kSizes[][2] = {{352, 288}, {720, 288}, {720, 576}, {352, 240}, {720, 240},
                                    {720, 480}, {176, 144}, {640, 480}, {320, 240}};
    // The index is a four-bit field, so 9 to 15 can occur; they leave w and h untouched and
    // OpenFile's 640x480 stands.
    if (index < 0 || index >= int(sizeof kSizes / sizeof kSizes[0]))
        return false;
    *w = kSizes[index][0];
    *h = kSizes[index][1];
    return true;
}

bool IsKeyFlags(uint32_t flags)
{
    return (flags & (1u << 14)) != 0 && (flags & (1u << 13)) == 0;
}

void CueTime(FILE* f, int64_t ms)
{
    // A record older than the file's first key frame gives a negative time, which is shown as
    // zero. As an example of the format, 3661005 ms prints as 01:01:01,005.
    if (ms < 0)
        ms = 0;
    std::fprintf(f, "%02d:%02d:%02d,%03d", int(ms / 3600000), int(ms / 60000 % 60),
                 int(ms / 1000 % 60), int(ms % 1000));
}

const char* Bit(uint8_t f, uint8_t present, uint8_t on, const char* yes, const char* no)
{
    // Without the present bit the state is unknown, and the column stays empty instead of reading
    // as off.
    if ((f & present) == 0)
        return "";
    return (f & on) != 0 ? yes : no;
}

} // namespace

bool StreamHeader::Read(const uint8_t* p, size_t len, StreamHeader* out)
{
    if (p == nullptr || len < kSize || Le32(p) != kMagic)
        return false;
    out->magic = kMagic;
    out->lenFlags = Le32(p + 4);
    out->flags = Le32(p + 8);
    out->time = Le32(p + 12);
    return true;
}

void StreamHeader::Write(uint8_t* p) const
{
    PutLe32(p, magic);
    PutLe32(p + 4, lenFlags);
    PutLe32(p + 8, flags);
    PutLe32(p + 12, time);
}

CRecordCtx::CRecordCtx(std::string base, int channel, Notify notify)
    : m_base(std::move(base)), m_channel(channel), m_notify(std::move(notify))
{
}

CRecordCtx::~CRecordCtx()
{
    Stop();
}

void CRecordCtx::SetUnits(int speedUnit, int temperatureUnit)
{
    std::lock_guard<CCritSecs> guard(m_lock);
    // Units apply when cues are written, so a change also reaches the records still pending for
    // the current second.
    m_speedUnit = speedUnit >= 0 && speedUnit <= 2 ? speedUnit : 0;
    m_tempUnit = temperatureUnit;
}

std::vector<std::string> CRecordCtx::Files() const
{
    std::lock_guard<CCritSecs> guard(m_lock);
    return m_files;
}

void CRecordCtx::Stop()
{
    std::lock_guard<CCritSecs> guard(m_lock);
    CloseFile();
}

bool CRecordCtx::Write(int type, const uint8_t* stream, size_t streamLen, const uint8_t* frame,
                       size_t frameLen)
{
    std::lock_guard<CCritSecs> guard(m_lock);
    if (m_failed)
        return false;
    StreamHeader h;
    if (!StreamHeader::Read(frame, frameLen, &h))
        return true;  // not a frame: skipped
    // The upper 24 bits of lenFlags hold the payload length. The subtraction in the next check
    // cannot wrap, because Read has already refused frames shorter than the header.
    const size_t len = h.lenFlags >> 8;
    if (len > frameLen - StreamHeader::kSize)
        return true;  // claims more bytes than it holds: skipped
    const uint8_t* data = frame + StreamHeader::kSize;
    const bool video = type == kExportKey || type == kExportFollowing;
    const bool key = video && IsKeyFlags(h.flags);

    // A file begins only at a key frame, so that each file plays on its own;
    // a file past the split size ends before the next key frame.
    if (key && m_avi.IsOpen() && m_avi.DataBytes() > m_splitBytes)
        CloseFile();
    // Until a key frame opens a file, video and audio are skipped and just the latest OBD record
    // is remembered.
    if (!m_avi.IsOpen()) {
        if (type == kExportObd) {
            m_earlyObdHeader = h;
            m_earlyObd.assign(data, data + len);
            return true;
        }
        if (!key)
            return true;
        if (!OpenFile(stream, streamLen, h.flags)) {
            m_failed = true;
            return false;
        }
        // Zero point of this file's subtitle times; it must be set before any record is written.
        m_firstTime = h.time;
        // the record of the key picture's second goes with it
        const bool early = !m_earlyObd.empty() && m_earlyObdHeader.time == h.time;
        if (early && !WriteObd(m_earlyObdHeader, m_earlyObd.data(), m_earlyObd.size())) {
            CloseFile();
            m_failed = true;
            return false;
        }
        // A remembered record from another second is dropped here too, so it cannot turn up in a
        // later file.
        m_earlyObd.clear();
    }

    bool ok = true;
    if (video) {
        ok = m_avi.WriteVideo(data, len, key);
    } else if (type == kExportAudio) {
        ok = WriteAudioFrame(data, len);
    } else if (type == kExportObd) {
        ok = WriteObd(h, data, len);
    }
    if (!ok) {
        CloseFile();
        m_failed = true;
        return false;
    }
    return true;
}

bool CRecordCtx::OpenFile(const uint8_t* stream, size_t streamLen, uint32_t keyFlags)
{
    StreamHeader s;
    // A key frame that has to open a file needs a valid stream header with it; without one the
    // export fails for good.
    if (!StreamHeader::Read(stream, streamLen, &s))
        return false;
    int w = 640;
    int h = 480;
    PictureSize(int((s.flags >> 8) & 15), &w, &h);
    // A stream header without a rate takes the key frame's.
    int fps = int((s.flags >> 2) & 31);
    if (fps == 0)
        fps = int((keyFlags >> 2) & 31);
    // Both rates are five-bit fields in which 0 counts as not given.
    if (fps == 0)
        fps = 25;

    // Two bits choose the audio family. In case 0 the code is a character built from a base and a
    // two-bit number: bit 16 set with number 2 gives '2', bit 16 clear gives the second character
    // after the space. Code 0 makes WriteAudioFrame drop the audio.
    switch ((s.lenFlags >> 2) & 3) {
    case 0:
        m_audioCode = uint8_t(((s.flags >> 16) & 1 ? '0' : ' ') + ((s.flags >> 17) & 3));
        break;
    case 1:
        m_audioCode = 'A';
        break;
    case 2:
        m_audioCode = '@';
        break;
    default:
        m_audioCode = 0;
        break;
    }
    m_g726.Reset(std::max(2, G726Bits(m_audioCode)));

    // Extra data behind the header: bounded by what was handed over and by
    // the format's room for it.
    size_t extra = s.lenFlags >> 8;
    extra = std::min({extra, streamLen - StreamHeader::kSize, CAviFile::kMaxExtraData});

    char suffix[32];
    // Channel 0 is named "-CHN01", and its second file gets " (2)" behind that. m_counter grows
    // only when a file with content is closed, so the name of an empty, removed file is used
    // again.
    std::snprintf(suffix, sizeof suffix, "-CHN%02d", m_channel + 1);
    m_fileBase = m_base + suffix;
    if (m_counter != 0) {
        std::snprintf(suffix, sizeof suffix, " (%d)", m_counter + 1);
        m_fileBase += suffix;
    }
    const std::string name = m_fileBase + ".avi";
    if (!m_avi.Create(name, w, h, fps, stream + StreamHeader::kSize, extra))
        return false;
    // Cue numbers and the pending second belong to one file and start afresh with it.
    m_cue = 0;
    m_haveSecond = false;
    m_pending.clear();
    if (m_notify)
        m_notify(kMsgFileOpened, name);
    return true;
}

void CRecordCtx::CloseFile()
{
    // Makes closing repeatable: Stop, the destructor and the error paths may all come here.
    if (!m_avi.IsOpen())
        return;
    const std::string name = m_avi.Name();
    const bool empty = m_avi.VideoFrames() == 0 && m_avi.AudioBytes() == 0;
    if (!m_avi.Close())
        m_failed = true;
    if (empty) {
        std::remove(name.c_str());
    } else {
        ++m_counter;
        m_files.push_back(name);
    }
    if (m_notify)
        m_notify(kMsgFileClosed, name);
    // The last second has no successor to give its length, so one second is assumed. This comes
    // before the closing below because FlushCues may still have to create the subtitle file.
    if (m_haveSecond)
        FlushCues(m_obdSecond + 1);
    if (m_srt != nullptr)
        std::fclose(m_srt);
    if (m_csv != nullptr)
        std::fclose(m_csv);
    // Null makes the next file create its own text files when its first records arrive.
    m_srt = nullptr;
    m_csv = nullptr;
}

bool CRecordCtx::WriteAudioFrame(const uint8_t* data, size_t len)
{
    if (m_audioCode == 0 || len == 0)
        return true;
    size_t pos = 0;
    while (pos < len) {
        // Room for 16 output bytes per input byte, counting at most 4096 input bytes a round, plus
        // 64: a 320-byte frame gets 5184 bytes. DecodeAudio reports how much input it used, and
        // the loop goes on from there.
        m_pcm.resize(std::min<size_t>(len - pos, 4096) * 16 + 64);
        size_t outLen = m_pcm.size();
        const size_t used = DecodeAudio(m_pcm.data(), &outLen, data + pos, len - pos, m_audioCode,
                                        m_g726, 0);
        // The PCM samples are two bytes wide, so an odd last byte is cut to keep the track
        // aligned.
        if (outLen & 1)
            --outLen;
        if (outLen > 0 && !m_avi.WriteAudio(m_pcm.data(), outLen))
            return false;
        // No input was used, so another round would repeat forever; the rest of the frame is
        // dropped.
        if (used == 0)
            break;
        pos += used;
    }
    return true;
}

bool CRecordCtx::WriteObd(const StreamHeader& h, const uint8_t* data, size_t len)
{
    ObdRecord r;
    if (!ParseObdRecord(data, len, &r))
        return true;  // a short or garbled record is left out

    // Created at the first readable record, so a file without records gets no CSV, and the heading
    // is written once.
    if (m_csv == nullptr) {
        m_csv = std::fopen((m_fileBase + ".csv").c_str(), "wb");
        if (m_csv == nullptr)
            return false;
        std::fputs("\"Date\",\"Time\",\"Speed(Km/h)\",\"RPM\",\"Engine Loading(%)\",\"Battery "
                   "Voltage(V)\",\"Engine Temperature(C)\",\"Throttle Position(%s)\",\"Status\","
                   "\"DTC\",\"Cruise\",\"Clutch\",\"Brake\",\"MAF\",\"Distance(Km)\",\"Average "
                   "Fuel Economy(Km/L)\"\r\n",
                   m_csv);
    }
    char when[64];
    FormatShownTime(int64_t(h.time), m_tzOffset, "\"%Y-%m-%d\",\"%H:%M:%S\",", when, sizeof when);
    const uint8_t f = r.flags;
    // The CSV keeps the record's own units, as its heading says; the units from SetUnits affect
    // the subtitles alone.
    std::fprintf(m_csv, "%s\"%d\",\"%d\",\"%d\",\"%2.1f\",\"%d\",\"%d\",\"%s\",\"%s\",\"%s\",\"%s\","
                        "\"%s\",\"%d\",\"%d\",\"%.1f\"\r\n",
                 when, r.speed, r.rpm, r.load, r.voltage, r.temperature, r.throttle,
                 (f & 0x80) ? "Emergency Braking" : "Normal", (f & 0x01) ? "DTC ON" : "Normal",
                 Bit(f, 0x02, 0x10, "Cruise Control ON", "Cruise Control OFF"),
                 Bit(f, 0x04, 0x20, "Clutch ON", "Clutch OFF"),
                 Bit(f, 0x08, 0x40, "Brake ON", "Brake OFF"), r.airFlow, r.distance, r.economy);
    if (std::ferror(m_csv))
        return false;

    // The cues of a second wait for a record with another time, since their count and the gap to
    // that time set how long each is shown. The flush must come before m_obdSecond is overwritten,
    // because it still works on the old second.
    if (m_haveSecond && h.time != m_obdSecond)
        FlushCues(h.time);
    m_haveSecond = true;
    m_obdSecond = h.time;
    m_pending.push_back(r);
    return m_srt == nullptr || !std::ferror(m_srt);
}

void CRecordCtx::FlushCues(uint32_t nextSecond)
{
    const size_t n = m_pending.size();
    if (n == 0)
        return;
    if (m_srt == nullptr)
        m_srt = std::fopen((m_fileBase + ".srt").c_str(), "wb");
    if (m_srt != nullptr) {
        // A next time that is equal or earlier counts as a gap of one second.
        int64_t gap = int64_t(nextSecond) - int64_t(m_obdSecond);
        if (gap <= 0)
            gap = 1;
        // The cues share the gap evenly, capped at 5 seconds so that old values do not stay on
        // screen. Two records at second 10, the next at 12 and a file starting at 8 give step
        // (2000 - 1) / 2 = 999 and base 2000: cues run 2000 to 2999 and 2999 to 3998. The 1 taken
        // off ends the last cue before the next second's begins at 4000.
        const int64_t step = (std::min<int64_t>(gap, 5) * 1000 - 1) / int64_t(n);
        const int64_t base = (int64_t(m_obdSecond) - int64_t(m_firstTime)) * 1000;
        for (size_t k = 0; k < n; ++k) {
            const ObdRecord& r = m_pending[k];
            const int64_t start = base + int64_t(k) * step;
            std::fprintf(m_srt, "%d\r\n", ++m_cue);
            CueTime(m_srt, start);
            std::fputs(" --> ", m_srt);
            CueTime(m_srt, start + step);
            std::fputs("\r\n", m_srt);
            std::fprintf(m_srt,
                         "Speed: %3.1f %s       RPM: %d\r\nEngine Loading: %2d%%    Battery "
                         "Voltage: %2.1f V\r\nEngine Temperature: %2d %s\r\nThrottle Position: "
                         "%2d%%\t%s\r\n\r\n",
                         r.speed * SpeedUnitFactor(m_speedUnit), SpeedUnitText(m_speedUnit), r.rpm,
                         r.load, r.voltage, TemperatureInUnit(r.temperature, m_tempUnit),
                         TemperatureUnitText(m_tempUnit), r.throttle,
                         (r.flags & 0x80) ? "Emergency Braking" : "");
        }
    }
    m_pending.clear();
}
