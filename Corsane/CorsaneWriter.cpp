// CorsaneWriter.cpp - builds frames and picture files of the container.
#include "CorsaneWriter.h"
#include "CorsaneFormat.h"

#include <cstring>

using namespace corsane;

namespace {

// Builds stream frames and reads and writes single picture files. Each frame method checks its
// arguments, packs a header and passes it with the payload to Append, which refuses bytes the
// parser would take for a cut frame. Non-key video and audio carry only the low bits of their
// time, so they need the anchor that a key or info frame sets, and each of them then moves it. A
// frame method that returns false has changed neither the output nor the anchor.
bool ToDateTime(const CorsaneTime& t, DateTime* out) {
    if (t.year < 0 || t.month < 0 || t.day < 0 || t.hour < 0 || t.minute < 0 || t.second < 0)
        return false;
    DateTime d{uint32_t(t.year), uint32_t(t.month), uint32_t(t.day),
               uint32_t(t.hour), uint32_t(t.minute), uint32_t(t.second)};
    if (!DateTimeValid(d)) return false;
    *out = d;
    return true;
}

int RateIndex(int rate) {
    // The index found here is written into audio headers, so the order of the table is part of the
    // format. A negative rate becomes a huge unsigned value and matches nothing.
    for (int i = 0; i < 7; ++i)
        if (uint32_t(rate) == kSampleRates[i]) return i;
    return -1;
}

} // namespace

uint32_t CorsaneTimeStamp(const CorsaneTime& t) {
    DateTime d;
    // Zero can stand for an invalid time because valid ones start at the year 2000, far above it;
    // PartialTime relies on this.
    return ToDateTime(t, &d) ? StampFromDateTime(d) : 0;
}

CorsaneTime CorsaneTimeFromStamp(uint32_t stamp) {
    const DateTime d = DateTimeFromStamp(stamp);
    return CorsaneTime{int(d.year), int(d.month), int(d.day),
                       int(d.hour), int(d.minute), int(d.second)};
}

bool CCorsaneWriter::Append(const uint8_t* header, size_t headerLength, const uint8_t* payload,
                            size_t length) {
    // Header and payload are joined before the check because a frame start could straddle their
    // border. Working on a copy also keeps a refused frame out of the output.
    std::vector<uint8_t> frame(header, header + headerLength);
    if (length) frame.insert(frame.end(), payload, payload + length);
    // The parser takes a frame start inside a frame as a sign of a cut.
    if (!FrameHoldsNoStart(frame.data(), headerLength, frame.size(), IsVideoKind(header[3])))
        return false;
    m_out->insert(m_out->end(), frame.begin(), frame.end());
    return true;
}

bool CCorsaneWriter::PartialTime(const CorsaneTime& t, int bits, uint32_t* low) {
    const uint32_t stamp = CorsaneTimeStamp(t);
    if (stamp == 0 || !m_haveAnchor) return false;
    uint32_t back = 0;
    // Decodes the low bits just as the parser will and refuses a time that would come back
    // different. With 10 bits a stamp 511 seconds after the anchor passes, but one 512 after would
    // be read as 512 before it.
    if (!StampFromLowBits(m_anchor, stamp & ((1u << bits) - 1), bits, &back) || back != stamp)
        return false;
    *low = stamp & ((1u << bits) - 1);
    return true;
}

bool CCorsaneWriter::KeyFrame(const CorsaneTime& t, int coding, int subtype, int frameRate,
                              int width, int height, const uint8_t* payload, size_t length) {
    DateTime d;
    if (!ToDateTime(t, &d)) return false;
    if (coding != 2 && coding != 5) return false;
    if (subtype != 0 && subtype != 7) return false;
    if (frameRate < 1 || uint32_t(frameRate) > kMaxFrameRate) return false;
    // Sizes are stored in units of 8 pixels, so other sizes could not be restored; ten bits of
    // units allow at most 8184.
    if (width < 8 || height < 8 || width % 8 || height % 8) return false;
    const uint32_t w = uint32_t(width) / 8, h = uint32_t(height) / 8;
    if (w > kMaxSizeUnits || h > kMaxSizeUnits) return false;
    if (!payload || length == 0 || length > kMaxVideoPayload) return false;

    uint8_t hdr[kKeyHeader] = {0, 0, 1, kKindKey};
    // For 2560x1440 in coding 5, w is 320 and h is 180, which gives 0x15 here, then 0x40 and 0xB4
    // in bytes 6 and 7.
    hdr[4] = uint8_t(coding | (w >> 8) << 4 | (h >> 8) << 6);
    hdr[5] = uint8_t(frameRate | subtype << 5);
    hdr[6] = uint8_t(w);
    hdr[7] = uint8_t(h);
    WriteLe32(hdr + 8, PackTime(d));
    WriteLe32(hdr + 12, uint32_t(length));
    if (!Append(hdr, sizeof hdr, payload, length)) return false;
    // The anchor moves only once the frame is in the output, in step with the parser, which sets
    // its own when it emits the frame.
    m_haveAnchor = true;
    m_anchor = StampFromDateTime(d);
    return true;
}

