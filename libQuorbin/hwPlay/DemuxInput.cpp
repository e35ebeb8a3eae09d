/*
 * Holds demux input between a pushing and a reading side, as a byte ring or as a queue of copied
 * frames, depending on the mode given to Setup. Pushes, reads and pops run under m_lock. A push
 * that finds too little room sets m_refused, which the reading side collects through TakeRefused
 * once it has made room. Clear raises the generation, and reads and pops report it under the same
 * lock as the data they take.
 */
#include "hwPlay/DemuxInput.h"

#include <algorithm>
#include <cstring>
#include <new>

bool DemuxInput::Setup(uint16_t mode, uint32_t capacity)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.clear();
    m_ring.reset();
    // Any value other than kByteMode selects the frame mode.
    m_mode = mode == kByteMode ? kByteMode : kFrameMode;
    m_capacity = capacity;
    m_write = 0;
    m_read = m_mode == kByteMode ? 0 : capacity;
    if (m_mode == kByteMode && capacity) {
        m_ring.reset(new (std::nothrow) uint8_t[capacity]);
        if (!m_ring) {
            m_capacity = 0;
            return false;
        }
    }
    return true;
}

void DemuxInput::Release()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.clear();
    m_ring.reset();
    m_capacity = 0;
    m_write = 0;
    m_read = 0;
}

bool DemuxInput::PushBytes(const uint8_t* data, uint32_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_mode != kByteMode || !m_ring || !data || length > m_capacity)
        return false;
    // Unread bytes are compared with the room left after length, which cannot wrap because length
    // is at most the capacity. A length above the capacity was turned away earlier without setting
    // m_refused, as no read could make it fit.
    if (m_write - m_read > m_capacity - length) {
        m_refused = true;
        return false;
    }
    const uint32_t c = m_capacity;
    // The write crosses the ring's end: with C = 10 and W = 8, 5 bytes go as 2 at offset 8 and 3
    // at offset 0, and W becomes 13.
    if (m_write < c && m_write + static_cast<uint64_t>(length) > c) {
        const uint32_t head = c - m_write;
        std::memcpy(m_ring.get() + m_write, data, head);
        std::memcpy(m_ring.get(), data + head, length - head);
    } else {
        // Unread bytes never reach past the ring's end here: W - R <= C and
        // R < C keep W mod C + length within C.
        std::memcpy(m_ring.get() + m_write % c, data, length);
    }
    m_write += length;
    return true;
}

uint32_t DemuxInput::ReadBytes(uint8_t* out, uint32_t max, uint32_t* generation)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (generation)
        *generation = m_generation.load();
    if (m_mode != kByteMode || !m_ring || m_write <= m_read)
        return 0;
    const uint32_t c = m_capacity;
    const uint32_t n = std::min(max, m_write - m_read);
    if (c - m_read > n) {
        std::memcpy(out, m_ring.get() + m_read, n);
        m_read += n;
    } else {
        // The read reaches or crosses the ring's end, and both positions step back by one lap.
        // With C = 10, R = 6, W = 13 and n = 5, 4 bytes come from offset 6 and 1 from offset 0,
        // leaving R = 1 and W = 3.
        const uint32_t head = c - m_read;
        std::memcpy(out, m_ring.get() + m_read, head);
        std::memcpy(out + head, m_ring.get(), n - head);
        m_read = n - head;
        m_write %= c;
    }
    return n;
}

bool DemuxInput::PushFrame(const H264_PARSER_FRAME* frame)
{
    if (!frame || !frame->frame || frame->payloadLength > frame->frameLength ||
        frame->frameLength == 0)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t whole = frame->frameLength;
    if (m_mode == kByteMode || m_capacity == 0 || whole > m_capacity)
        return false;
    if (m_capacity - m_write < whole) {
        m_refused = true;
        return false;
    }
    DemuxFrame copy;
    copy.data.reset(new (std::nothrow) uint8_t[whole]);
    if (!copy.data)
        return false;
    std::memcpy(copy.data.get(), frame->frame, whole);
    copy.record = *frame;
    // Both pointers must leave the caller's buffer for the copy. They stay valid as the DemuxFrame
    // moves through the queue, since moving the unique_ptr does not move its bytes.
    copy.record.frame = copy.data.get();
    // The payload is the tail of the frame: 80 payload bytes in a frame of 100 start at offset 20.
    copy.record.payload = copy.data.get() + (whole - frame->payloadLength);
    m_frames.push_back(std::move(copy));
    m_write += whole;
    return true;
}

bool DemuxInput::PopFrame(DemuxFrame* out, uint32_t* generation)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (generation)
        *generation = m_generation.load();
    if (m_frames.empty())
        return false;
    *out = std::move(m_frames.front());
    m_frames.pop_front();
    // Gives back the bytes that PushFrame counted against the capacity.
    m_write -= out->record.frameLength;
    return true;
}

void DemuxInput::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_generation;
    m_frames.clear();
    if (m_mode == kByteMode)
        m_read = 0;
    m_write = 0;
}

bool DemuxInput::Empty()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mode == kByteMode ? m_write <= m_read : m_frames.empty();
}
