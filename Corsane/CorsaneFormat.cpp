// CorsaneFormat.cpp - header codec and date-time arithmetic of the container.
#include "CorsaneFormat.h"

namespace corsane {

// Decodes the container's frame headers, searches data for frame starts and does the date
// arithmetic that parser and writer share. DecodeHeader picks a decoder by the kind byte and hands
// out a header only when that decoder accepts it. The time functions convert between the packed
// form, calendar fields and seconds since 1970. No state is kept between calls, so what a function
// needs, such as a time anchor, comes in as an argument.
size_t HeaderLength(uint8_t kind) {
    switch (kind) {
    case kKindKey: return kKeyHeader;
    case kKindVideo: return kVideoHeader;
    case kKindPending: return kPendingHeader;
    case kKindAudio: return kAudioHeader;
    case kKindInfo: return kInfoHeader;
    default: return 0;
    }
}

static bool DecodeKey(const uint8_t* p, Header* h) {
    const uint32_t coding = p[4] & 0x0F;
    // Sizes are ten-bit counts of 8 pixels, with the top two bits kept in byte 4. A width of 2560
    // is 320 units: 1 in bits 4-5 of byte 4 and 0x40 in byte 6.
    const uint32_t wUnits = uint32_t((p[4] >> 4) & 3) << 8 | p[6];
    const uint32_t hUnits = uint32_t(p[4] >> 6) << 8 | p[7];
    const uint32_t rate = p[5] & 31;
    const uint32_t subtype = p[5] >> 5;
    const uint32_t packed = ReadLe32(p + 8);
    const uint32_t length = ReadLe32(p + 12);
    if (coding != 2 && coding != 5) return false;
    if (wUnits == 0 || hUnits == 0 || rate == 0) return false;
    if (subtype != 0 && subtype != 7) return false;
    if (!PackedTimeValid(packed)) return false;
    if (length == 0 || length > kMaxVideoPayload) return false;
    h->subtype = subtype;
    h->coding = coding;
    h->frameRate = rate;
    h->width = wUnits * 8;
    h->height = hUnits * 8;
    h->fullTime = true;
    h->packedTime = packed;
    h->payloadLength = length;
    return true;
}

static bool DecodeVideo(const uint8_t* p, Header* h) {
    const uint32_t w = ReadLe32(p + 4);
    h->subtype = 1;
    // The maximum doubles as the mask for the low 22 bits and the time takes the other ten, so
    // every word decodes and an empty payload is accepted.
    h->payloadLength = w & kMaxVideoPayload;
    h->timeBits = kVideoTimeBits;
    h->timeLow = w >> 22;
    return true;
}

static bool DecodePending(const uint8_t* p, Header* h) {
    if (p[4] == 0 || p[4] > kMaxPendingPayload) return false;
    if (p[5] != 0x80 || p[6] != 0x80 || p[7] != 0x80) return false;
    h->subtype = 2;
    h->payloadLength = p[4];
    return true;
}

static bool DecodeAudio(const uint8_t* p, Header* h) {
    const uint32_t w = ReadLe32(p + 4);
    const uint32_t length = w & 0x1FFF;
    const uint32_t coding = (w >> 13) & 31;
    const uint32_t rateIndex = (w >> 20) & 7;
    // Three bits can hold 7, but the rate table ends at index 6, so this test must come before the
    // lookup below.
    if (length == 0 || length > kMaxAudioPayload || coding == 0 || rateIndex >= 7) return false;
    h->subtype = 0;
    h->payloadLength = length;
    h->coding = coding;
    h->channels = ((w >> 18) & 1) + 1;
    h->bits = (w >> 19) & 1 ? 16 : 8;
    h->sampleRate = kSampleRates[rateIndex];
    h->timeBits = kAudioTimeBits;
    h->timeLow = w >> 23;
    return true;
}

static bool DecodeInfo(const uint8_t* p, Header* h) {
    const uint32_t packed = ReadLe32(p + 4);
    const uint32_t length = uint32_t(p[10]) | uint32_t(p[11]) << 8;
    if (p[9] != kInfoMark || length == 0 || length > kMaxInfoPayload) return false;
    if (!PackedTimeValid(packed)) return false;
    h->subtype = p[8];
    h->payloadLength = length;
    h->fullTime = true;
    h->packedTime = packed;
    return true;
}

bool DecodeHeader(const uint8_t* p, Header* out) {
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) return false;
    Header h;
    h.kind = p[3];
    h.headerLength = uint32_t(HeaderLength(h.kind));
    bool ok = false;
    switch (h.kind) {
    case kKindKey: ok = DecodeKey(p, &h); break;
    case kKindVideo: ok = DecodeVideo(p, &h); break;
    case kKindPending: ok = DecodePending(p, &h); break;
    case kKindAudio: ok = DecodeAudio(p, &h); break;
    case kKindInfo: ok = DecodeInfo(p, &h); break;
    default: break;
    }
    // Decoding into a local leaves *out untouched when a field is refused.
    if (ok) *out = h;
    return ok;
}

