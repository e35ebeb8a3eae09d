// CorsaneParser.h - the parser behind the H264_PARSER_ functions.
#pragma once

#include "Corsane.h"
#include "CorsaneFormat.h"

#include <cstddef>
#include <cstdint>

class CCorsaneParser {
public:
    explicit CCorsaneParser(int streamType);
    ~CCorsaneParser();
    CCorsaneParser(const CCorsaneParser&) = delete;
    CCorsaneParser& operator=(const CCorsaneParser&) = delete;

    int Input(const uint8_t* data, uint32_t length);
    const H264_PARSER_FRAME* Next();
    const H264_PARSER_FRAME* NextEntry();
    void Reset(int discard, int streamType);

    int StreamType() const { return m_streamType; }
    size_t BufferedBytes() const { return m_wr - m_rd; }
    size_t Capacity() const { return m_cap; }

private:
    enum class Check { Complete, Wait, Reject };

    Check CheckFrame(const corsane::Header& h, size_t* rejectAt);
    void SkipTo(size_t pos);
    void DropContext();
    const H264_PARSER_FRAME* Emit(const corsane::Header& h);
    bool Reserve(size_t extra);

    int m_streamType;
    uint8_t* m_buf = nullptr;
    size_t m_cap = 0;
    size_t m_rd = 0;        // first unread byte
    size_t m_wr = 0;        // end of the buffered bytes
    uint64_t m_base = 0;    // stream offset of m_buf[0]
    size_t m_scanned = 0;   // bytes of the frame at m_rd searched for starts

    // Context: the time anchor and the parameters of the latest key frame
    // and audio frame.
    bool m_haveAnchor = false;
    uint32_t m_anchor = 0;
    bool m_haveGroup = false;
    uint32_t m_coding = 0, m_frameRate = 0, m_width = 0, m_height = 0;
    uint32_t m_audioChannels = 0, m_audioBits = 0, m_audioRate = 0;

    H264_PARSER_FRAME m_frame;
};
