// The pacing of a video stage's pictures: the due time of the next picture
// at the speed level's rate. Free-running play starts a new count after a
// late picture. Catching up (synchronised play) keeps the count when
// decoding falls behind and drops pictures until it is met again: non-key
// pictures first, up to the next key picture, and key pictures as well when
// even they come too late.
#pragma once

#include <cstdint>
#include <mutex>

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
    // Takes every picture again: the ones dropped since the last key
    // picture are sent after all.
    void EndSkip() { m_skipping = false; }

private:
    int64_t m_dueUs = 0;  // the next picture's due time; 0: no count
    uint32_t m_frameRate = 25;
    bool m_catchUp = false;
    bool m_skipping = false;  // dropping up to the next key picture
    uint64_t m_dropped = 0;
};

// The clock the free-running ports of a play share: the steady time at
// which a stream time is due, at a speed factor. The first port to count
// sets it; the others count from it, so that a port that starts late
// catches up with the rest rather than keeping its own late start.
class CPlayClock {
public:
    struct Anchor {
        int64_t steadyUs = 0;  // steady time at which playUs is due
        int64_t playUs = 0;    // stream time (stamp seconds, in us)
        double speed = 1.0;
        int64_t setUs = 0;     // steady time it was set
    };
    // A port plays on this clock; once the last one leaves, the clock is
    // forgotten (the next play counts anew).
    void Join();
    void Leave();
    int Members();
    bool Get(Anchor* out);
    void Set(const Anchor& anchor);
    enum class Event { Speed, Pause, Continue, Step, StepEnd, Reposition };
    // The steady time of a control event at nowUs. One action calls each
    // port in turn: events of its kind within kEventGroupUs of the first
    // share that one's time, so that a port called after another has
    // counted anew still joins the clock that one set.
    static constexpr int64_t kEventGroupUs = 500000;
    int64_t EventTime(Event event, int64_t nowUs);

private:
    std::mutex m_lock;
    int m_members = 0;
    bool m_set = false;
    Anchor m_anchor;
    int64_t m_eventUs = 0;  // the last event's time; 0: none
    Event m_event = Event::Speed;
};

// The library's one play clock.
CPlayClock& PlayClock();

// Free-running play paced by the stream's own times against the steady
// clock: picture n of a second that holds N pictures is due n/N of that
// second (at the speed level's rate) after the second's start. Ports that
// start together stay together however long they play: a late picture does
// not move the ones after it, and a stream whose frame rate disagrees with
// its time stamps keeps to its stamps.
class CStreamPacer {
public:
    // Further off than this (in play time) starts a new count.
    static constexpr int64_t kRecountUs = 1000000;
    // A port that joins the play clock up to this far behind it (play
    // time) catches up by decoding without showing; one up to this far
    // ahead waits for it.
    static constexpr int64_t kCatchUpUs = 5000000;
    // Catching up shows nothing for at most this long (steady time): a
    // port that cannot decode fast enough shows its late pictures instead.
    static constexpr int64_t kCatchUpForUs = 2000000;
    // A port on the play clock with others that falls further behind it
    // than this (play time) catches up again, however far behind:
    // it decodes every picture and shows one of them each kCatchUpShowUs
    // (steady time), so that its pane keeps moving, until it is back on
    // the clock. Its own count would keep it behind the others for good.
    static constexpr int64_t kFallenBehindUs = 200000;
    static constexpr int64_t kCatchUpShowUs = 250000;
    // Catching up from further behind than this (play time), the pictures
    // up to the next key picture need not be decoded at all.
    static constexpr int64_t kSkipToKeyUs = 1000000;

    void SetFrameRate(uint32_t frameRate) { m_frameRate = frameRate ? frameRate : 1; }
    // The clock shared with the other ports of the play; none: each port
    // counts on its own.
    void SetClock(CPlayClock* clock) { m_clock = clock; }
    // Forgets the count: after a pause, a hold, a change of speed.
    void Reset() { m_anchorUs = 0; }
    // Forgets the count after the input stopped coming for a while: with
    // other ports on the play clock the next picture catches up with them.
    void Starved();
    // Forgets the count and counts next from the play clock: after a
    // pause, a step, a change of speed or a reposition that happened at
    // steady time eventUs (a clock set before it is of no use).
    void Rejoin(int64_t eventUs);
    // Forgets the stream's seconds too: a new stream (or a new rate). The
    // next picture is shown, and the count joins the play clock.
    void Restart();
    // Before showing a picture of this stamp (seconds): the time to wait
    // until it is due; speed is the level's factor. *hide (when given) is
    // set when the picture is to be decoded only: the port is catching up
    // with the play clock.
    int64_t Due(int64_t stamp, int64_t nowUs, double speed, bool* hide = nullptr);
    // The last picture was hidden more than kSkipToKeyUs behind the clock.
    bool FarBehind() const { return m_farBehind; }

private:
    int64_t m_anchorUs = 0;     // steady time at which m_anchorPlayUs is due; 0: no count
    int64_t m_anchorPlayUs = 0;
    double m_speed = 1.0;
    int64_t m_stamp = 0;        // the stamp of the last picture
    bool m_whole = false;       // m_stamp's second was seen from its first picture
    int m_inSecond = 0;         // pictures of m_stamp before the last one
    int m_perSecond = 0;        // pictures of the last whole second; 0: none yet
    uint32_t m_frameRate = 25;
    CPlayClock* m_clock = nullptr;
    bool m_join = true;         // the next count looks at the play clock
    int64_t m_eventUs = 0;      // a play clock set before this is stale
    bool m_fresh = true;        // nothing shown since Restart
    bool m_catchingUp = false;
    int64_t m_catchUpFromUs = 0;
    bool m_shared = false;      // the count is the play clock's
    bool m_fallenBehind = false;  // catching up after falling behind it
    int64_t m_shownUs = 0;      // steady time of the last picture not hidden
    bool m_farBehind = false;   // see FarBehind
    int64_t m_lastPlayUs = 0;   // play time of the last picture; 0: none since Restart
};
