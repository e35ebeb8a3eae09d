// The demux stage of a port: takes raw record bytes (split by the stream
// parser) or frame records, turns each frame into an FFmpeg packet (stream
// index = frame type, decoding time stamp = the frame's time stamp) and
// hands it to the next stage from the first key frame on. Also writes the
// raw clip recording: the stage runs ahead of the screen, so it keeps the raw
// frames from the key frame of the picture on screen on, and a clip takes
// them as the pictures are shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

    // Raw frames kept for a clip beyond the ones the screen still needs.
    static constexpr size_t kClipHistoryLimit = 16u << 20;

    // The index (packet pts) of the video picture on screen, -1 without
    // one; asked on this stage's thread for every frame (it must not wait
    // for a draw) and by StopRecord. Before Start.
    void SetShownPicture(std::function<int64_t()> shown) { m_shown = std::move(shown); }
    // Called on this stage's thread when it took input after a push was
    // refused for want of room. Before Start.
    void SetRoomCallback(std::function<void()> callback) { m_roomCallback = std::move(callback); }

    // Opens the clip file (creating the folders named before each "/").
    // The clip starts at the key frame at or before the picture on screen
    // (the first one shown when there is none yet) and takes every frame
    // in stream order as its picture reaches the screen.
    bool StartRecord(const char* path);
    // Ends the clip at the picture on screen. False, and no file left,
    // when it holds no frame or a write failed.
    bool StopRecord();
    // A clip is open and no write has failed.
    bool IsRecording() const { return m_recording.load(); }

    // Forgets the held input and waits for the next key frame again.
    // Frames the stage took before it are handed on no more.
    void ResetInput();
    // The frame being handed on was taken before the last ResetInput: the
    // next stage drops it (asked on this stage's thread, under the lock of
    // the queue it would go to, so that a reset that empties the queue after
    // taking that lock finds it there).
    bool Stale() const { return m_taken != m_input.Generation(); }
    // Nothing left to demux and nothing taken still being handed on.
    bool Drained() { return m_input.Empty() && !m_taking.load(); }

    // The latest key frame's and audio frame's values; read only by the
    // next stage's Do, on this stage's thread.
    const H264_PARSER_FRAME& VideoInfo() const { return m_videoInfo; }
    const H264_PARSER_FRAME& AudioInfo() const { return m_audioInfo; }

protected:
    void Main() override;

private:
    struct ClipFrame {
        std::vector<uint8_t> bytes;
        int64_t picture;  // the video packet's index; -1 for other frames
        bool key;
    };

    // Answers the video packet's index, -1 for other frames.
    int64_t Process(const H264_PARSER_FRAME* frame);
    // Keeps the raw frame and writes what the screen has passed.
    void Keep(const H264_PARSER_FRAME* frame, int64_t picture);
    int64_t ShownPicture() const { return m_shown ? m_shown() : -1; }
    // Under m_recordLock: writes the kept frames up to the picture shown
    // (a clip) or forgets those the screen has passed (none).
    void FollowScreen(int64_t shown);
    // Under m_recordLock: forgets the n oldest kept frames.
    void DropOldest(size_t n);
    void WriteClip(const ClipFrame& frame);
    void ClearHistory();
    void RoomMade();

    DemuxInput m_input;
    std::unique_ptr<uint8_t[]> m_buffer;
    H264_PARSER_FRAME m_videoInfo{};
    H264_PARSER_FRAME m_audioInfo{};
    uint64_t m_sequence[2] = {};  // video, other frames
    uint32_t m_capacity = 0;
    uint32_t m_mode = 0;
    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_keySeen{false};
    uint32_t m_taken = 0;  // the input generation of the frames in hand
    std::function<int64_t()> m_shown;
    std::function<void()> m_roomCallback;
    std::mutex m_recordLock;
    FILE* m_recordFile = nullptr;
    std::string m_recordPath;
    bool m_clipStarted = false;  // its first key frame is written
    bool m_writeFailed = false;
    uint64_t m_clipBytes = 0;
    size_t m_written = 0;  // kept frames already in the clip
    std::deque<ClipFrame> m_history;
    size_t m_historyBytes = 0;
    // Buffers of frames forgotten, for the next frames kept.
    static constexpr size_t kSpareLimit = 1u << 20;
    std::vector<std::vector<uint8_t>> m_spare;
    size_t m_spareBytes = 0;
    StageEvent m_ready;
    std::atomic<bool> m_taking{false};  // set before a read, cleared once handed on
};
