#pragma once

#include <cstdint>

#include "CMyThread.h"

class CDvxCtrl;

// A source thread of the controller: the time span of its selection.
class CSourceCtx : public CMyThread
{
public:
    explicit CSourceCtx(CDvxCtrl* ctrl) : m_ctrl(ctrl) {}
    void Stop(int ms) override
    {
        CMyThread::Stop(ms);
        m_spanStart = 0;
        m_spanEnd = 0;
    }

protected:
    CDvxCtrl* m_ctrl;
    int64_t m_spanStart = 0;  // seconds
    int64_t m_spanEnd = 0;
    uint32_t m_chunksRead = 0;
    uint32_t m_chunksHanded = 0;
};
