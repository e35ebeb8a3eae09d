#include "CExportJobRelay.h"

#include "Quorbin.h"

namespace {
// Kept for the life of the process: a job may report until the library stops.
CExportJobRelay* g_relay = nullptr;
} // namespace

CExportJobRelay* CExportJobRelay::instance()
{
    if (g_relay == nullptr)
        g_relay = new CExportJobRelay();
    return g_relay;
}

bool CExportJobRelay::isRunning()
{
    return g_relay != nullptr && g_relay->m_running.load(std::memory_order_acquire);
}

bool CExportJobRelay::beginJob()
{
    bool idle = false;
    return m_running.compare_exchange_strong(idle, true, std::memory_order_acq_rel);
}

void CExportJobRelay::exportProgressCallback(int value, void* user)
{
    auto* relay = static_cast<CExportJobRelay*>(user);
    if (relay == nullptr)
        return;
    // 0..100 while copying; anything else is the job's end value.
    if (value < 0 || value > 100)
        relay->m_running.store(false, std::memory_order_release);
    emit relay->progress(value);
}

bool CExportJobRelay::cancelJob()
{
    // A cancelled job sends no end value.
    Quorbin_Unit();
    endJob();
    if (!Quorbin_Init(m_initMode, m_streamType))
        return false;
    Quorbin_Refresh(true);
    emit libraryRestarted();
    return true;
}
