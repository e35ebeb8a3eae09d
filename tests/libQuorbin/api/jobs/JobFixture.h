// The demo disk image attached as drive 0 with both of its days loaded, and
// a waiter for the job callbacks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Quorbin.h"

class DemoDisk : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::string DemoDir();
    // The manifest's files of channel ch on day (yyyy-mm-dd), video or not.
    std::vector<nlohmann::json> Files(int ch, const std::string& day, bool video) const;

    nlohmann::json manifest;
    std::string dir;  // a fresh temporary folder
    static constexpr DISK_FILE_DATE kDay1{2026, 3, 14};
    static constexpr DISK_FILE_DATE kDay2{2026, 3, 15};
};

// Collects progress values until a final one (10000, -88 or -1).
struct ProgressLog {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<int> values;
    bool ended = false;
    bool refreshRefused = true;  // Quorbin_Refresh answered false during the job

    static void Callback(int value, void* user);
    // The final value, or 0 after a timeout.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(120));
};
