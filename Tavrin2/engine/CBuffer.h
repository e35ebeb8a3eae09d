#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// One frame in a queue: its bytes lie in the queue's ring once queued.
struct FrameDesc
{
    uint8_t* data = nullptr;
    uint32_t len = 0;
    int type = 0;        // frame type of the reader (1, 17, 18, 20, 21; audio 0x100)
    uint32_t time = 0;   // frame time, seconds
    uint32_t flags = 0;  // header flags word
    uint8_t code = 0;    // audio coding byte
    bool backward = false;
    uint32_t chunk = 0;  // the reader's number of the chunk it came from
};

// A frame queue: frame bytes in one ring of reserved memory, descriptors
// in a list. The producer blocks while the queue holds the slot limit of
// frames (when events are used); the consumer wakes it.
//
// The frame handed out by Get keeps its ring bytes until the consumer's
// next Get or Release, so that the producer cannot overwrite it while it
// is being decoded.
//
// The operations here do not lock; CVBuffer2 and CABuffer2 wrap them in
// their critical section.
class CBuffer
{
public:
    explicit CBuffer(int slotLimit);
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    virtual bool Reserve(size_t size, size_t maxFrame, bool useEvents);
    virtual void Wake();
    virtual void Clear();
    // Where the producer may gather the next frame: data and the number of
    // contiguous free bytes there (0 when the ring is full).
    virtual void GetWriteSpace(FrameDesc& out);
    // Copies the frame into the ring. Fails, with len set to 0, when it
    // does not fit between the newest and the oldest frame.
    virtual bool Put(FrameDesc& frame);
    virtual bool Get(FrameDesc& out);
    // The consumer is done with the frame Get handed out.
    virtual void Release();

    int SlotLimit() const { return m_slotLimit; }
    size_t Count() const { return m_list.size(); }
    size_t BytesInUse() const { return m_used; }
    size_t RingSize() const { return m_size; }
    size_t LargestFrame() const { return m_largest; }

protected:
    bool IsFull() const;
    // Blocks while events are used and the queue is full; the caller holds
    // no lock, lock() and unlock() guard the check.
    template <class Lock> void WaitWhileFull(Lock& lock);

private:
    bool Empty() const { return !m_hasHeld && m_list.empty(); }
    size_t OldestStart() const;
    size_t NewestEnd() const;
    void SetEvent();
    void WaitEvent();

    int m_slotLimit;
    std::unique_ptr<uint8_t[]> m_ring;
    size_t m_size = 0;
    size_t m_used = 0;
    size_t m_maxFrame = 0;
    size_t m_largest = 0;
    bool m_useEvents = false;
    std::deque<FrameDesc> m_list;
    FrameDesc m_held;
    bool m_hasHeld = false;

    // auto-reset wake-up event
    std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    bool m_signalled = false;
};

template <class Lock> void CBuffer::WaitWhileFull(Lock& lock)
{
    for (;;) {
        lock.lock();
        const bool full = IsFull();
        lock.unlock();
        if (!full)
            return;
        WaitEvent();
    }
}
