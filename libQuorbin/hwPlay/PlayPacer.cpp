#include "hwPlay/PlayPacer.h"

#include <algorithm>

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
