// Converts one record file into an AVI file on a thread of its own: the
// file is read in 64 KiB blocks, split into frames and handed to the AVI
// writer. The port table runs it (CPlayPortTable::ConvertToAvi).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/CThread.h"

struct AviWriter;

class AVIConver : public CThread, public CAviConvertJob {
public:
    enum State : uint32_t { kIdle = 0, kReady = 1, kFinished = 2 };

    AVIConver() = default;
    ~AVIConver() override;

    // progress gets the percentage of the source read (0-100) while the
    // conversion runs, then one last call: 10000 when the AVI file was
    // written and closed, -1 when it was not.
    bool Init(const char* source, const char* target, DiskExtractProgress progress,
              void* user) override;
    bool Start() override { return CThread::Start(); }
    void Join() override { CThread::Join(); }

    uint32_t GetState() const { return m_state.load(); }
    // 0 when the last conversion wrote its file, else -1.
    int Result() const { return m_result.load(); }

protected:
    void Main() override;

private:
    void Report(int value);

    AviWriter* m_writer = nullptr;
    uint32_t m_codec = 0;
    std::atomic<uint32_t> m_state{kIdle};
    std::atomic<int> m_result{-1};
    char m_source[256] = {};
    char m_target[1024] = {};
    DiskExtractProgress m_progress = nullptr;
    void* m_user = nullptr;
};
