// The pacing of a video stage's pictures: the due time of the next picture
// at the speed level's rate. Free-running play starts a new count after a
// late picture. Catching up (synchronised play) keeps the count when
// decoding falls behind and drops pictures until it is met again: non-key
// pictures first, up to the next key picture, and key pictures as well when
// even they come too late.
#pragma once

#include <cstdint>

class CPlayPacer {
public:
    // Behind by more than this many pictures: drop to the next key picture.
    static constexpr int64_t kDropLatePictures = 2;

    // Frame rate of the stream: key pictures are dropped too once the play
    // is half a second of the stream behind.
    void SetFrameRate(uint32_t frameRate) { m_frameRate = frameRate ? frameRate : 1; }
    void SetCatchUp(bool on) { m_catchUp = on; }
    // Forgets the count: after a pause, a wait, an empty queue. A skip
    // goes on to its key picture: the pictures after a dropped one cannot
    // be decoded without it.
    void Reset();

    // Before decoding a picture's packet: false when it is to be dropped.
    // A dropped picture keeps its place in time: waitUs is how long to wait
    // before the next (once caught up, the rest of the pictures up to the
    // key picture go at the level's rate).
    bool Take(bool key, int64_t nowUs, int64_t paceUs, int64_t* waitUs);
    // After a new picture is shown: the time to wait until the next is due.
    int64_t Shown(int64_t nowUs, int64_t paceUs);

    uint64_t Dropped() const { return m_dropped; }
    // Dropping up to the next key picture.
    bool Skipping() const { return m_skipping; }
    // The decoder was emptied: the next picture it takes is a key picture.
    void SkipToKey() { m_skipping = true; }

private:
    int64_t m_dueUs = 0;  // the next picture's due time; 0: no count
    uint32_t m_frameRate = 25;
    bool m_catchUp = false;
    bool m_skipping = false;  // dropping up to the next key picture
    uint64_t m_dropped = 0;
};