bool CCorsaneWriter::VideoFrame(const CorsaneTime& t, const uint8_t* payload, size_t length) {
    uint32_t low = 0;
    if (!PartialTime(t, kVideoTimeBits, &low)) return false;
    // An empty payload is allowed here, even with a null pointer. The upper limit keeps the length
    // within 22 bits, clear of the time bits above it.
    if ((length && !payload) || length > kMaxVideoPayload) return false;
    uint8_t hdr[kVideoHeader] = {0, 0, 1, kKindVideo};
    WriteLe32(hdr + 4, uint32_t(length) | low << 22);
    if (!Append(hdr, sizeof hdr, payload, length)) return false;
    // The window follows the stream, so frames may drift far from the last key frame as long as
    // each step stays within it.
    m_anchor = CorsaneTimeStamp(t);
    return true;
}

// Pending bytes have no time field; the parser gives them the time of its current anchor, and the
// writer's anchor stays as it is.
bool CCorsaneWriter::PendingBytes(const uint8_t* payload, size_t length) {
    if (!payload || length == 0 || length > kMaxPendingPayload) return false;
    const uint8_t hdr[kPendingHeader] = {0, 0, 1, kKindPending, uint8_t(length), 0x80, 0x80, 0x80};
    if (!Append(hdr, sizeof hdr, payload, length)) return false;
    return true;
}

bool CCorsaneWriter::AudioFrame(const CorsaneTime& t, int coding, int channels, int bits,
                                int sampleRate, const uint8_t* payload, size_t length) {
    uint32_t low = 0;
    if (!PartialTime(t, kAudioTimeBits, &low)) return false;
    const int rate = RateIndex(sampleRate);
    if (coding < 1 || coding > 31 || (channels != 1 && channels != 2) ||
        (bits != 8 && bits != 16) || rate < 0)
        return false;
    if (!payload || length == 0 || length > kMaxAudioPayload) return false;
    uint8_t hdr[kAudioHeader] = {0, 0, 1, kKindAudio};
    // For 320 bytes of coding 14, mono, 16 bits at 8000 Hz, the word without its time bits is
    // 0x140 + 0x1C000 + 0x80000 = 0x9C140.
    WriteLe32(hdr + 4, uint32_t(length) | uint32_t(coding) << 13 | uint32_t(channels - 1) << 18 |
                           uint32_t(bits == 16) << 19 | uint32_t(rate) << 20 | low << 23);
    if (!Append(hdr, sizeof hdr, payload, length)) return false;
    m_anchor = CorsaneTimeStamp(t);
    return true;
}

bool CCorsaneWriter::InfoFrame(const CorsaneTime& t, int subtype, const char* text) {
    DateTime d;
    if (!ToDateTime(t, &d) || !text || subtype < 0 || subtype > 255) return false;
    // The terminating NUL is counted and written because the parser rejects an info payload whose
    // last byte is not 0. Empty text thus gives length 1, and the longest text is 4095 characters.
    const size_t n = std::strlen(text) + 1;
    if (n > kMaxInfoPayload) return false;
    uint8_t hdr[kInfoHeader] = {0, 0, 1, kKindInfo};
    WriteLe32(hdr + 4, PackTime(d));
    hdr[8] = uint8_t(subtype);
    hdr[9] = kInfoMark;
    hdr[10] = uint8_t(n);
    hdr[11] = uint8_t(n >> 8);
    if (!Append(hdr, sizeof hdr, reinterpret_cast<const uint8_t*>(text), n)) return false;
    m_haveAnchor = true;
    m_anchor = StampFromDateTime(d);
    return true;
}

bool CorsaneWritePicture(std::vector<uint8_t>* out, const CorsaneTime& t, int width, int height,
                         const uint8_t* jpeg, size_t length) {
    DateTime d;
    if (!out || !ToDateTime(t, &d)) return false;
    if (width < 1 || width > 65535 || height < 1 || height > 65535) return false;
    // FF D8 is the marker that opens a JPEG image. Unlike stream frames, the data is not searched
    // for frame starts.
    if (!jpeg || length < 2 || length > kMaxPicture || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return false;
    uint8_t hdr[kPictureHeader] = {0,
                                   0,
                                   1,
                                   kKindPicture,
                                   uint8_t(width),
                                   uint8_t(width >> 8),
                                   uint8_t(height),
                                   uint8_t(height >> 8)};
    WriteLe32(hdr + 8, PackTime(d));
    WriteLe32(hdr + 12, uint32_t(length));
    // The picture is added after whatever the vector already holds.
    out->insert(out->end(), hdr, hdr + sizeof hdr);
    out->insert(out->end(), jpeg, jpeg + length);
    return true;
}

bool CorsaneReadPicture(const uint8_t* file, size_t size, CorsanePicture* out) {
    if (!file || !out || size < kPictureHeader) return false;
    if (file[0] != 0 || file[1] != 0 || file[2] != 1 || file[3] != kKindPicture) return false;
    const int width = file[4] | file[5] << 8;
    const int height = file[6] | file[7] << 8;
    const uint32_t packed = ReadLe32(file + 8);
    const uint32_t length = ReadLe32(file + 12);
    if (width == 0 || height == 0 || !PackedTimeValid(packed)) return false;
    // The subtraction cannot wrap because size was checked against the header length above. Bytes
    // after the picture are ignored.
    if (length < 2 || length > kMaxPicture || length > size - kPictureHeader) return false;
    const DateTime d = UnpackTime(packed);
    out->time = CorsaneTime{int(d.year), int(d.month), int(d.day),
                            int(d.hour), int(d.minute), int(d.second)};
    out->width = width;
    out->height = height;
    // The result points into the caller's buffer, which must outlive it.
    out->data = file + kPictureHeader;
    out->length = length;
    return true;
}
