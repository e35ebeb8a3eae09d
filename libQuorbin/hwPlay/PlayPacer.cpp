#include "hwPlay/PlayPacer.h"

#include <algorithm>
#include <cstdlib>

void CPlayPacer::Reset()
{
    m_dueUs = 0;
}

bool CPlayPacer::Take(bool key, int64_t nowUs, int64_t paceUs, int64_t* waitUs)
{
    *waitUs = 0;
    const bool counting = m_catchUp && m_dueUs != 0 && paceUs > 0;
    bool drop = m_skipping && !key;
    if (counting && !drop) {
        const int64_t lateUs = nowUs - m_dueUs;
        const int64_t dropUs = kDropLatePictures * paceUs;
        const int64_t dropKeyUs = std::max<int64_t>(dropUs, paceUs * (m_frameRate / 2));
        drop = lateUs > (key ? dropKeyUs : dropUs);
    }
    if (!drop) {
        m_skipping = false;
        return true;
    }
    m_skipping = true;
    ++m_dropped;
    if (counting) {
        // The dropped picture's time passes: the count moves on without it.
        *waitUs = std::max<int64_t>(0, m_dueUs - nowUs);
        m_dueUs += paceUs;
    }
    return false;
}

int64_t CPlayPacer::Shown(int64_t nowUs, int64_t paceUs)
{
    const bool lateRestart = !m_catchUp && nowUs - m_dueUs > paceUs;
    if (m_dueUs == 0 || lateRestart || m_dueUs - nowUs > paceUs)
        m_dueUs = nowUs;
    m_dueUs += paceUs;
    return std::max<int64_t>(0, m_dueUs - nowUs);
}

void CPlayClock::Join()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_members;
}

void CPlayClock::Leave()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_members > 0 && --m_members == 0)
        m_set = false;
}

int CPlayClock::Members()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_members;
}

bool CPlayClock::Get(Anchor* out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_set)
        *out = m_anchor;
    return m_set;
}

void CPlayClock::Set(const Anchor& anchor)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_anchor = anchor;
    m_set = true;
}

int64_t CPlayClock::EventTime(Event event, int64_t nowUs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_eventUs == 0 || event != m_event || nowUs < m_eventUs ||
        nowUs - m_eventUs >= kEventGroupUs)
        m_eventUs = nowUs;
    m_event = event;
    return m_eventUs;
}

CPlayClock& PlayClock()
{
    static CPlayClock clock;
    return clock;
}

void CStreamPacer::Rejoin(int64_t eventUs)
{
    m_anchorUs = 0;
    m_join = true;
    m_eventUs = eventUs;
    m_catchingUp = false;
}

void CStreamPacer::Starved()
{
    m_anchorUs = 0;
    m_catchingUp = false;
    if (m_clock && m_clock->Members() > 1)
        m_join = true;
}

void CStreamPacer::Restart()
{
    m_anchorUs = 0;
    m_lastPlayUs = 0;
    m_stamp = 0;
    m_whole = false;
    m_inSecond = 0;
    m_perSecond = 0;
    m_join = true;
    m_fresh = true;
    m_catchingUp = false;
}

