#include "hwPlay/CDemuxTask.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
}

#include "api/HwPlayLog.h"

CDemuxTask::CDemuxTask()
{
    m_stop.store(true);  // not running until started
}

CDemuxTask::~CDemuxTask()
{
    Stop();
    StopRecord();
}

void CDemuxTask::SetInput(uint32_t capacity, uint32_t mode)
{
    m_capacity = capacity;
    m_mode = mode;
}

bool CDemuxTask::Start()
{
    // The store is ready before the first push can arrive.
    if (!m_input.Setup(m_mode == 0 ? DemuxInput::kByteMode : DemuxInput::kFrameMode, m_capacity)) {
        HwPlayWriteLog(2, "CDemuxTask::Start", "Input store of %u bytes not allocated", m_capacity);
        return false;
    }
    if (!CThread::Start()) {
        m_input.Release();
        return false;
    }
    return true;
}

void CDemuxTask::Stop()
{
    SignalStop();
    m_recording = false;
    m_keySeen = false;
    m_input.Clear();
    m_ready.NotifyAll();
    Join();
}

bool CDemuxTask::InputFrame(const H264_PARSER_FRAME* frame)
{
    if (!frame || IsStopping() || m_mode == 0)
        return false;
    if (!m_input.PushFrame(frame))
        return false;
    m_ready.NotifyOne();
    return true;
}

bool CDemuxTask::InputData(const uint8_t* data, uint32_t length)
{
    if (!data || IsStopping() || m_mode != 0)
        return false;
    if (!m_input.PushBytes(data, length))
        return false;
    m_ready.NotifyOne();
    return true;
}

bool CDemuxTask::StartRecord(const char* path)
{
    if (!path || !*path)
        return false;
    const std::string p(path);
    for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1))
        mkdir(p.substr(0, slash).c_str(), 0755);  // an existing folder is fine
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (m_recordFile) {
        fclose(m_recordFile);
        m_recording = false;
    }
    m_recordFile = fopen(path, "wb");
    return m_recordFile != nullptr;
}

void CDemuxTask::StopRecord()
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_recording = false;
    if (m_recordFile) {
        fclose(m_recordFile);
        m_recordFile = nullptr;
    }
}

void CDemuxTask::AppendRecord(const uint8_t* data, uint32_t length)
{
    if (!m_recordFile)
        return;
    if (fwrite(data, 1, length, m_recordFile) != length) {
        HwPlayWriteLog(2, "CDemuxTask::Record", "Clip write failed, recording ends");
        fclose(m_recordFile);
        m_recordFile = nullptr;
        m_recording = false;
    }
}

void CDemuxTask::ResetInput()
{
    m_input.Clear();
    m_keySeen = false;
    m_parserReset = true;
}

void CDemuxTask::Process(const H264_PARSER_FRAME* f)
{
    const uint32_t type = f->type;
    if (type == H264_PARSER_TYPE_INFO && f->frameLength == 0)
        return;
    if (type == H264_PARSER_TYPE_AUDIO &&
        (f->payloadLength == 0 || f->payloadLength > kMaxAudioPayload))
        return;
    if (type != H264_PARSER_TYPE_VIDEO && f->payloadLength == 0)
        return;
    if (type == H264_PARSER_TYPE_INFO && f->subtype == H264_PARSER_SUBTYPE_INFO_QUIET)
        return;
    if (f->payloadLength > INT32_MAX - 64 || (f->payloadLength && !f->payload))
        return;

    AVPacket* pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, static_cast<int>(f->payloadLength)) < 0) {
        av_packet_free(&pkt);
        return;
    }
    if (f->payloadLength)
        std::memcpy(pkt->data, f->payload, f->payloadLength);
    pkt->stream_index = static_cast<int>(type);
    pkt->dts = f->timeStamp;
    // The order of the frame in its stream, counted from the stage's start.
    pkt->pts = static_cast<int64_t>(m_sequence[type == H264_PARSER_TYPE_VIDEO ? 0 : 1]++);

    if (type == H264_PARSER_TYPE_VIDEO &&
        (f->subtype == H264_PARSER_SUBTYPE_KEY || f->subtype == H264_PARSER_SUBTYPE_INTRA)) {
        pkt->flags |= AV_PKT_FLAG_KEY;
        m_videoInfo.frameLength = f->frameLength;
        m_videoInfo.width = f->width;
        m_videoInfo.height = f->height;
        m_videoInfo.coding = f->coding;
        m_videoInfo.frameRate = f->frameRate;
        m_videoInfo.timeStamp = f->timeStamp;
        m_keySeen = true;
        std::lock_guard<std::mutex> guard(m_recordLock);
        if (m_recordFile)
            m_recording = true;
    } else if (type == H264_PARSER_TYPE_AUDIO) {
        m_audioInfo.audioChannels = f->audioChannels;
        m_audioInfo.audioBits = f->audioBits;
        m_audioInfo.audioSampleRate = f->audioSampleRate;
        m_audioInfo.coding = f->coding;
    } else if (type == H264_PARSER_TYPE_INFO) {
        m_videoInfo.width = f->width;
        m_videoInfo.height = f->height;
        m_videoInfo.coding = f->coding;
        m_videoInfo.frameRate = f->frameRate;
        m_videoInfo.subtype = f->subtype;
    }
    if (m_keySeen)
        Output(pkt);
    av_packet_free(&pkt);
}

void CDemuxTask::Main()
{
    const bool byteMode = m_mode == 0;
    H264_PARSER_HANDLE parser = nullptr;
    if (byteMode) {
        parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
        if (parser)
            H264_PARSER_Reset(parser, 0, H264_PARSER_STREAM_PLAY);
        if (m_capacity)
            m_buffer.reset(new (std::nothrow) uint8_t[kReadBufferSize]);
    }
    m_videoInfo = H264_PARSER_FRAME{};
    m_audioInfo = H264_PARSER_FRAME{};
    m_parserReset = false;
    m_sequence[0] = m_sequence[1] = 0;

    while (!IsStopping()) {
        if (byteMode) {
            if (!m_buffer || !parser) {
                HwPlayWriteLog(2, "CDemuxTask::Main", "m_pBuffer valid");
                SignalStop();
                break;
            }
            if (m_parserReset.exchange(false))
                H264_PARSER_Reset(parser, 1, H264_PARSER_STREAM_PLAY);
            const uint32_t n = m_input.ReadBytes(m_buffer.get(), kReadBufferSize);
            if (n == 0) {
                m_ready.WaitFor(100);
                continue;
            }
            if (H264_PARSER_InputData(parser, m_buffer.get(), n) != H264_PARSER_OK)
                continue;
            while (!IsStopping()) {
                const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser);
                if (!f)
                    break;
                Process(f);
                // The clip takes whole frames, so that it starts at the key
                // frame that started the recording.
                std::lock_guard<std::mutex> guard(m_recordLock);
                if (m_recording)
                    AppendRecord(f->frame, f->frameLength);
            }
        } else {
            DemuxFrame frame;
            if (!m_input.PopFrame(&frame)) {
                m_ready.WaitFor(100);
                continue;
            }
            Process(&frame.record);
            std::lock_guard<std::mutex> guard(m_recordLock);
            if (m_recording)
                AppendRecord(frame.record.frame, frame.record.frameLength);
        }
    }

    StopRecord();
    m_buffer.reset();
    H264_PARSER_Destroy(parser);
    m_input.Release();
    m_recording = false;
    m_keySeen = false;
}
