/*
 * Puts one lock around the base queue and decides by frame type what may enter it. State -1 shuts
 * out key frames, following frames, time stamps and OBD records until OpenGate or SetKeyState
 * changes it; at 0 a key frame has to go in before following frames pass.
 */
#include "CVBuffer2.h"

CVBuffer2::CVBuffer2() : CBuffer(kSlotLimit) {}

bool CVBuffer2::Reserve(size_t size, size_t maxFrame, bool useEvents)
{
    std::lock_guard<CCritSecs> g(m_cs);
    return CBuffer::Reserve(size, maxFrame, useEvents);
}

void CVBuffer2::Wake()
{
    std::lock_guard<CCritSecs> g(m_cs);
    CBuffer::Wake();
}

void CVBuffer2::Clear()
{
    std::lock_guard<CCritSecs> g(m_cs);
    CBuffer::Clear();
    // A queue still waiting stays shut; otherwise the queued key frames are gone and the count
    // starts again.
    if (m_keyState != -1)
        m_keyState = 0;
}

void CVBuffer2::GetWriteSpace(FrameDesc& out)
{
    std::lock_guard<CCritSecs> g(m_cs);
    m_keyState = -1;
    CBuffer::GetWriteSpace(out);
}

bool CVBuffer2::PutLocked(FrameDesc& frame)
{
    switch (frame.type) {
    case 0:
        return false;
    case kKeyFrame:
        if (m_keyState < 0)
            return false;
        if (CBuffer::Put(frame)) {
            ++m_keyState;
            return true;
        }
        // With the key frame lost its following frames could not be decoded, so they stay out
        // until another one fits.
        m_keyState = 0;
        return false;
    case kFollowing:
        if (m_keyState <= 0)
            return false;
        if (CBuffer::Put(frame))
            return true;
        m_keyState = 0;
        return false;
    case kTimeStamp:
    case kObd:
        if (m_keyState == -1)
            return false;
        return CBuffer::Put(frame);
    default:
        return CBuffer::Put(frame);
    }
}

bool CVBuffer2::Put(FrameDesc& frame)
{
    bool ok;
    {
        std::lock_guard<CCritSecs> g(m_cs);
        ok = PutLocked(frame);
    }
    // Comes after the guarded block, because the reader needs the same lock in Get and Release.
    WaitWhileFull(m_cs);
    return ok;
}

bool CVBuffer2::Get(FrameDesc& out)
{
    std::lock_guard<CCritSecs> g(m_cs);
    if (!CBuffer::Get(out))
        return false;
    // The count stops at 1, so following frames of the key frame just taken can still be queued.
    if (out.type == kKeyFrame && m_keyState > 1)
        --m_keyState;
    return true;
}

void CVBuffer2::Release()
{
    std::lock_guard<CCritSecs> g(m_cs);
    CBuffer::Release();
}

int CVBuffer2::KeyState()
{
    std::lock_guard<CCritSecs> g(m_cs);
    return m_keyState;
}

void CVBuffer2::SetKeyState(int state)
{
    std::lock_guard<CCritSecs> g(m_cs);
    m_keyState = state;
}

void CVBuffer2::OpenGate()
{
    std::lock_guard<CCritSecs> g(m_cs);
    if (m_keyState == -1)
        m_keyState = 0;
}

size_t CVBuffer2::QueuedFrames()
{
    std::lock_guard<CCritSecs> g(m_cs);
    return Count();
}

size_t CVBuffer2::QueuedBytes()
{
    std::lock_guard<CCritSecs> g(m_cs);
    return BytesInUse();
}
