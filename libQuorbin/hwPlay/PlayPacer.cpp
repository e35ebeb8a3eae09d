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

void CStreamPacer::Restart()
{
    m_anchorUs = 0;
    m_stamp = 0;
    m_whole = false;
    m_inSecond = 0;
    m_perSecond = 0;
}

int64_t CStreamPacer::Due(int64_t stamp, int64_t nowUs, double speed)
{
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
    const double streamUs = static_cast<double>(m_inSecond) * 1e6 / perSecond;
    if (m_anchorUs != 0 && speed != m_speed)
        m_anchorUs = 0;
    if (m_anchorUs != 0) {
        const double playUs = static_cast<double>(stamp - m_anchorStamp) * 1e6 + streamUs;
        const int64_t dueUs = m_anchorUs + static_cast<int64_t>(playUs / speed);
        const int64_t offUs = static_cast<int64_t>(static_cast<double>(dueUs - nowUs) * speed);
        if (std::abs(offUs) <= kRecountUs)
            return std::max<int64_t>(0, dueUs - nowUs);
    }
    // A new count: this picture is due now.
    m_speed = speed;
    m_anchorStamp = stamp;
    m_anchorUs = nowUs - static_cast<int64_t>(streamUs / speed);
    if (m_anchorUs == 0)
        m_anchorUs = 1;
    return 0;
}
