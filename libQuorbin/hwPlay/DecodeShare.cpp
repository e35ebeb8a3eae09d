#include "hwPlay/DecodeShare.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {
std::atomic<int> g_running{0};
std::atomic<int> g_expected{0};
}  // namespace

namespace DecodeShare {

void PortStarted()
{
    ++g_running;
}

void PortStopped()
{
    --g_running;
}

void Expect(int ports)
{
    g_expected = std::max(0, ports);
}

uint32_t Threads()
{
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int ports = std::max({1, g_running.load(), g_expected.load()});
    return static_cast<uint32_t>(std::max(1, hardware / ports));
}

}  // namespace DecodeShare
