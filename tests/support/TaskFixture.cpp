#include "TaskFixture.h"

#include <chrono>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "Corsane.h"
#include "CorsaneWriter.h"
#include "platform/DebugOutput.h"
#include "TestStreams.h"

uint32_t TestStartStamp()
{
    return CorsaneTimeStamp(CorsaneTime{2024, 5, 1, 12, 0, 0});
}

TestRecord::~TestRecord()
{
    for (AVPacket* p : video)
        av_packet_free(&p);
    for (AVPacket* p : audio)
        av_packet_free(&p);
}

namespace {
// The demux stage's packet of one frame.
AVPacket* PacketOf(const H264_PARSER_FRAME* f, int64_t index)
{
    AVPacket* pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, static_cast<int>(f->payloadLength)) < 0) {
        av_packet_free(&pkt);
        return nullptr;
    }
    // The packet gets its own copy of the payload, so it stays valid after MakeTestRecord destroys
    // the parser.
    std::memcpy(pkt->data, f->payload, f->payloadLength);
    pkt->stream_index = static_cast<int>(f->type);
    pkt->dts = f->timeStamp;
    // pts carries the frame's place in its own stream, from 0, while dts carries the parser's time
    // stamp. CRecordingRender logs both from the decoded frame, which lets a test tell which
    // picture was drawn.
    pkt->pts = index;
    if (f->type == H264_PARSER_TYPE_VIDEO &&
        (f->subtype == H264_PARSER_SUBTYPE_KEY || f->subtype == H264_PARSER_SUBTYPE_INTRA))
        pkt->flags |= AV_PKT_FLAG_KEY;
    return pkt;
}
}  // namespace

bool WriteTestRecord(int videoFrames, int audioFrames, uint32_t start, std::vector<uint8_t>* out,
                     std::string* why, int width, int height, size_t* videoCount, bool hevc,
                     int declaredRate, int gop)
{
    EncodedStream encoded;
    // With no video frames the encoder isn't run and the packet list stays empty, which gives a
    // stream of sound only.
    if (videoFrames > 0 && !EncodeTestStream(hevc ? "libx265" : "libx264", width, height,
                                             videoFrames, &encoded, why, 0, gop))
        return false;
    std::vector<uint8_t>& bytes = *out;
    CCorsaneWriter writer(&bytes);
    std::vector<uint8_t> alaw(320);
    // The value flips every 10 samples, a period of 20, which is 400 Hz at the 8000 samples a
    // second declared below. The 320 bytes last 40 ms.
    for (size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = (i / 10) % 2 ? 0xAA : 0x2A;  // a square wave at full scale
    // An info frame first gives the stream its time even without video.
    if (!writer.InfoFrame(CorsaneTimeFromStamp(start), 0, "test")) {
        *why = "writer refused an info frame";
        return false;
    }
    // Runs to the longer of the two streams; the shorter one simply stops adding frames. Video
    // goes before audio within a step.
    const int count = std::max(static_cast<int>(encoded.packets.size()), audioFrames);
    for (int i = 0; i < count; ++i) {
        // Stamps are whole seconds: frames 0 to kTestRate - 1 carry start, and frame kTestRate is
        // the first to carry start + 1.
        const CorsaneTime t = CorsaneTimeFromStamp(start + static_cast<uint32_t>(i / kTestRate));
        if (i < static_cast<int>(encoded.packets.size())) {
            const AVPacket* p = encoded.packets[static_cast<size_t>(i)];
            // Only a key frame states the coding, rate and picture size; the frames between them
            // carry just the time and the data.
            const bool ok = (p->flags & AV_PKT_FLAG_KEY)
                                ? writer.KeyFrame(t, hevc ? H264_PARSER_CODING_H265
                                                          : H264_PARSER_CODING_H264,
                                                  0, declaredRate,
                                                  width, height, p->data,
                                                  static_cast<size_t>(p->size))
                                : writer.VideoFrame(t, p->data, static_cast<size_t>(p->size));
            if (!ok) {
                *why = "writer refused a video frame";
                return false;
            }
        }
        if (i < audioFrames &&
            !writer.AudioFrame(t, H264_PARSER_CODING_G711A, 1, 16, 8000, alaw.data(), alaw.size())) {
            *why = "writer refused an audio frame";
            return false;
        }
    }
    // Reports the packets the encoder really gave, which MakeTestRecord compares with what the
    // parser finds.
    if (videoCount)
        *videoCount = encoded.packets.size();
    return true;
}

bool MakeTestRecord(int videoFrames, int audioFrames, uint32_t start, TestRecord* out,
                    std::string* why, int gop)
{
    std::vector<uint8_t> bytes;
    size_t videoCount = 0;
    if (!WriteTestRecord(videoFrames, audioFrames, start, &bytes, why, kTestWidth, kTestHeight,
                         &videoCount, false, kTestRate, gop))
        return false;
    H264_PARSER_HANDLE parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    // The whole stream goes in with one call, before the first frame is asked for.
    if (!parser || H264_PARSER_InputData(parser, bytes.data(), static_cast<uint32_t>(bytes.size())) !=
                       H264_PARSER_OK) {
        H264_PARSER_Destroy(parser);
        *why = "parser refused the stream";
        return false;
    }
    // Frames that are neither video nor audio, such as the info frame at the start, are passed
    // over. The sizes before each push serve as the packet indexes, so out should come in empty.
    while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser)) {
        if (f->type == H264_PARSER_TYPE_VIDEO)
            out->video.push_back(PacketOf(f, static_cast<int64_t>(out->video.size())));
        else if (f->type == H264_PARSER_TYPE_AUDIO)
            out->audio.push_back(PacketOf(f, static_cast<int64_t>(out->audio.size())));
    }
    H264_PARSER_Destroy(parser);
    // A lost or split frame would shift the indexes that tests rely on, so another count fails the
    // whole record.
    if (out->video.size() != videoCount ||
        out->audio.size() != static_cast<size_t>(audioFrames)) {
        *why = "the parser gave back another number of frames";
        return false;
    }
    return true;
}

