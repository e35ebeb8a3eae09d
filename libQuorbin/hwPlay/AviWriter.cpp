/*
 * Builds an AVI file in one pass: AviCreate reserves a blank header, AviWriteFrame turns each
 * record frame into a chunk after it, and AviClose appends the index and then goes back to fill
 * the header in. The order is forced, because the frame counts, lengths and picture size are known
 * only at the end. The calls share one AviWriter, whose failed flag, once set, makes later writes
 * do nothing and the close return -1. Index entries collect in memory and move to a side file in
 * blocks, so memory use stays fixed however long the recording is.
 */
#include "hwPlay/AviWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr uint32_t kPendingMax = 128;
constexpr uint32_t kFlagKey = 16;
constexpr size_t kCopyBlock = 51200;

// Entries go to disk exactly as they lie in memory, both to the side file and to idx1, so field
// order and the 16-byte size are part of the file format.
struct IndexEntry {
    char id[4];
    uint32_t flags;
    uint32_t offset;
    uint32_t length;
};
static_assert(sizeof(IndexEntry) == 16);

// XOR with 0x55 undoes the A-law bit inversion; then the low four bits are the step, the next
// three the segment and the top bit the sign, set for positive. 0xD5 becomes 0x80 and gives 8;
// 0xAA becomes 0xFF and gives (240 + 264) << 6 = 32256.
int16_t ALawToLinear(uint8_t a)
{
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// Mu-law bytes are stored inverted. The bias 0x84 is added before the shift and taken off after
// it, so 0xFF gives 0, and 0x00 gives 252 << 7 = 32256, less 132 and negated: -32124.
int16_t MuLawToLinear(uint8_t u)
{
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes a FourCC and a little-endian word at p; returns p + 8.
uint8_t* Tag(uint8_t* p, const char* id, uint32_t value)
{
    std::memcpy(p, id, 4);
    Put32(p + 4, value);
    return p + 8;
}

}  // namespace

struct AviWriter {
    FILE* out = nullptr;
    uint32_t frameRate = 0, width = 0, height = 0;
    uint32_t audioRate = 0;
    bool hasVideo = false, hasAudio = false;
    bool failed = false;
    uint32_t videoFrames = 0;
    uint64_t audioSamples = 0;
    std::string sidePath;
    bool sideUsed = false;
    int16_t samples[kAviMaxAudioSamples];
    uint8_t header[kAviHeaderBytes];
    IndexEntry index[kAviIndexInMemory];
    int entries = 0;
    // Index offsets count from the "movi" word at byte 2044, so the first chunk, at byte 2048, has
    // offset 4.
    uint32_t moviOffset = 4;
    uint8_t pending[kPendingMax];
    uint32_t pendingCount = 0;
    uint8_t keyWord[4];

    // An empty part is accepted with a null pointer, which lets WriteChunk pass parts it does not
    // need.
    bool Write(const void* p, size_t n)
    {
        if (!failed && n != 0 && std::fwrite(p, 1, n, out) != n)
            failed = true;
        return !failed;
    }
};

AviWriter* AviCreate(const char* path)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    auto* w = new (std::nothrow) AviWriter();
    if (w == nullptr)
        return nullptr;
    w->out = std::fopen(path, "wb");
    if (w->out == nullptr) {
        delete w;
        return nullptr;
    }
    // These zeros only hold the place, so that chunks start at byte 2048; AviClose overwrites them
    // with the real header.
    std::memset(w->header, 0, sizeof w->header);
    w->Write(w->header, sizeof w->header);
    w->sidePath = std::string(path) + ".idx";
    std::remove(w->sidePath.c_str());  // a stale index of an earlier run
    return w;
}

