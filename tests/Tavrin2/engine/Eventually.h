// Waiting in the engine tests for what the player's threads change.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls a state the threads change without posting anything; false when it
// does not come within two minutes.
inline bool Eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 120000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
