#pragma once

#include "CBuffer.h"
#include "CCritSecs.h"

// A channel's video queue: every operation under the queue's lock, and
// following frames kept out until a key frame has been queued.
//
// Key-frame state: -1 waiting (a new queue, or write space taken), 0 none
// queued, n > 0 key frames queued.
class CVBuffer2 : public CBuffer
{
public:
    static constexpr int kSlotLimit = 192;
    enum FrameType { kEndMark = 1, kKeyFrame = 17, kFollowing = 18, kTimeStamp = 20, kObd = 21 };

    CVBuffer2();

    bool Reserve(size_t size, size_t maxFrame, bool useEvents) override;
    void Wake() override;
    void Clear() override;
    void GetWriteSpace(FrameDesc& out) override;
    // Queues by frame type (see the state above); false when the frame
    // was kept out or did not fit.
    bool Put(FrameDesc& frame) override;
    bool Get(FrameDesc& out) override;
    void Release() override;

    int KeyState();
    void SetKeyState(int state);
    // The backward demultiplexer's hand-over: -1 becomes 0.
    void OpenGate();

    size_t QueuedFrames();
    size_t QueuedBytes();

private:
    bool PutLocked(FrameDesc& frame);

    CCritSecs m_cs;
    int m_keyState = -1;
};
