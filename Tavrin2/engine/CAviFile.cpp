/*
 * Writes an AVI file in one pass and fills in its headers at the end. Create reserves zeroed space
 * at the file start, WriteVideo and WriteAudio append chunks through WriteChunk, which also notes
 * each one in m_index, and Close adds the index and then overwrites the reserved space with the
 * result of BuildHeaders. The counters gathered on the way supply the sizes in the headers, so the
 * file is not readable as AVI until Close has succeeded.
 */
#include "CAviFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes before the movi list's data: RIFF and the header list, padded by
// a JUNK chunk to this size.
constexpr size_t kHeaderSpace = 4096;
constexpr uint32_t kKeyFrame = 0x10;  // AVIIF_KEYFRAME
constexpr uint32_t kHasIndex = 0x10;  // AVIF_HASINDEX
constexpr uint32_t kPcmRate = 8000;

// Packs four characters with the first in the lowest byte, so that U32 writes them in reading
// order: "RIFF" becomes 0x46464952 and goes out as 52 49 46 46. The array type admits only
// literals of four characters.
constexpr uint32_t Fcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

struct Out
{
    std::vector<uint8_t> b;
    void U16(uint32_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Bytes(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
    // Starts a chunk or list; returns where its size goes.
    size_t Begin(uint32_t id)
    {
        U32(id);
        size_t at = b.size();
        U32(0);
        return at;
    }
    // Fills in the size that Begin left at zero, lowest byte first. Nested chunks must be ended
    // from the inside out, or the outer size would miss bytes added later.
    void End(size_t at)
    {
        if (b.size() % 2)
            b.push_back(0);
        uint32_t n = uint32_t(b.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(n >> (8 * i));
    }
};

} // namespace

CAviFile::~CAviFile()
{
    Close();
}

bool CAviFile::Create(const std::string& name, int width, int height, int fps, const uint8_t* extra,
                      size_t extraLen)
{
    Close();
    // The stream header stores width and height as 16-bit numbers, hence the upper limit.
    if (width <= 0 || height <= 0 || fps <= 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    m_file = std::fopen(name.c_str(), "w+b");
    if (m_file == nullptr)
        return false;
    m_name = name;
    m_width = width;
    m_height = height;
    m_fps = fps;
    // Extra data beyond kMaxExtraData is cut off, not refused; a null pointer gives an empty set
    // whatever length comes with it.
    m_extra.assign(extra, extra + (extra != nullptr ? std::min(extraLen, kMaxExtraData) : 0));
    m_hasAudio = false;
    m_failed = false;
    m_frames = 0;
    m_audioBytes = 0;
    m_moviBytes = 0;
    m_maxChunk = 0;
    m_index.clear();
    // Room for the headers, then the movi list's header.
    std::vector<uint8_t> zero(kHeaderSpace + 12, 0);
    if (std::fwrite(zero.data(), 1, zero.size(), m_file) != zero.size()) {
        Close();
        return false;
    }
    return true;
}

bool CAviFile::WriteChunk(uint32_t id, const uint8_t* data, size_t len, uint32_t flags)
{
    if (m_file == nullptr || m_failed || len > 0x7FFFFFFF || (len > 0 && data == nullptr))
        return false;
    uint8_t head[8];
    const uint32_t n = uint32_t(len);
    for (int i = 0; i < 4; ++i) {
        head[i] = uint8_t(id >> (8 * i));
        head[4 + i] = uint8_t(n >> (8 * i));
    }
    const uint8_t pad = 0;
    bool ok = std::fwrite(head, 1, 8, m_file) == 8 && std::fwrite(data, 1, len, m_file) == len &&
              (len % 2 == 0 || std::fwrite(&pad, 1, 1, m_file) == 1);
    if (!ok) {
        // After a partial write the file position no longer agrees with m_moviBytes, so the
        // failure sticks: later chunks are refused and Close writes neither index nor headers.
        m_failed = true;
        return false;
    }
    // Offsets count from the "movi" type word.
    m_index.push_back({id, flags, uint32_t(4 + m_moviBytes), n});
    // Chunk header, data and the pad byte of an odd length. A first chunk of 5 bytes has offset 4
    // and takes 14 bytes, so the next one has offset 18.
    m_moviBytes += 8 + len + (len % 2);
    if (n > m_maxChunk)
        m_maxChunk = n;
    return true;
}

bool CAviFile::WriteVideo(const uint8_t* data, size_t len, bool key)
{
    if (!WriteChunk(Fcc("00dc"), data, len, key ? kKeyFrame : 0))
        return false;
    ++m_frames;
    return true;
}

bool CAviFile::WriteAudio(const uint8_t* data, size_t len)
{
    // An odd length would split a 16-bit sample, and the stream length in the header is
    // m_audioBytes / 2.
    if (m_file == nullptr || len % 2 != 0)
        return false;
    m_hasAudio = true;
    if (!WriteChunk(Fcc("01wb"), data, len, kKeyFrame))
        return false;
    m_audioBytes += len;
    return true;
}

std::vector<uint8_t> CAviFile::BuildHeaders() const
{
    // The whole file less the 8 bytes of the RIFF header itself. With a single chunk of 5 bytes
    // the file has 4096 + 12 + 14 + 8 + 16 = 4146 bytes and this gives 4138.
    const uint64_t riffSize = 4 + kHeaderSpace - 12 + 12 + m_moviBytes + 8 + 16 * m_index.size();
    Out o;
    o.U32(Fcc("RIFF"));
    o.U32(uint32_t(riffSize));
    o.U32(Fcc("AVI "));
    size_t hdrl = o.Begin(Fcc("LIST"));
    o.U32(Fcc("hdrl"));
    size_t avih = o.Begin(Fcc("avih"));
    // Microseconds per picture, rounded down: 33333 at 30 fps. The exact rate is the pair of scale
    // and rate in the stream header below.
    o.U32(1000000 / uint32_t(m_fps));
    o.U32(0);
    o.U32(0);
    o.U32(kHasIndex);
    o.U32(m_frames);
    o.U32(0);
    o.U32(m_hasAudio ? 2 : 1);
    o.U32(m_maxChunk);
    o.U32(uint32_t(m_width));
    o.U32(uint32_t(m_height));
    for (int i = 0; i < 4; ++i)
        o.U32(0);
    o.End(avih);

    size_t strl = o.Begin(Fcc("LIST"));
    o.U32(Fcc("strl"));
    size_t strh = o.Begin(Fcc("strh"));
    o.U32(Fcc("vids"));
    o.U32(Fcc("AVC1"));
    o.U32(0);                  // flags
    o.U32(0);                  // priority, language
    o.U32(0);                  // initial frames
    o.U32(1);                  // scale
    o.U32(uint32_t(m_fps));    // rate
    o.U32(0);                  // start
    o.U32(m_frames);           // length
    o.U32(m_maxChunk);         // suggested buffer
    o.U32(0xFFFFFFFF);         // quality
    o.U32(0);                  // sample size
    o.U16(0);
    o.U16(0);
    o.U16(uint32_t(m_width));
    o.U16(uint32_t(m_height));
    o.End(strh);
    size_t strf = o.Begin(Fcc("strf"));
    o.U32(40 + uint32_t(m_extra.size()));
    o.U32(uint32_t(m_width));
    o.U32(uint32_t(m_height));
    o.U16(1);
    o.U16(24);
    o.U32(Fcc("H264"));
    o.U32(uint32_t(m_width * m_height * 3));
    o.U32(0);
    o.U32(0);
    o.U32(0);
    o.U32(0);
    o.Bytes(m_extra.data(), m_extra.size());
    o.End(strf);
    o.End(strl);

    // The audio stream has to come second, because its chunks are named 01wb and the video chunks
    // 00dc.
    if (m_hasAudio) {
        size_t astrl = o.Begin(Fcc("LIST"));
        o.U32(Fcc("strl"));
        size_t ah = o.Begin(Fcc("strh"));
        o.U32(Fcc("auds"));
        o.U32(0);
        o.U32(0);
        o.U32(0);
        o.U32(0);
        o.U32(2);                          // scale: block align
        o.U32(kPcmRate * 2);               // rate: bytes per second
        o.U32(0);
        o.U32(uint32_t(m_audioBytes / 2)); // length in blocks
        o.U32(16384);
        o.U32(0xFFFFFFFF);
        o.U32(2);                          // sample size
        o.U32(0);
        o.U32(0);
        o.End(ah);
        size_t af = o.Begin(Fcc("strf"));
        o.U16(1);            // PCM
        o.U16(1);            // mono
        o.U32(kPcmRate);
        o.U32(kPcmRate * 2);
        o.U16(2);
        o.U16(16);
        o.U16(0);
        o.End(af);
        o.End(astrl);
    }
    o.End(hdrl);

    // JUNK up to the movi list.
    const size_t used = o.b.size() + 8;
    o.U32(Fcc("JUNK"));
    o.U32(uint32_t(kHeaderSpace - used));
    o.b.resize(kHeaderSpace, 0);
    o.U32(Fcc("LIST"));
    o.U32(uint32_t(4 + m_moviBytes));
    o.U32(Fcc("movi"));
    return o.b;
}

bool CAviFile::Close()
{
    if (m_file == nullptr)
        return true;
    bool ok = !m_failed;
    if (ok) {
        Out idx;
        idx.U32(Fcc("idx1"));
        idx.U32(uint32_t(16 * m_index.size()));
        for (const IndexEntry& e : m_index) {
            idx.U32(e.id);
            idx.U32(e.flags);
            idx.U32(e.offset);
            idx.U32(e.size);
        }
        std::vector<uint8_t> head = BuildHeaders();
        // The index goes first because the file position still stands behind the last chunk; only
        // then does the seek go back to the start. The headers are as long as the block Create
        // wrote, so they end just where the first chunk begins.
        ok = std::fwrite(idx.b.data(), 1, idx.b.size(), m_file) == idx.b.size() &&
             std::fseek(m_file, 0, SEEK_SET) == 0 &&
             std::fwrite(head.data(), 1, head.size(), m_file) == head.size();
    }
    // Buffered data may reach the disk only here, so a failed fclose also counts as a failed
    // write.
    if (std::fclose(m_file) != 0)
        ok = false;
    m_file = nullptr;
    m_index.clear();
    return ok;
}