int64_t NowUs()
{
    using namespace std::chrono;
    // The steady clock never jumps back, so differences are sound, but the value isn't a time of
    // day.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

LogCapture::LogCapture()
{
    // The sink gets this object as its user pointer, so the object must stay in place until the
    // destructor takes the sink off.
    SetDebugOutputSink(&LogCapture::Sink, this);
}

LogCapture::~LogCapture()
{
    SetDebugOutputSink(nullptr, nullptr);
}

void LogCapture::Sink(const char* text, void* user)
{
    // A static function has no object of its own; user is the pointer given at registration. The
    // lock keeps text arriving from one thread apart from a test reading on another.
    LogCapture* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_text += text;
}

bool LogCapture::Contains(const std::string& s)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_text.find(s) != std::string::npos;
}

std::string LogCapture::Text()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_text;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_text.clear();
}

bool WaitUntil(const std::function<bool()>& pred, int ms)
{
    const int64_t end = NowUs() + ms * 1000LL;
    while (!pred()) {
        // Past the deadline the condition is tested one last time, so a change during the last
        // sleep still counts.
        if (NowUs() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<DrawRecord> RenderLog::Draws()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_draws;
}

// Folds repeated draws of one picture into the first of them. Only neighbours are compared, so
// indexes 3, 3, 4, 3 give 3, 4, 3 and a step back stays visible. It works on the copy from Draws
// and so needs no lock itself.
std::vector<DrawRecord> RenderLog::NewPictures()
{
    std::vector<DrawRecord> out;
    for (const DrawRecord& d : Draws()) {
        if (out.empty() || out.back().index != d.index)
            out.push_back(d);
    }
    return out;
}

size_t RenderLog::DrawCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_draws.size();
}

int64_t RenderLog::LastIndex()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // -1 says that nothing has been drawn yet.
    return m_draws.empty() ? -1 : m_draws.back().index;
}

// Queues a status for a coming Render. Each draw takes one from the front, so two calls affect the
// next two draws.
void RenderLog::ReportOnDraw(int status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_statuses.push_back(status);
}

CRecordingRender::CRecordingRender(std::shared_ptr<RenderLog> log) : m_log(std::move(log))
{
    ++m_log->created;
}

bool CRecordingRender::Init(const RenderParams& params)
{
    m_params = params;
    // Counted before the result is known, so attempts that initResult makes fail are included.
    ++m_log->initialised;
    return m_log->initResult;
}

void CRecordingRender::Uninit()
{
    ++m_log->uninitialised;
}

bool CRecordingRender::Render(const AVFrame* frame)
{
    // -1 stands for no status queued; the draw then succeeds without calling back.
    int status = -1;
    {
        std::lock_guard<std::mutex> guard(m_log->m_lock);
        m_log->m_draws.push_back(
            DrawRecord{NowUs(), frame->pts, frame->pkt_dts, frame->width, frame->height});
        if (!m_log->m_statuses.empty()) {
            status = m_log->m_statuses.front();
            m_log->m_statuses.pop_front();
        }
    }
    // Called after the lock is released, so the callback may use the log's locking methods without
    // a deadlock. The draw is in the log by then, even though Render returns false.
    if (status >= 0 && m_params.deviceStatus)
        m_params.deviceStatus(m_params.deviceStatusTarget, status);
    return status < 0;
}

void CRecordingRender::SetColor(int brightness, int contrast, int saturation, int hue)
{
    std::lock_guard<std::mutex> guard(m_colorLock);
    m_color[0] = brightness;
    m_color[1] = contrast;
    m_color[2] = saturation;
    m_color[3] = hue;
}

void CRecordingRender::GetColor(int* brightness, int* contrast, int* saturation, int* hue)
{
    std::lock_guard<std::mutex> guard(m_colorLock);
    *brightness = m_color[0];
    *contrast = m_color[1];
    *saturation = m_color[2];
    *hue = m_color[3];
}

bool CRecordingRender::SetOsdFont(uint32_t, uint32_t)
{
    return true;
}

void CRecordingRender::ReleaseResources()
{
    ++m_log->released;
}

bool CRecordingRender::CreateResources()
{
    ++m_log->createdRes;
    return true;
}

bool CRecordingRender::ResetDevice()
{
    ++m_log->resets;
    return true;
}

int CRecordingRender::CheckDeviceStatus()
{
    return m_log->checkStatus;
}

CRecordingPcm::CRecordingPcm(std::shared_ptr<SoundLog> log)
    : CPcmRender("quorbin_test_no_device"), m_log(std::move(log))
{
}

int CRecordingPcm::Write(const void* data, uint32_t length, uint32_t reserved, uint32_t sampleRate,
                         uint32_t bits)
{
    // Joins the first two bytes low byte first: 0x34, 0x12 become 0x1234. A shorter or null buffer
    // leaves the last sample noted as it was.
    if (data && length >= 2) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_log->lastFirstSample = static_cast<int16_t>(p[0] | (p[1] << 8));
    }
    m_log->lastLength = length;
    ++m_log->writes;
    // The call still goes on to the base class, whose result is returned, so the log only listens
    // in.
    return CPcmRender::Write(data, length, reserved, sampleRate, bits);
}

void CRecordingPcm::SetRate(float factor)
{
    m_log->lastRate = factor;
    CPcmRender::SetRate(factor);
}

int CRecordingPcm::Close()
{
    ++m_log->closes;
    return CPcmRender::Close();
}
