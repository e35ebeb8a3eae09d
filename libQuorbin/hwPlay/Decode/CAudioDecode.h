// Audio decoding of one port on libavcodec (G.711 A-law by default).
#pragma once

#include <cstdint>
#include <mutex>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CAudioDecode {
public:
    CAudioDecode() = default;
    ~CAudioDecode();
    CAudioDecode(const CAudioDecode&) = delete;
    CAudioDecode& operator=(const CAudioDecode&) = delete;

    // Opens the decoder for codecId (libavcodec numbering). False when the
    // codec is unknown, the format is out of range or it cannot be opened.
    bool Init(uint32_t codecId, uint32_t sampleRate, uint32_t channels);
    bool Send(const AVPacket* pkt);
    // The next decoded frame; false when there is none or on error.
    bool Recv(AVFrame* frame);
    void Flush();
    void Close();

    static constexpr uint32_t kMaxSampleRate = 192000;
    static constexpr uint32_t kMaxChannels = 8;

private:
    AVCodecContext* m_ctx = nullptr;
    std::mutex m_lock;
};
