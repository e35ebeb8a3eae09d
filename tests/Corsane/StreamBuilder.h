// StreamBuilder.h - writes test streams with CCorsaneWriter and works out the
// records a parser must give back for them.
#pragma once

#include "Corsane.h"
#include "CorsaneWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace corsane_test {

// What a parser must report for one frame.
struct Expected {
    uint64_t offset = 0;
    uint32_t frameLength = 0, payloadLength = 0;
    uint32_t type = 0, subtype = 0, coding = 0;
    uint32_t timeStamp = 0; // 0: unknown
    uint32_t frameRate = 0, width = 0, height = 0;
    uint32_t channels = 0, bits = 0, rate = 0;
    std::vector<uint8_t> payload;
};

// One frame as written, with the values the writer was given.
struct Written {
    enum Kind { Key, Video, Pending, Audio, Info } kind;
    uint64_t offset = 0;
    uint32_t length = 0; // whole frame
    uint32_t stamp = 0;  // 0 for pending bytes
    uint32_t subtype = 0, coding = 0, frameRate = 0, width = 0, height = 0;
    uint32_t channels = 0, bits = 0, rate = 0;
    bool dropBefore = false; // garbage or a cut precedes it
    bool lost = false;       // cut short: never reported
};

class StreamBuilder {
public:
    explicit StreamBuilder(uint32_t seed = 1) : m_rng(seed), m_writer(&m_bytes) {}

    std::vector<uint8_t>& Bytes() { return m_bytes; }
    std::vector<Written>& Frames() { return m_frames; }
    std::mt19937& Rng() { return m_rng; }