namespace {

// Appends the entries in memory to the side file, so blocks stay in chunk order. sideUsed is set
// even when the write fails, so that AviClose still removes the file.
bool SpillIndex(AviWriter* w)
{
    FILE* side = std::fopen(w->sidePath.c_str(), "ab");
    if (side == nullptr)
        return false;
    const size_t n = static_cast<size_t>(w->entries);
    const bool ok = std::fwrite(w->index, sizeof(IndexEntry), n, side) == n;
    const bool closed = std::fclose(side) == 0;
    w->sideUsed = true;
    w->entries = 0;
    return ok && closed;
}

bool WriteChunk(AviWriter* w, const char* id, uint32_t flags, const void* a, uint32_t alen,
                const void* b, uint32_t blen, const void* c, uint32_t clen)
{
    const uint64_t length64 = uint64_t(alen) + blen + clen;
    // The sums are done in 64 bits so that they cannot wrap; the 9 is the chunk's 8-byte head plus
    // a possible pad byte.
    if (length64 > 0x7FFFFFF0u || w->moviOffset + length64 + 9 > 0xFFFFFFF0u) {
        w->failed = true;
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(length64);
    uint8_t head[8];
    Tag(head, id, length);
    const uint8_t pad = 0;
    w->Write(head, 8);
    w->Write(a, alen);
    w->Write(b, blen);
    w->Write(c, clen);
    if (length & 1)
        w->Write(&pad, 1);  // RIFF chunks start on even offsets
    if (w->failed)
        return false;
    // An entry is made only for a chunk that was written whole. The slot is in range because a
    // full array is spilled below before the next chunk comes.
    IndexEntry& e = w->index[w->entries++];
    std::memcpy(e.id, id, 4);
    e.flags = flags;
    e.offset = w->moviOffset;
    e.length = length;
    // The pad byte counts in the offset but not in the chunk's length: a first chunk of 101 bytes
    // moves the offset from 4 to 4 + 101 + 8 + 1 = 114.
    w->moviOffset += length + 8 + (length & 1);
    if (w->entries == kAviIndexInMemory && !SpillIndex(w)) {
        w->failed = true;
        return false;
    }
    return true;
}

}  // namespace

// The size check keeps size - 8 and size - 16 below from wrapping, and covers the header bytes
// read here.
int AviWriteFrame(AviWriter* w, const uint8_t* data, uint32_t size,
                  const H264_PARSER_FRAME* frame)
{
    if (w == nullptr || data == nullptr || frame == nullptr || size <= 16 || w->failed)
        return -1;
    if (Get32(data) == 0xF9010000u) {  // 00 00 01 F9: pending bytes
        // These bytes are kept, header included, and go in front of the next video frame that is
        // not a key frame. When they would reach 128 bytes, both the buffered bytes and this frame
        // are dropped.
        if (w->pendingCount + size < kPendingMax) {
            std::memcpy(w->pending + w->pendingCount, data, size);
            w->pendingCount += size;
        } else {
            w->pendingCount = 0;
        }
        return 0;
    }
    if (frame->type == H264_PARSER_TYPE_AUDIO) {
        if (!w->hasVideo)
            return -1;  // nothing before the first key frame
        // G.711 has one byte per sample, so the bytes after the 8-byte frame header are also the
        // sample count. The bound protects the sample buffer and le.
        const uint32_t count = size - 8;
        if (count > kAviMaxAudioSamples)
            return -1;
        const uint8_t* in = data + 8;
        if (frame->coding == H264_PARSER_CODING_G711A) {
            for (uint32_t i = 0; i < count; ++i)
                w->samples[i] = ALawToLinear(in[i]);
        } else if (frame->coding == 10 || frame->coding == 22) {
            for (uint32_t i = 0; i < count; ++i)
                w->samples[i] = MuLawToLinear(in[i]);
        } else {
            return -1;
        }
        uint8_t le[kAviMaxAudioSamples * 2];
        for (uint32_t i = 0; i < count; ++i)
            Put16(le + 2 * i, static_cast<uint16_t>(w->samples[i]));
        if (!WriteChunk(w, "01wb", 0, le, count * 2, nullptr, 0, nullptr, 0))
            return -1;
        w->hasAudio = true;
        if (frame->audioSampleRate != 0)
            w->audioRate = frame->audioSampleRate;
        w->audioSamples += count;
        return 0;
    }
    if (frame->type != H264_PARSER_TYPE_VIDEO)
        return -1;
    if (frame->subtype == H264_PARSER_SUBTYPE_KEY) {
        w->hasVideo = true;
        w->frameRate = data[5] & 31u;
        // Width and height are stored in units of 8, with their two top bits in byte 4. Bytes 4, 6
        // and 7 of 0x10, 0x40 and 0xB4 give (256 + 64) * 8 = 2560 by 180 * 8 = 1440. The header
        // takes the values of the last key frame.
        w->width = ((((data[4] & 0x30u) >> 4) << 8) | data[6]) * 8;
        w->height = (((data[4] >> 6) << 8) | data[7]) * 8u;
        std::memcpy(w->keyWord, data + 8, 4);
        static const uint8_t lead[4] = {0, 0, 0, 0xFD};
        // The chunk replaces the first 16 bytes of the frame with lead and bytes 8 to 11, so it is
        // size - 8 bytes long, like a plain frame without pending bytes.
        if (!WriteChunk(w, "00dc", kFlagKey, lead, 4, w->keyWord, 4, data + 16, size - 16))
            return -1;
        ++w->videoFrames;
        return 0;
    }
    if (!w->hasVideo)
        return -1;
    const uint32_t pending = w->pendingCount;
    w->pendingCount = 0;
    if (!WriteChunk(w, "00dc", 0, w->pending, pending, data + 8, size - 8, nullptr, 0))
        return -1;
    ++w->videoFrames;
    return 0;
}

namespace {

// Fills w->header for a file whose chunks end at fileLength and are followed by an index of
// indexLength bytes. frameRate must not be 0, since it divides below; AviClose checks that first.
// Returns where the stream headers end: 212 without audio, 312 with it.
uint32_t BuildHeader(AviWriter* w, uint32_t codec, uint32_t fileLength, uint32_t indexLength)
{
    uint8_t* h = w->header;
    std::memset(h, 0, kAviHeaderBytes);
    const char* fourcc = codec == 1 ? "HEVC" : "H264";
    // The file holds fileLength, the 8-byte idx1 head and the index; less the 8 bytes of RIFF's
    // own head, that leaves fileLength + indexLength. The 16 closing zeros are not counted.
    uint8_t* p = Tag(h, "RIFF", fileLength + indexLength);
    std::memcpy(p, "AVI ", 4);
    // 192 is 4 for "hdrl", 64 for avih and 124 for the video stream list; the audio list adds 8 +
    // 92 = 100. A field added below must change these sums too.
    p = Tag(p + 4, "LIST", w->hasAudio ? 292 : 192);
    std::memcpy(p, "hdrl", 4);
    p = Tag(p + 4, "avih", 56);
    Put32(p, 1000000 / w->frameRate);
    Put32(p + 4, 50000);
    Put32(p + 12, 0x910);
    Put32(p + 16, w->videoFrames);
    Put32(p + 24, w->hasAudio ? 2 : 1);
    Put32(p + 28, 0x100000);
    Put32(p + 32, w->width);
    Put32(p + 36, w->height);
    p = Tag(p + 56, "LIST", 116);
    std::memcpy(p, "strl", 4);
    p = Tag(p + 4, "strh", 56);
    std::memcpy(p, "vids", 4);
    std::memcpy(p + 4, fourcc, 4);
    Put32(p + 20, 1000);
    // Frames per second is this value over the scale of 1000 above: 25 gives 25000 / 1000, while
    // 30 is written as 29.97.
    Put32(p + 24, w->frameRate == 30 ? 29970 : w->frameRate * 1000);
    Put32(p + 32, w->videoFrames);
    Put32(p + 36, 0x100000);
    Put32(p + 40, 0xFFFFFFFFu);
    Put16(p + 52, w->width);
    Put16(p + 54, w->height);
    p = Tag(p + 56, "strf", 40);
    Put32(p, 40);
    Put32(p + 4, w->width);
    Put32(p + 8, w->height);
    Put16(p + 12, 1);
    Put16(p + 14, 24);
    std::memcpy(p + 16, fourcc, 4);
    Put32(p + 20, w->width * w->height * 3);
    p += 40;
    if (w->hasAudio) {
        const uint32_t rate = w->audioRate != 0 ? w->audioRate : 8000;
        p = Tag(p, "LIST", 92);
        std::memcpy(p, "strl", 4);
        p = Tag(p + 4, "strh", 56);
        std::memcpy(p, "auds", 4);
        Put32(p + 4, 1);
        Put32(p + 20, 1);
        Put32(p + 24, rate);
        Put32(p + 32, static_cast<uint32_t>(w->audioSamples));
        Put32(p + 36, 960);
        Put32(p + 40, 0xFFFFFFFFu);
        Put32(p + 44, 2);
        p = Tag(p + 56, "strf", 16);
        Put16(p, 1);            // PCM
        Put16(p + 2, 1);        // mono
        Put32(p + 4, rate);
        Put32(p + 8, rate * 2);
        Put16(p + 12, 2);       // block align
        Put16(p + 14, 16);      // the samples are always expanded to 16 bits
        p += 16;
    }
    const uint32_t at = static_cast<uint32_t>(p - h);
    // JUNK fills the gap up to byte 2036, so that the movi list head ends exactly where the chunks
    // begin. Without audio it holds 2036 - 212 - 8 = 1816 bytes.
    p = Tag(p, "JUNK", 2036 - at - 8);
    p = Tag(h + 2036, "LIST", fileLength - 2044);
    std::memcpy(p, "movi", 4);
    return at;
}

}  // namespace

int AviClose(AviWriter* w, uint32_t codec)
{
    if (w == nullptr)
        return -1;
    int result = 0;
    if (w->frameRate == 0 || !w->hasVideo) {
        result = -1;
    } else {
        uint64_t indexLength = uint64_t(w->entries) * sizeof(IndexEntry);
        long sideLength = 0;
        FILE* side = w->sideUsed ? std::fopen(w->sidePath.c_str(), "rb") : nullptr;
        if (w->sideUsed && side == nullptr)
            w->failed = true;
        if (side != nullptr) {
            if (std::fseek(side, 0, SEEK_END) != 0 || (sideLength = std::ftell(side)) < 0 ||
                std::fseek(side, 0, SEEK_SET) != 0)
                w->failed = true;
            else
                indexLength += static_cast<uint64_t>(sideLength);
        }
        long end = -1;
        if (!w->failed && std::fflush(w->out) == 0 && std::fseek(w->out, 0, SEEK_END) == 0)
            end = std::ftell(w->out);
        // Also taken when something failed earlier, because end is then still -1.
        if (end < kAviHeaderBytes) {
            w->failed = true;
        } else {
            uint64_t fileLength = static_cast<uint64_t>(end);
            if (fileLength & 1) {
                const uint8_t pad = 0;
                w->Write(&pad, 1);
                ++fileLength;
            }
            if (fileLength + indexLength + 8 > 0xFFFFFFF0u) {
                w->failed = true;
            } else {
                uint8_t tag[8];
                Tag(tag, "idx1", static_cast<uint32_t>(indexLength));
                w->Write(tag, 8);
                // The side file holds the older entries, so it is copied before those still in
                // memory; the index then follows chunk order.
                if (side != nullptr) {
                    static_assert(kCopyBlock % sizeof(IndexEntry) == 0);
                    auto* block = static_cast<uint8_t*>(std::malloc(kCopyBlock));
                    if (block == nullptr)
                        w->failed = true;
                    size_t n;
                    while (!w->failed && (n = std::fread(block, 1, kCopyBlock, side)) > 0)
                        w->Write(block, n);
                    if (std::ferror(side))
                        w->failed = true;
                    std::free(block);
                }
                w->Write(w->index, size_t(w->entries) * sizeof(IndexEntry));
                const uint8_t zeros[16] = {};
                w->Write(zeros, sizeof zeros);
                BuildHeader(w, codec, static_cast<uint32_t>(fileLength),
                            static_cast<uint32_t>(indexLength));
                if (std::fseek(w->out, 0, SEEK_SET) != 0)
                    w->failed = true;
                w->Write(w->header, sizeof w->header);
            }
        }
        if (side != nullptr)
            std::fclose(side);
        if (w->failed)
            result = -1;
    }
    // fclose writes out what stdio still buffers, so a full disk may show only here. The output
    // file itself stays on disk even when the result is -1.
    if (std::fclose(w->out) != 0)
        result = -1;
    if (w->sideUsed)
        std::remove(w->sidePath.c_str());
    delete w;
    return result;
}
