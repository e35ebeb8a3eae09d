/*
 * Picks the library object through one atomic pointer that it does not own; release and acquire
 * show readers a fully built api.
 */
#include "CQuorbinApi.h"

#include "CQuorbinLibrary.h"

#include <atomic>

namespace {
std::atomic<CQuorbinApi*> g_override{nullptr};
}

CQuorbinApi* CQuorbinApi::instance()
{
    CQuorbinApi* api = g_override.load(std::memory_order_acquire);
    return api != nullptr ? api : CQuorbinLibrary::instance();
}

void CQuorbinApi::setInstance(CQuorbinApi* api)
{
    g_override.store(api, std::memory_order_release);
}
