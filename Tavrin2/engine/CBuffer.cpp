/*
 * Keeps queued frames in one ring of bytes, with their descriptors in a list. Put places a frame
 * behind the newest one or wraps to the start, and Get moves the oldest descriptor to m_held,
 * whose bytes stay occupied until Release. The free space follows from the start of the oldest and
 * the end of the newest frame, so frames must leave in the order they came.
 */
#include "CBuffer.h"

#include <cstring>

CBuffer::CBuffer(int slotLimit) : m_slotLimit(slotLimit) {}

CBuffer::~CBuffer() = default;

bool CBuffer::Reserve(size_t size, size_t maxFrame, bool useEvents)
{
    if (!m_ring || m_size < size) {
        m_ring.reset();
        m_size = 0;
        m_ring.reset(new (std::nothrow) uint8_t[size]);
        if (!m_ring)
            return false;
        m_size = size;
    }
    m_maxFrame = maxFrame;
    {
        std::lock_guard<std::mutex> g(m_eventMutex);
        m_signalled = false;
    }
    m_useEvents = useEvents;
    m_list.clear();
    m_hasHeld = false;
    m_held = FrameDesc();
    m_used = 0;
    return true;
}

void CBuffer::Wake()
{
    // Must precede the signal: a woken producer tests IsFull again and would go back to sleep
    // while events are still on. They stay off until the next Reserve.
    m_useEvents = false;
    SetEvent();
}

void CBuffer::Clear()
{
    // The front frame stays queued, and a held frame keeps its bytes.
    if (m_list.size() > 1)
        m_list.erase(m_list.begin() + 1, m_list.end());
    m_used = (m_hasHeld ? m_held.len : 0) + (m_list.empty() ? 0 : m_list.front().len);
}

size_t CBuffer::OldestStart() const
{
    const FrameDesc& f = m_hasHeld ? m_held : m_list.front();
    return static_cast<size_t>(f.data - m_ring.get());
}

size_t CBuffer::NewestEnd() const
{
    const FrameDesc& f = m_list.empty() ? m_held : m_list.back();
    return static_cast<size_t>(f.data - m_ring.get()) + f.len;
}

void CBuffer::GetWriteSpace(FrameDesc& out)
{
    out = FrameDesc();
    if (!m_ring)
        return;
    size_t pos = 0;
    size_t avail = m_size;
    if (!Empty()) {
        const size_t s = OldestStart();
        const size_t e = NewestEnd();
        if (e < s || (e == s && m_used > 0)) {
            pos = e;
            avail = s - e;
        } else if (m_size - e < m_maxFrame) {
            // Too little is left at the end for a frame of the largest size. In a ring of 100 with
            // bytes 20 to 80 in use and m_maxFrame 30, the 20 bytes at the start are offered
            // instead.
            pos = 0;
            avail = s;
        } else {
            pos = e;
            avail = m_size - e;
        }
    }
    out.data = m_ring.get() + pos;
    out.len = static_cast<uint32_t>(avail);
}

bool CBuffer::Put(FrameDesc& frame)
{
    const size_t len = frame.len;
    size_t pos = 0;
    bool fits = m_ring && len <= m_size;
    if (fits && !Empty()) {
        const size_t s = OldestStart();
        const size_t e = NewestEnd();
        if (e < s || (e == s && m_used > 0)) {
            pos = e;
            fits = len <= s - e;
        } else if (len <= m_size - e) {
            pos = e;
        } else {
            pos = 0;  // wrap when the start is free
            fits = len <= s;
        }
    }
    if (!fits) {
        frame.len = 0;
        return false;
    }
    uint8_t* dst = m_ring.get() + pos;
    // The frame may have been gathered at the ring's start and yet fit at its end, so source and
    // target can both lie in the ring and overlap.
    if (len > 0 && frame.data && frame.data != dst)
        std::memmove(dst, frame.data, len);
    frame.data = dst;
    m_list.push_back(frame);
    m_used += len;
    if (len > m_largest)
        m_largest = len;
    return true;
}

bool CBuffer::Get(FrameDesc& out)
{
    // The qualified call bypasses overrides: one that takes the non-recursive lock would block if
    // the caller already holds it.
    CBuffer::Release();
    if (m_list.empty())
        return false;
    m_held = m_list.front();
    m_hasHeld = true;
    m_list.pop_front();
    out = m_held;
    if (m_useEvents && m_list.size() < static_cast<size_t>(m_slotLimit))
        SetEvent();
    return true;
}

void CBuffer::Release()
{
    if (!m_hasHeld)
        return;
    m_used -= m_held.len;
    m_hasHeld = false;
    m_held = FrameDesc();
}

bool CBuffer::IsFull() const
{
    return m_useEvents && m_list.size() >= static_cast<size_t>(m_slotLimit);
}

void CBuffer::SetEvent()
{
    std::lock_guard<std::mutex> g(m_eventMutex);
    m_signalled = true;
    m_eventCv.notify_one();
}

void CBuffer::WaitEvent()
{
    std::unique_lock<std::mutex> lk(m_eventMutex);
    m_eventCv.wait(lk, [this] { return m_signalled; });
    m_signalled = false;
}
