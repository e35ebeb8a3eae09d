/*
 * Runs the CBuffer operations under one lock, so that threads can share the queue. Put is the
 * exception in shape: it queues under the lock and then waits outside its guard.
 */
#include "CABuffer2.h"

CABuffer2::CABuffer2() : CBuffer(kSlotLimit) {}

bool CABuffer2::Reserve(size_t size, size_t maxFrame, bool useEvents)
{
    std::lock_guard<CCritSecs> g(m_cs);
    return CBuffer::Reserve(size, maxFrame, useEvents);
}

void CABuffer2::Wake()
{
    std::lock_guard<CCritSecs> g(m_cs);
    CBuffer::Wake();
}

void CABuffer2::Clear()
{
    std::lock_guard<CCritSecs> g(m_cs);
    CBuffer::Clear();
}

void CABuffer2::GetWriteSpace(FrameDesc& out)
{
    std::lock_guard<CCritSecs> g(m_cs);
    CBuffer::GetWriteSpace(out);
}

bool CABuffer2::Put(FrameDesc& frame)
{
    bool ok;
    {
        std::lock_guard<CCritSecs> g(m_cs);
        ok = CBuffer::Put(frame);
    }
    // A guard held over this wait would shut out Get and Release, which make room. ok was taken
    // before it and tells only of the queueing.
    WaitWhileFull(m_cs);
    return ok;
}

bool CABuffer2::Get(FrameDesc& out)
{
    std::lock_guard<CCritSecs> g(m_cs);
    return CBuffer::Get(out);
}

void CABuffer2::Release()
{
    std::lock_guard<CCritSecs> g(m_cs);
    CBuffer::Release();
}

size_t CABuffer2::QueuedFrames()
{
    std::lock_guard<CCritSecs> g(m_cs);
    return Count();
}

size_t CABuffer2::QueuedBytes()
{
    std::lock_guard<CCritSecs> g(m_cs);
    return BytesInUse();
}
