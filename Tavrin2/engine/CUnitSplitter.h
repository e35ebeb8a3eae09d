#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A channel's demultiplexer: splits the stream data of its chunks into
// frames. Units begin with 00 00 00 t (t < 5) at four-byte positions:
// 1 H.264 (0x67 or 0x65 and 0x68 begin a key frame, 0x61 a following one,
// the rest join the frame being gathered), 2 PCM sound, 3 time stamp,
// 4 OBD record, 0 fill (stays with the gathered frame).
class CUnitSplitter
{
public:
    enum Type { kKey = 17, kFollowing = 18, kTimeStamp = 20, kObd = 21, kAudio = 0x100 };
    static constexpr size_t kStreamBytes = 15872;
    // Video bytes gathered for one frame at most; what reaches it is handed
    // over and gathering starts anew.
    static constexpr size_t kFrameLimit = 256 * 1024;
    // Backward play: frames collected while no key frame is found; beyond
    // this the oldest collected are dropped.
    static constexpr size_t kMaxCollected = 256;

    // type, bytes (video with start codes; sound, time stamp and OBD their
    // bodies), backward.
    using Sink = std::function<void(int type, const uint8_t* data, size_t len, bool backward)>;

    explicit CUnitSplitter(size_t frameLimit = kFrameLimit) : m_frameLimit(frameLimit) {}

    void Reset();
    // Appends one chunk's stream data (a multiple of four bytes is used).
    void Forward(const uint8_t* data, size_t len, const Sink& sink);
    // Puts one chunk's stream data in front of what is left of the later
    // chunk and hands over whole groups of pictures, key frame first. The
    // time stamp and OBD units in front of a key frame are its group's, so a
    // group goes out once the picture before them is found (or on Flush);
    // tag (the chunk's time) is that of the chunk where the key frame was
    // found, and GroupTag() gives it while the group is handed over.
    void Backward(const uint8_t* data, size_t len, const Sink& sink, uint32_t tag = 0);
    // Hands over the frame being gathered (forward) or the group found last
    // (backward).
    void Flush(const Sink& sink);
    uint32_t GroupTag() const { return m_groupTag; }

    size_t Collected() const { return m_collected.size(); }
    size_t Pending() const { return m_buf.size(); }

private:
    struct Frame {
        int type;
        std::vector<uint8_t> bytes;
    };
    void EmitGathered(const Sink& sink);
    void StartFrame(int type);
    void SplitAtLimit(const Sink& sink);
    void EmitGroup(const Sink& sink);

    size_t m_frameLimit;
    // forward
    std::vector<uint8_t> m_buf;  // not yet split, begins at a unit or fill
    std::vector<uint8_t> m_frame;
    int m_frameType = 0;
    bool m_frameHasSlice = false;
    // backward
    std::vector<uint8_t> m_back;  // unsplit data in front of the collection
    std::vector<Frame> m_collected;  // recording order
    bool m_groupFound = false;       // m_collected holds a key frame's group
    uint32_t m_groupTag = 0;
};