    // Annex B-like bytes with real start codes of NAL units but no frame start.
    std::vector<uint8_t> VideoPayload(size_t n) {
        std::vector<uint8_t> p(n);
        for (auto& b : p) b = uint8_t(m_rng());
        static const uint8_t nal[5] = {0, 0, 0, 1, 0x65};
        if (n) std::memcpy(p.data(), nal, std::min<size_t>(n, 5));
        for (size_t i = 64; i + 4 < n; i += 997) { // an inner NAL start now and then
            p[i] = 0;
            p[i + 1] = 0;
            p[i + 2] = 1;
            p[i + 3] = 0x41;
        }
        for (size_t i = 0; i + 3 < n; ++i)
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] >= 0x80) p[i + 3] = 0x41;
        return p;
    }

    // Random A-law bytes; holds starts whose headers are broken or run past
    // the payload's end, which a parser must not take for a cut.
    std::vector<uint8_t> AudioPayload(size_t n) {
        std::vector<uint8_t> p(n);
        for (auto& b : p) b = uint8_t(m_rng());
        if (n >= 40) {
            const uint8_t badKey[16] = {0, 0, 1, 0xFC, 0x0F}; // coding 15
            std::memcpy(p.data() + 10, badKey, sizeof badKey);
            const uint8_t tail[4] = {0, 0, 1, 0xFD}; // header runs past the end
            std::memcpy(p.data() + n - 6, tail, sizeof tail);
        }
        return p;
    }

    void Key(uint32_t stamp, size_t n, int coding = 2, int subtype = 0, int rate = 25,
             int width = 704, int height = 576) {
        auto p = VideoPayload(n);
        Written w{Written::Key};
        w.stamp = stamp;
        w.subtype = subtype;
        w.coding = coding;
        w.frameRate = rate;
        w.width = width;
        w.height = height;
        Add(w, m_writer.KeyFrame(CorsaneTimeFromStamp(stamp), coding, subtype, rate, width,
                                 height, p.data(), p.size()));
    }
    void Video(uint32_t stamp, size_t n) {
        auto p = VideoPayload(n);
        Written w{Written::Video};
        w.stamp = stamp;
        w.subtype = 1;
        Add(w, m_writer.VideoFrame(CorsaneTimeFromStamp(stamp), p.data(), p.size()));
    }
    void Pending(size_t n) {
        auto p = VideoPayload(n);
        Written w{Written::Pending};
        w.subtype = 2;
        Add(w, m_writer.PendingBytes(p.data(), p.size()));
    }
    void Audio(uint32_t stamp, size_t n, int coding = 14, int channels = 1, int bits = 16,
               int rate = 8000) {
        auto p = AudioPayload(n);
        Written w{Written::Audio};
        w.stamp = stamp;
        w.coding = coding;
        w.channels = channels;
        w.bits = bits;
        w.rate = rate;
        Add(w, m_writer.AudioFrame(CorsaneTimeFromStamp(stamp), coding, channels, bits, rate,
                                   p.data(), p.size()));
    }
    void Info(uint32_t stamp, const std::string& text, int subtype = 0) {
        Written w{Written::Info};
        w.stamp = stamp;
        w.subtype = subtype;
        Add(w, m_writer.InfoFrame(CorsaneTimeFromStamp(stamp), subtype, text.c_str()));
    }

    // Bytes that hold no frame; the frame after them loses its context.
    void Garbage(const std::vector<uint8_t>& g) {
        m_bytes.insert(m_bytes.end(), g.begin(), g.end());
        m_offset = m_bytes.size();
        m_dropNext = true;
    }
    std::vector<uint8_t> RandomGarbage(size_t n) {
        std::vector<uint8_t> g(n);
        for (auto& b : g) b = uint8_t(m_rng() % 4 == 0 ? 0 : m_rng());
        for (size_t i = 0; i + 3 < n; ++i)
            if (g[i] == 0 && g[i + 1] == 0 && g[i + 2] == 1 && g[i + 3] >= 0xF9 && g[i + 3] <= 0xFD)
                g[i + 3] = 0x42;
        return g;
    }
    // Cuts the last frame written short by `cut` bytes: it is lost, and the
    // frame after it loses its context.
    void CutLast(size_t cut) {
        Written& w = m_frames.back();
        ASSERT_LT(cut, w.length);
        m_bytes.resize(m_bytes.size() - cut);
        m_offset = m_bytes.size();
        w.lost = true;
        m_dropNext = true;
    }

    // The records a parser must report for the bytes from `from` on (a stream
    // that starts there; frames starting before it are not reported).
    std::vector<Expected> Expect(uint64_t from = 0) const {
        std::vector<Expected> out;
        bool anchor = false;
        uint32_t anchorStamp = 0, coding = 0, rate = 0, width = 0, height = 0;
        uint32_t ach = 0, abits = 0, arate = 0;
        bool first = true;
        for (const Written& w : m_frames) {
            if (w.offset < from) continue;
            if (w.dropBefore || (first && w.offset > from)) {
                anchor = false;
                coding = rate = width = height = ach = abits = arate = 0;
            }
            first = false;
            if (w.lost) {
                anchor = false;
                coding = rate = width = height = ach = abits = arate = 0;
                continue;
            }
            Expected e;
            e.offset = w.offset - from;
            e.frameLength = w.length;
            e.subtype = w.subtype;
            uint32_t stamp = 0;
            switch (w.kind) {
            case Written::Key:
                coding = w.coding;
                rate = w.frameRate;
                width = w.width;
                height = w.height;
                e.type = 1;
                stamp = w.stamp;
                break;
            case Written::Video:
                e.type = 1;
                stamp = anchor ? w.stamp : 0;
                break;
            case Written::Pending:
                e.type = 1;
                stamp = anchor ? anchorStamp : 0;
                break;
            case Written::Audio:
                ach = w.channels;
                abits = w.bits;
                arate = w.rate;
                e.type = 2;
                stamp = anchor ? w.stamp : 0;
                break;
            case Written::Info:
                e.type = 3;
                stamp = w.stamp;
                break;
            }
            if (stamp) {
                anchor = true;
                anchorStamp = stamp;
            }
            e.timeStamp = stamp;
            e.coding = w.kind == Written::Audio ? w.coding : coding;
            e.frameRate = rate;
            e.width = width;
            e.height = height;
            e.channels = ach;
            e.bits = abits;
            e.rate = arate;
            const size_t header = w.kind == Written::Key ? 16 : w.kind == Written::Info ? 12 : 8;
            e.payloadLength = w.length - uint32_t(header);
            e.payload.assign(m_bytes.begin() + long(w.offset + header),
                             m_bytes.begin() + long(w.offset + w.length));
            out.push_back(std::move(e));
        }
        return out;
    }

