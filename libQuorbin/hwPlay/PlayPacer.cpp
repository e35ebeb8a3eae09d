#include "hwPlay/PlayPacer.h"

#include <algorithm>

void CPlayPacer::Reset()
{
    m_dueUs = 0;
    m_skipping = false;
}

bool CPlayPacer::Take(bool key, int64_t nowUs, int64_t paceUs, int64_t* waitUs)
{
    *waitUs = 0;
    if (!m_catchUp || m_dueUs == 0 || paceUs <= 0) {
        m_skipping = false;
        return true;
    }
    const int64_t lateUs = nowUs - m_dueUs;
    const int64_t dropUs = kDropLatePictures * paceUs;
    const int64_t dropKeyUs = std::max<int64_t>(dropUs, paceUs * (m_frameRate / 2));
    const bool drop = key ? lateUs > dropKeyUs : (m_skipping || lateUs > dropUs);
    if (!drop) {
        m_skipping = false;
        return true;
    }
    // The dropped picture's time passes: the count moves on without it.
    m_skipping = true;
    *waitUs = std::max<int64_t>(0, m_dueUs - nowUs);
    m_dueUs += paceUs;
    ++m_dropped;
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