size_t FindFrameStart(const uint8_t* p, size_t from, size_t to) {
    // i walks over the candidate position of the 01 byte; a byte above 1
    // rules out the next two positions as well.
    size_t i = from + 2;
    // The bound keeps the kind byte p[i + 1] inside the range; fewer than four bytes give `to` at
    // once. For 05 00 00 01 FC from 0, i goes from 2 to 3, finds the 01 and returns 1.
    while (i + 1 < to) {
        const uint8_t c = p[i];
        if (c > 1) {
            i += 3;
        } else if (c == 0) {
            // This zero may be either of the two before a 01, so only one position can be skipped.
            i += 1;
        } else {
            if (p[i - 1] == 0 && p[i - 2] == 0 && IsStreamKind(p[i + 1])) return i - 2;
            i += 3;
        }
    }
    return to;
}

bool FrameHoldsNoStart(const uint8_t* p, size_t headerLength, size_t total, bool video) {
    for (size_t from = 4;;) {
        const size_t q = FindFrameStart(p, from, total);
        if (q == total) return true;
        if (video || q < headerLength) return false;
        Header h;
        // In audio and info payloads a chance start is tolerated when its header would run past
        // the frame or does not decode. CheckFrame in the parser applies the same rule, so both
        // must change together.
        if (q + HeaderLength(p[q + 3]) <= total && DecodeHeader(p + q, &h)) return false;
        from = q + 1;
    }
}

static bool IsLeap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

static uint32_t DaysInMonth(uint32_t year, uint32_t month) {
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool DateTimeValid(const DateTime& t) {
    if (t.year < 2000 || t.year > 2063) return false;
    if (t.month < 1 || t.month > 12) return false;
    // DaysInMonth indexes its table with month - 1, so the month must have been checked first.
    if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
    return t.hour < 24 && t.minute < 60 && t.second < 60;
}

// Fields are masked, not checked, so the time must be valid already: year 2064 would wrap to 2000.
uint32_t PackTime(const DateTime& t) {
    return (t.second & 63) | (t.minute & 63) << 6 | (t.hour & 31) << 12 | (t.day & 31) << 17 |
           (t.month & 15) << 22 | ((t.year - 2000) & 63) << 26;
}

DateTime UnpackTime(uint32_t v) {
    DateTime t;
    t.second = v & 63;
    t.minute = (v >> 6) & 63;
    t.hour = (v >> 12) & 31;
    t.day = (v >> 17) & 31;
    t.month = (v >> 22) & 15;
    t.year = (v >> 26) + 2000;
    return t;
}

bool PackedTimeValid(uint32_t packed) { return DateTimeValid(UnpackTime(packed)); }

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
static int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // therefore belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The 153/5 term gives the days before a month counted from March. For 2000-03-01 doy and doe
    // are 0 and era is 5, so the result is 730485 - 719468 = 11017.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

uint32_t StampFromDateTime(const DateTime& t) {
    const int64_t days = DaysFromCivil(t.year, t.month, t.day);
    return uint32_t(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second);
}

DateTime DateTimeFromStamp(uint32_t stamp) {
    const int64_t z = int64_t(stamp / 86400) + 719468;
    const uint32_t secs = stamp % 86400;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    DateTime t;
    t.day = uint32_t(doy - (153 * mp + 2) / 5 + 1);
    // mp is 0 for March and 11 for February; the year below gains one for January and February to
    // undo the March start.
    t.month = uint32_t(mp < 10 ? mp + 3 : mp - 9);
    t.year = uint32_t(yoe + era * 400 + (t.month <= 2));
    t.hour = secs / 3600;
    t.minute = secs / 60 % 60;
    t.second = secs % 60;
    return t;
}

bool StampFromLowBits(uint32_t anchor, uint32_t low, int bits, uint32_t* stamp) {
    const int64_t span = int64_t(1) << bits;
    const int64_t base = int64_t(anchor) - span / 2;
    // In C++ the remainder of a negative number is not positive, hence the second addition and
    // modulo. With anchor 1000000000, 10 bits and low 600, base is 999999488, mod is 600 and the
    // stamp 1000000088.
    const int64_t mod = ((int64_t(low) - base) % span + span) % span;
    const int64_t t = base + mod;
    if (t < kStampMin || t > kStampMax) return false;
    *stamp = uint32_t(t);
    return true;
}

} // namespace corsane