private:
    void Add(Written w, bool ok) {
        ASSERT_TRUE(ok) << "writer refused frame " << m_frames.size();
        w.offset = m_offset;
        w.length = uint32_t(m_bytes.size() - m_offset);
        w.dropBefore = m_dropNext;
        m_dropNext = false;
        m_frames.push_back(w);
        m_offset = m_bytes.size();
    }

    std::mt19937 m_rng;
    std::vector<uint8_t> m_bytes;
    CCorsaneWriter m_writer;
    std::vector<Written> m_frames;
    uint64_t m_offset = 0;
    bool m_dropNext = false;
};

// Owns a parser handle.
struct Parser {
    explicit Parser(int type = H264_PARSER_STREAM_PLAY) : h(H264_PARSER_Create(type)) {}
    ~Parser() { H264_PARSER_Destroy(h); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    H264_PARSER_HANDLE h;
};

// A copy of a record with its payload, taken before the next call.
struct Got {
    H264_PARSER_FRAME rec;
    std::vector<uint8_t> whole;
};

inline Got Take(const H264_PARSER_FRAME* f) {
    Got g{*f, std::vector<uint8_t>(f->frame, f->frame + f->frameLength)};
    return g;
}

// Feeds `bytes` in pieces of `piece` bytes (0: one piece), draining after each.
inline std::vector<Got> Split(H264_PARSER_HANDLE h, const std::vector<uint8_t>& bytes,
                              size_t piece) {
    std::vector<Got> out;
    if (piece == 0) piece = bytes.size() ? bytes.size() : 1;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t n = std::min(piece, bytes.size() - at);
        EXPECT_EQ(H264_PARSER_OK, H264_PARSER_InputData(h, bytes.data() + at, uint32_t(n)));
        while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(h)) out.push_back(Take(f));
    }
    return out;
}

inline std::vector<Got> Split(const std::vector<uint8_t>& bytes, size_t piece) {
    Parser p;
    return Split(p.h, bytes, piece);
}

// Compares what a parser gave with what it must give, frame by frame.
inline void ExpectFrames(const std::vector<Expected>& want, const std::vector<Got>& got,
                         const std::vector<uint8_t>& stream, const std::string& what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const Expected& e = want[i];
        const H264_PARSER_FRAME& r = got[i].rec;
        SCOPED_TRACE(what + ", frame " + std::to_string(i));
        EXPECT_EQ(e.offset, r.streamOffset);
        EXPECT_EQ(e.frameLength, r.frameLength);
        EXPECT_EQ(e.payloadLength, r.payloadLength);
        EXPECT_EQ(e.type, r.type);
        EXPECT_EQ(e.subtype, r.subtype);
        EXPECT_EQ(e.coding, r.coding);
        EXPECT_EQ(e.timeStamp, r.timeStamp);
        EXPECT_EQ(e.frameRate, r.frameRate);
        EXPECT_EQ(e.width, r.width);
        EXPECT_EQ(e.height, r.height);
        EXPECT_EQ(e.channels, r.audioChannels);
        EXPECT_EQ(e.bits, r.audioBits);
        EXPECT_EQ(e.rate, r.audioSampleRate);
        if (e.timeStamp) {
            const CorsaneTime t = CorsaneTimeFromStamp(e.timeStamp);
            EXPECT_EQ(uint32_t(t.year), r.year);
            EXPECT_EQ(uint32_t(t.month), r.month);
            EXPECT_EQ(uint32_t(t.day), r.day);
            EXPECT_EQ(uint32_t(t.hour), r.hour);
            EXPECT_EQ(uint32_t(t.minute), r.minute);
            EXPECT_EQ(uint32_t(t.second), r.second);
        } else {
            EXPECT_EQ(0u, r.year + r.month + r.day + r.hour + r.minute + r.second);
        }
        // The whole frame is the stream's bytes at the offset; the payload
        // is its tail.
        ASSERT_EQ(e.frameLength, got[i].whole.size());
        ASSERT_LE(e.payloadLength, e.frameLength);
        ASSERT_LE(e.offset + e.frameLength, stream.size());
        EXPECT_TRUE(std::equal(got[i].whole.begin(), got[i].whole.end(),
                               stream.begin() + long(e.offset)));
        EXPECT_TRUE(std::equal(e.payload.begin(), e.payload.end(),
                               got[i].whole.end() - long(e.payloadLength)));
        if (::testing::Test::HasFailure()) return;
    }
}

// 2026-06-15 12:00:00 on the recorder's clock.
constexpr uint32_t kNoon = 1781524800u;

} // namespace corsane_test
