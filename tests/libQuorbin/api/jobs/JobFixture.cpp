/*
 * Attaches the demo image to the library for each test and records job callbacks. SetUp points
 * QUORBIN_DRIVES at the image before Quorbin_Init and then loads both days; TearDown stops the
 * library before deleting the folder its jobs may write to. ProgressLog::Callback stores values
 * under a lock, and Wait sleeps until a final one is stored.
 */
#include "JobFixture.h"

#include <cstdlib>
#include <fstream>

#include "AviTestUtil.h"

std::string DemoDisk::DemoDir()
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    return std::string(build != nullptr ? build : ".") + "/demo";
}

void DemoDisk::SetUp()
{
    std::ifstream in(DemoDir() + "/demo.json");
    ASSERT_TRUE(in) << "demo image missing";
    manifest = nlohmann::json::parse(in);
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    setenv("QUORBIN_DRIVES", (DemoDir() + "/demo.img").c_str(), 1);
    ASSERT_TRUE(Quorbin_Init(0, 0));
    ASSERT_TRUE(Quorbin_Refresh(true));
    ASSERT_EQ(Quorbin_GetDiskNum(), 1);
    ASSERT_TRUE(Quorbin_LoadDiskFileByDate(0, kDay1));
    ASSERT_TRUE(Quorbin_LoadDiskFileByDate(0, kDay2));
}

void DemoDisk::TearDown()
{
    Quorbin_Unit();
    setenv("QUORBIN_DRIVES", "/nonexistent", 1);
    RemoveTree(dir);
}

std::vector<nlohmann::json> DemoDisk::Files(int ch, const std::string& day, bool video) const
{
    // A file matches when its picture flag differs from video, so video = true selects recordings.
    std::vector<nlohmann::json> out;
    for (const auto& f : manifest["files"])
        if (f["channel"].get<int>() == ch && f["start"].get<std::string>().rfind(day, 0) == 0 &&
            f["picture"].get<bool>() != video)
            out.push_back(f);
    return out;
}

void ProgressLog::Callback(int value, void* user)
{
    auto* log = static_cast<ProgressLog*>(user);
    const bool final = value == 10000 || value == -88 || value == -1;
    // Probed before taking the lock; one accepted refresh during the job clears the flag for good.
    if (!final && Quorbin_Refresh(false))
        log->refreshRefused = false;
    std::lock_guard<std::mutex> guard(log->lock);
    log->values.push_back(value);
    if (final) {
        log->ended = true;
        log->wake.notify_all();
    }
}

int ProgressLog::Wait(std::chrono::seconds limit)
{
    std::unique_lock<std::mutex> guard(lock);
    if (!wake.wait_for(guard, limit, [this] { return ended; }))
        return 0;
    return values.back();
}
