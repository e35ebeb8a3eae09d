/*
 * Adds a lock to CBuffer for use by several threads, along with two locked readings of its fill.
 */
#pragma once

#include "CBuffer.h"
#include "CCritSecs.h"

// A channel's audio queue: every operation under the queue's lock.
class CABuffer2 : public CBuffer
{
public:
    static constexpr int kSlotLimit = 64;

    CABuffer2();

    bool Reserve(size_t size, size_t maxFrame, bool useEvents) override;
    void Wake() override;
    void Clear() override;
    void GetWriteSpace(FrameDesc& out) override;
    bool Put(FrameDesc& frame) override;
    bool Get(FrameDesc& out) override;
    void Release() override;

    // Both results are snapshots and may be outdated once the lock is released.
    size_t QueuedFrames();
    size_t QueuedBytes();

private:
    CCritSecs m_cs;
};
