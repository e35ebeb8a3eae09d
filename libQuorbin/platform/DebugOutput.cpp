/*
 * Sends a text as it stands, with no line end added, to stderr and to one optional sink.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_sinkMutex;
DebugOutputSink g_sink = nullptr;
void* g_sinkUser = nullptr;

bool DebugEnabled()
{
    // The environment is looked up on the first call only; later changes to it have no effect.
    static const bool enabled = std::getenv("QUORBIN_DEBUG") != nullptr;
    return enabled;
}
}  // namespace

void DebugOutput(const char* text)
{
    if (text == nullptr)
        return;
    if (DebugEnabled())
        std::fputs(text, stderr);
    // The sink runs under this lock, so it must not call DebugOutput or SetDebugOutputSink itself.
    // In return, a replaced sink is no longer running once SetDebugOutputSink returns.
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (g_sink != nullptr)
        g_sink(text, g_sinkUser);
}

void SetDebugOutputSink(DebugOutputSink sink, void* user)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = sink;
    g_sinkUser = user;
}
