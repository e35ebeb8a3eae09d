// CorsaneParser.cpp - splits a record stream into frames.
//
// The bytes live in one buffer: [m_rd, m_wr) is unread. Next() looks at
// m_rd: a frame start with a valid header is emitted once its payload is
// buffered, unless a frame start shows up inside its extent (the frame was
// cut); anything else is skipped up to the next frame start. Every decision
// depends only on the stream's bytes, never on how they were split into
// pieces, and every byte is examined a bounded number of times.
#include "CorsaneParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace corsane;

namespace {
constexpr size_t kMinCapacity = 64 * 1024;
constexpr size_t kKeepCapacity = 1024 * 1024; // a discarding reset frees more
} // namespace

CCorsaneParser::CCorsaneParser(int streamType) : m_streamType(streamType) {
    std::memset(&m_frame, 0, sizeof m_frame);
}

CCorsaneParser::~CCorsaneParser() { std::free(m_buf); }

bool CCorsaneParser::Reserve(size_t extra) {
    const size_t unread = m_wr - m_rd;
    if (m_rd > 0 && (m_rd >= unread || m_wr + extra > m_cap)) {
        std::memmove(m_buf, m_buf + m_rd, unread);
        m_base += m_rd;
        m_wr = unread;
        m_rd = 0;
    }
    if (m_wr + extra <= m_cap) return true;
    if (extra > SIZE_MAX / 4 - m_wr) return false;
    const size_t cap = std::max({m_wr + extra, m_cap * 2, kMinCapacity});
    auto* grown = static_cast<uint8_t*>(std::realloc(m_buf, cap));
    if (!grown) return false;
    m_buf = grown;
    m_cap = cap;
    return true;
}

int CCorsaneParser::Input(const uint8_t* data, uint32_t length) {
    if (length == 0) return H264_PARSER_OK;
    if (!data) return H264_PARSER_ERR_ARGS;
    if (!Reserve(length)) return H264_PARSER_ERR_MEMORY;
    std::memcpy(m_buf + m_wr, data, length);
    m_wr += length;
    return H264_PARSER_OK;
}

void CCorsaneParser::DropContext() {
    m_haveAnchor = false;
    m_anchor = 0;
    m_haveGroup = false;
    m_coding = m_frameRate = m_width = m_height = 0;
    m_audioChannels = m_audioBits = m_audioRate = 0;
}

void CCorsaneParser::Reset(int discard, int streamType) {
    if (discard) {
        m_rd = m_wr = 0;
        m_base = 0;
        m_scanned = 0;
        DropContext();
        if (m_cap > kKeepCapacity) {
            std::free(m_buf);
            m_buf = nullptr;
            m_cap = 0;
        }
    }
    if (streamType == H264_PARSER_STREAM_PLAY || streamType == H264_PARSER_STREAM_SEARCH)
        m_streamType = streamType;
}

void CCorsaneParser::SkipTo(size_t pos) {
    // Bytes that lead to no frame: whatever followed loses its context.
    m_rd = pos;
    m_scanned = 0;
    DropContext();
}

// Where to continue after the bytes at m_rd turned out not to start a frame:
// the next frame start, or the last three bytes, which may begin one.
static size_t NextStart(const uint8_t* buf, size_t from, size_t wr) {
    const size_t q = FindFrameStart(buf, from, wr);
    if (q != wr) return q;
    return std::max(from, wr >= 3 ? wr - 3 : 0);
}

CCorsaneParser::Check CCorsaneParser::CheckFrame(const Header& h, size_t* rejectAt) {
    const size_t start = m_rd + h.headerLength;
    const size_t end = start + h.payloadLength;
    const size_t limit = std::min(end, m_wr);
    const bool video = IsVideoKind(h.kind);

    // A frame start inside the extent means this header is not what it
    // seems, or the frame was cut short. Headers and video payloads never
    // hold one; audio payloads may by chance, so there only a start whose
    // whole header lies inside and decodes counts.
    size_t from = m_rd + std::max<size_t>(4, m_scanned);
    for (;;) {
        const size_t q = FindFrameStart(m_buf, from, limit);
        if (q == limit) break;
        if (video || q < start) {
            *rejectAt = q;
            return Check::Reject;
        }
        const size_t qEnd = q + HeaderLength(m_buf[q + 3]);
        if (qEnd <= end) {
            if (qEnd > m_wr) {
                m_scanned = q - m_rd;
                return Check::Wait;
            }
            Header inner;
            if (DecodeHeader(m_buf + q, &inner)) {
                *rejectAt = q;
                return Check::Reject;
            }
        }
        from = q + 1;
    }
    m_scanned = std::max(from, limit >= 3 ? limit - 3 : 0) - m_rd;
    if (end > m_wr) return Check::Wait;
    if (h.kind == kKindInfo && m_buf[end - 1] != 0) {
        *rejectAt = NextStart(m_buf, m_rd + 1, m_wr);
        return Check::Reject;
    }
    return Check::Complete;
}

