// The input store of the demux stage: a byte ring for raw record bytes, or a
// list of owned frame copies for frame records. Both are bounded by the
// capacity in bytes; a push that does not fit is refused whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "Corsane.h"

// A frame record with its own copy of the frame bytes; payload points into
// data.
struct DemuxFrame {
    H264_PARSER_FRAME record{};
    std::unique_ptr<uint8_t[]> data;
};

class DemuxInput {
public:
    enum : uint16_t { kByteMode = 0, kFrameMode = 1 };

    // Sets the mode and capacity; the byte mode allocates the ring. False
    // when the ring cannot be allocated.
    bool Setup(uint16_t mode, uint32_t capacity);
    // Frees everything; pushes are refused until the next Setup.
    void Release();

    bool PushBytes(const uint8_t* data, uint32_t length);
    // Copies up to max bytes out of the ring; answers how many. generation
    // (when given) gets the Clear count the bytes were pushed after.
    uint32_t ReadBytes(uint8_t* out, uint32_t max, uint32_t* generation = nullptr);

    // Copies the record and its frame bytes. Refused when the record's
    // lengths do not agree or the frame does not fit.
    bool PushFrame(const H264_PARSER_FRAME* frame);
    bool PopFrame(DemuxFrame* out, uint32_t* generation = nullptr);

    // Drops everything held and counts a new generation.
    void Clear();
    bool Empty();
    // How many times the input was cleared: what was taken out under an
    // older count was pushed before the last Clear.
    uint32_t Generation() const { return m_generation.load(); }
    // Whether a push was refused for want of room since the last call; a
    // read or pop that made room asks, so that the refused input can retry.
    bool TakeRefused() { return m_refused.load() && m_refused.exchange(false); }

private:
    std::mutex m_lock;
    uint16_t m_mode = kByteMode;
    uint32_t m_capacity = 0;
    std::unique_ptr<uint8_t[]> m_ring;
    uint32_t m_write = 0;  // byte mode: bytes written; frame mode: bytes held
    uint32_t m_read = 0;
    std::deque<DemuxFrame> m_frames;
    std::atomic<uint32_t> m_generation{0};  // written under m_lock
    std::atomic<bool> m_refused{false};     // set under m_lock
};
