// CorsaneFormat.h - the container's constants and header codec, shared by
// the parser and the writer. FORMAT.md describes the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corsane {

// The fourth byte of a frame start 00 00 01 xx.
constexpr uint8_t kKindPending = 0xF9;
constexpr uint8_t kKindAudio = 0xFA;
constexpr uint8_t kKindInfo = 0xFB;
constexpr uint8_t kKindKey = 0xFC;
constexpr uint8_t kKindVideo = 0xFD;
constexpr uint8_t kKindPicture = 0xFE; // picture files only, never in a stream

constexpr size_t kKeyHeader = 16;
constexpr size_t kVideoHeader = 8;
constexpr size_t kPendingHeader = 8;
constexpr size_t kAudioHeader = 8;
constexpr size_t kInfoHeader = 12;
constexpr size_t kPictureHeader = 16;
constexpr size_t kMaxHeader = 16;

constexpr uint32_t kMaxVideoPayload = 0x3FFFFF; // 4 MiB - 1
constexpr uint32_t kMaxPendingPayload = 119;    // whole frame below 128 bytes
constexpr uint32_t kMaxAudioPayload = 4096;
constexpr uint32_t kMaxInfoPayload = 4096;
// Byte 9 of an info header: never 0 or 1, so no frame start forms there.
constexpr uint8_t kInfoMark = 0x80;
constexpr uint32_t kMaxPicture = 16u << 20;

constexpr int kVideoTimeBits = 10; // non-key video: time stamp mod 1024
constexpr int kAudioTimeBits = 9;  // audio: time stamp mod 512

constexpr uint32_t kMaxSizeUnits = 1023; // width/8 and height/8 in 10 bits
constexpr uint32_t kMaxFrameRate = 31;

constexpr uint32_t kSampleRates[7] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// Seconds from 1970-01-01 to 2000-01-01 and to the end of 2063, the range of
// the packed date-time.
constexpr uint32_t kStampMin = 946684800u;
constexpr uint32_t kStampMax = 2966371199u;

// A decoded frame header.
struct Header {
    uint8_t kind = 0;
    uint32_t headerLength = 0;
    uint32_t payloadLength = 0;
    uint32_t subtype = 0;
    uint32_t coding = 0;
    bool fullTime = false; // packedTime holds the date and time
    uint32_t packedTime = 0;
    int timeBits = 0;      // > 0: timeLow holds the stamp's low bits
    uint32_t timeLow = 0;
    uint32_t frameRate = 0, width = 0, height = 0;           // key frames
    uint32_t channels = 0, bits = 0, sampleRate = 0;         // audio
};

// True for the fourth byte of a stream frame start.
inline bool IsStreamKind(uint8_t b) { return b >= kKindPending && b <= kKindVideo; }

inline bool IsVideoKind(uint8_t b) { return b == kKindKey || b == kKindVideo || b == kKindPending; }

// Header length of a stream frame kind, 0 for anything else.
size_t HeaderLength(uint8_t kind);

// Decodes the header at p, which holds at least HeaderLength(p[3]) bytes
// and starts with 00 00 01 and a stream kind. False when any field is out
// of its range.
bool DecodeHeader(const uint8_t* p, Header* out);

// First q in [from, to - 4] where p[q..q+3] is 00 00 01 and a stream kind;
// `to` when none.
size_t FindFrameStart(const uint8_t* p, size_t from, size_t to);

// True when the whole frame at p (header `headerLength` bytes, `total`
// bytes in all) holds no frame start the parser would take as a sign of a
// cut: none from byte 4 on for video kinds and inside the header, and for
// audio and info payloads none whose whole header lies inside and decodes.
bool FrameHoldsNoStart(const uint8_t* p, size_t headerLength, size_t total, bool video);

// Packed date-time (the disk's layout): second bits 0-5, minute 6-11,
// hour 12-16, day 17-21, month 22-25, year - 2000 26-31.
struct DateTime {
    uint32_t year, month, day, hour, minute, second;
};
bool PackedTimeValid(uint32_t packed);
bool DateTimeValid(const DateTime& t);
uint32_t PackTime(const DateTime& t);
DateTime UnpackTime(uint32_t packed);
uint32_t StampFromDateTime(const DateTime& t); // the time must be valid
DateTime DateTimeFromStamp(uint32_t stamp);

// The stamp nearest to anchor whose low `bits` bits are low: the one in
// [anchor - 2^(bits-1), anchor + 2^(bits-1) - 1]. False when that falls
// outside the packed range.
bool StampFromLowBits(uint32_t anchor, uint32_t low, int bits, uint32_t* stamp);

inline uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace corsane