const H264_PARSER_FRAME* CCorsaneParser::Emit(const Header& h) {
    H264_PARSER_FRAME& f = m_frame;
    std::memset(&f, 0, sizeof f);
    const uint8_t* p = m_buf + m_rd;
    f.frame = p;
    f.payload = p + h.headerLength;
    f.frameLength = h.headerLength + h.payloadLength;
    f.payloadLength = h.payloadLength;
    f.subtype = h.subtype;
    f.streamOffset = m_base + m_rd;

    switch (h.kind) {
    case kKindKey:
        m_haveGroup = true;
        m_coding = h.coding;
        m_frameRate = h.frameRate;
        m_width = h.width;
        m_height = h.height;
        f.type = H264_PARSER_TYPE_VIDEO;
        break;
    case kKindVideo:
    case kKindPending:
        f.type = H264_PARSER_TYPE_VIDEO;
        break;
    case kKindAudio:
        m_audioChannels = h.channels;
        m_audioBits = h.bits;
        m_audioRate = h.sampleRate;
        f.type = H264_PARSER_TYPE_AUDIO;
        break;
    default:
        f.type = H264_PARSER_TYPE_INFO;
        break;
    }
    f.coding = h.kind == kKindAudio ? h.coding : m_coding;
    f.frameRate = m_frameRate;
    f.width = m_width;
    f.height = m_height;
    f.audioChannels = m_audioChannels;
    f.audioBits = m_audioBits;
    f.audioSampleRate = m_audioRate;

    uint32_t stamp = 0;
    if (h.fullTime) {
        stamp = StampFromDateTime(UnpackTime(h.packedTime));
    } else if (m_haveAnchor) {
        if (h.timeBits == 0)
            stamp = m_anchor;
        else if (!StampFromLowBits(m_anchor, h.timeLow, h.timeBits, &stamp))
            stamp = 0;
    }
    if (stamp != 0) {
        m_haveAnchor = true;
        m_anchor = stamp;
        const DateTime t = DateTimeFromStamp(stamp);
        f.year = t.year;
        f.month = t.month;
        f.day = t.day;
        f.hour = t.hour;
        f.minute = t.minute;
        f.second = t.second;
        f.timeStamp = stamp;
    }

    m_rd += f.frameLength;
    m_scanned = 0;
    return &f;
}

const H264_PARSER_FRAME* CCorsaneParser::Next() {
    for (;;) {
        if (m_wr - m_rd < 4) return nullptr;
        const uint8_t* p = m_buf + m_rd;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || !IsStreamKind(p[3])) {
            SkipTo(NextStart(m_buf, m_rd + 1, m_wr));
            continue;
        }
        if (m_wr - m_rd < HeaderLength(p[3])) return nullptr;
        Header h;
        if (!DecodeHeader(p, &h)) {
            SkipTo(NextStart(m_buf, m_rd + 1, m_wr));
            continue;
        }
        size_t rejectAt = 0;
        switch (CheckFrame(h, &rejectAt)) {
        case Check::Wait: return nullptr;
        case Check::Reject: SkipTo(rejectAt); continue;
        case Check::Complete: return Emit(h);
        }
    }
}

const H264_PARSER_FRAME* CCorsaneParser::NextEntry() {
    for (;;) {
        const H264_PARSER_FRAME* f = Next();
        if (!f) return nullptr;
        if (f->type == H264_PARSER_TYPE_VIDEO && f->subtype == H264_PARSER_SUBTYPE_KEY) return f;
    }
}