int64_t CStreamPacer::Due(int64_t stamp, int64_t nowUs, double speed, bool* hide)
{
    if (hide)
        *hide = false;
    m_farBehind = false;
    if (m_stamp != 0 && stamp == m_stamp) {
        ++m_inSecond;
    } else {
        const bool next = m_stamp != 0 && stamp == m_stamp + 1;
        if (next && m_whole)
            m_perSecond = m_inSecond + 1;
        else if (!next)
            m_perSecond = 0;  // a jump: the stream may have another rate there
        m_whole = next;
        m_stamp = stamp;
        m_inSecond = 0;
    }
    int perSecond = m_perSecond > 0 ? m_perSecond : static_cast<int>(m_frameRate);
    perSecond = std::max(perSecond, m_inSecond + 1);
    if (speed <= 0)
        speed = 1.0;
    const int64_t playUs = stamp * 1000000 + static_cast<int64_t>(m_inSecond) * 1000000 / perSecond;
    const int64_t pictureUs = 1000000 / perSecond;
    const bool fresh = m_fresh;
    m_fresh = false;
    // The stream's own times jumped (a gap in the recording): a port far
    // off the clock after a jump plays that time, not one that fell behind.
    // Catching up, the pictures up to a key picture may have been skipped.
    const int64_t stepUs = m_lastPlayUs != 0 ? playUs - m_lastPlayUs : 0;
    const bool jumped = std::abs(stepUs) > kRecountUs && !(m_catchingUp && stepUs > 0);
    m_lastPlayUs = playUs;
    // Off: how far the picture's due time lies ahead of now, in play time.
    const auto dueOf = [&](int64_t anchorUs, int64_t anchorPlayUs, int64_t* offUs) {
        const int64_t dueUs =
            anchorUs + static_cast<int64_t>(static_cast<double>(playUs - anchorPlayUs) / speed);
        *offUs = static_cast<int64_t>(static_cast<double>(dueUs - nowUs) * speed);
        return dueUs;
    };
    if (m_anchorUs != 0 && speed != m_speed)
        m_anchorUs = 0;
    if (m_anchorUs != 0) {
        int64_t offUs = 0;
        const int64_t dueUs = dueOf(m_anchorUs, m_anchorPlayUs, &offUs);
        const bool together = m_shared && m_clock && m_clock->Members() > 1;
        // However far behind: its own count would keep it there for good.
        if (!m_catchingUp && together && !jumped && offUs < -kFallenBehindUs) {
            m_catchingUp = true;
            m_fallenBehind = true;
            m_catchUpFromUs = nowUs;
        }
        if (m_catchingUp) {
            if (m_fallenBehind && together && !jumped && offUs < -pictureUs) {
                if (nowUs - m_shownUs < kCatchUpShowUs) {
                    if (hide)
                        *hide = true;
                    m_farBehind = offUs < -kSkipToKeyUs;
                } else {
                    m_shownUs = nowUs;
                }
                return 0;
            }
            if (!m_fallenBehind && offUs < -pictureUs && nowUs - m_catchUpFromUs < kCatchUpForUs) {
                if (hide)
                    *hide = true;
                m_farBehind = offUs < -kSkipToKeyUs;
                return 0;
            }
            m_catchingUp = false;
            m_fallenBehind = false;
        }
        // Ahead of the others after skipping to a key picture: it waits.
        const bool waits = together && !jumped && offUs > 0 && offUs <= kCatchUpUs;
        if (std::abs(offUs) <= kRecountUs || waits) {
            m_shownUs = nowUs;
            return std::max<int64_t>(0, dueUs - nowUs);
        }
    }
    // A new count. A port alone on the play clock moves it along: the ports
    // that join later count from its new count.
    const bool alone = m_shared && m_clock && m_clock->Members() <= 1;
    m_speed = speed;
    m_catchingUp = false;
    m_fallenBehind = false;
    m_shared = false;
    m_shownUs = nowUs;
    const bool join = m_join && m_clock != nullptr;
    m_join = false;
    if (join) {
        CPlayClock::Anchor shared;
        const bool current =
            m_clock->Get(&shared) && shared.speed == speed && shared.setUs >= m_eventUs;
        if (current) {
            int64_t offUs = 0;
            const int64_t dueUs = dueOf(shared.steadyUs, shared.playUs, &offUs);
            // Ahead of the play: waits for it. Behind it, however far, a
            // port catches up: a new stream that starts where the play
            // started only came late, and one whose times ran on only fell
            // behind (after a jump in them it plays that time).
            const bool late = fresh ? std::abs(playUs - shared.playUs) <= kCatchUpUs : !jumped;
            if (offUs <= kCatchUpUs && (offUs >= -kCatchUpUs || late)) {
                m_anchorUs = shared.steadyUs;
                m_anchorPlayUs = shared.playUs;
                m_shared = true;
                if (offUs < -pictureUs) {
                    // Behind the play: the pictures up to the one due now
                    // are decoded only (the first of a new stream is shown:
                    // play starts with the picture of the time asked).
                    m_catchingUp = true;
                    m_catchUpFromUs = nowUs;
                    if (hide && !fresh) {
                        *hide = true;
                        m_farBehind = offUs < -kSkipToKeyUs;
                    }
                    return 0;
                }
                return std::max<int64_t>(0, dueUs - nowUs);
            }
        }
        // This picture is due now: the play counts from it too, unless its
        // clock is current and only plays another time.
        if (!current) {
            m_clock->Set(CPlayClock::Anchor{nowUs, playUs, speed, nowUs});
            m_shared = true;
        }
    } else if (alone) {
        m_clock->Set(CPlayClock::Anchor{nowUs, playUs, speed, nowUs});
        m_shared = true;
    }
    // This picture is due now.
    m_anchorPlayUs = playUs;
    m_anchorUs = nowUs;
    if (m_anchorUs == 0)
        m_anchorUs = 1;
    return 0;
}
