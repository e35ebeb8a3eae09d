/*
 * Counts the playing ports under one lock and divides the hardware threads by the running or the
 * expected count, whichever is larger. Each PortStarted needs one matching PortStopped, or the
 * shares drift.
 */
#include "hwPlay/DecodeShare.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {
std::mutex g_lock;
int g_running = 0;
// Ports a start of many channels is waiting for; forgotten once as many run.
int g_expected = 0;

int Hardware()
{
    static const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return hardware;
}
}  // namespace

namespace DecodeShare {

void PortStarted()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (++g_running >= g_expected)
        g_expected = 0;
}

void PortStopped()
{
    std::lock_guard<std::mutex> guard(g_lock);
    --g_running;
}

void Expect(int ports)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_expected = ports > g_running ? ports : 0;
}

uint32_t Threads()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // With 8 hardware threads, 2 ports running and 4 expected, the share is 8 / 4 = 2; 20 ports
    // still get 1 each.
    const int ports = std::max({1, g_running, g_expected});
    return static_cast<uint32_t>(std::max(1, Hardware() / ports));
}

}  // namespace DecodeShare
