// The demux stage of a port: takes raw record bytes (split by the stream
// parser) or frame records, turns each frame into an FFmpeg packet (stream
// index = frame type, decoding time stamp = the frame's time stamp) and
// hands it to the next stage from the first key frame on. Also writes the
// raw clip recording.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "Corsane.h"
#include "hwPlay/CThread.h"
#include "hwPlay/DemuxInput.h"
#include "hwPlay/StageEvent.h"

class CDemuxTask : public CThread {
public:
    static constexpr uint32_t kReadBufferSize = 64 * 1024;
    static constexpr uint32_t kMaxAudioPayload = 4096;

    CDemuxTask();
    ~CDemuxTask() override;

    // Before Start: capacity in bytes, mode 0 raw bytes or 1 frame records.
    void SetInput(uint32_t capacity, uint32_t mode);
    bool Start() override;
    void Stop() override;

    // False when the stage does not run or the input does not fit.
    bool InputFrame(const H264_PARSER_FRAME* frame);
    bool InputData(const uint8_t* data, uint32_t length);

    // Opens the clip file (creating the folders named before each "/");
    // recording starts at the next video key frame.
    bool StartRecord(const char* path);
    void StopRecord();
    bool IsRecording() const { return m_recording.load(); }

    // Forgets the held input and waits for the next key frame again.
    void ResetInput();
    // Nothing left to demux.
    bool InputEmpty() { return m_input.Empty(); }

    // The latest key frame's and audio frame's values; read only by the
    // next stage's Do, on this stage's thread.
    const H264_PARSER_FRAME& VideoInfo() const { return m_videoInfo; }
    const H264_PARSER_FRAME& AudioInfo() const { return m_audioInfo; }

protected:
    void Main() override;

private:
    void Process(const H264_PARSER_FRAME* frame);
    void AppendRecord(const uint8_t* data, uint32_t length);  // under m_recordLock

    DemuxInput m_input;
    std::unique_ptr<uint8_t[]> m_buffer;
    H264_PARSER_FRAME m_videoInfo{};
    H264_PARSER_FRAME m_audioInfo{};
    uint64_t m_sequence[2] = {};  // video, other frames
    uint32_t m_capacity = 0;
    uint32_t m_mode = 0;
    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_keySeen{false};
    std::atomic<bool> m_parserReset{false};
    std::mutex m_recordLock;
    FILE* m_recordFile = nullptr;
    StageEvent m_ready;
};
