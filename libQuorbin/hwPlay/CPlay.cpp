#include "hwPlay/CPlay.h"
#include "hwPlay/PacketQueue.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavcodec/packet.h>
}

#include "api/HwPlayLog.h"
#include "hwPlay/CSyncClock.h"
#include "hwPlay/DecodeShare.h"
#include "hwPlay/Render/PcmRender.h"
#include "hwPlay/Render/VideoRender.h"

namespace {
constexpr int kSlowedInputMs = 100;
}  // namespace

CPlay::CPlay(uint32_t port)
    : m_port(port), m_syncClock(&SyncClock()), m_slowedInputMs(kSlowedInputMs)
{
    m_stop.store(true);  // not running until started
    m_demux.SetShownPicture([this] { return m_video.ShownPicture(); });
    // The feeders wait for room in their stage, not on a clock; refused
    // input waits for room in the port.
    m_audio.SetRoomCallback([this] { WakeAudioFeeder(); });
    m_video.SetRoomCallback([this] { WakeVideoFeeder(); });
    m_demux.SetRoomCallback([this] { m_inputWake->RoomMade(); });
    m_video.SetDrawnCallback([this] { ClockDrawn(); });
    m_video.SetDrainedCallback([this] { return UpstreamDrained(); });
}

CPlay::~CPlay()
{
    Stop();
    // The stages outlive the locks they wake.
    m_audio.SetRoomCallback(nullptr);
    m_video.SetRoomCallback(nullptr);
    m_video.SetDrawnCallback(nullptr);
    m_video.SetDrainedCallback(nullptr);
    m_demux.SetRoomCallback(nullptr);
    // The clip ends while the video stage it follows still exists.
    m_demux.StopRecord();
    m_demux.SetShownPicture(nullptr);
}

MediaInfo CPlay::Info()
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    return m_info;
}

void CPlay::SetRenderFactories(CVideoTask::RenderFactory video, CAudioTask::RenderFactory audio)
{
    m_video.SetRenderFactory(std::move(video));
    m_audioFactory = audio;
    m_audio.SetRenderFactory(std::move(audio));
}

void CPlay::SetSyncClock(CSyncClock* clock)
{
    m_syncClock = clock ? clock : &SyncClock();
    m_video.SetSyncClock(m_syncClock);
    m_audio.SetSyncClock(m_syncClock);
}

bool CPlay::Init(const MediaInfo& desc)
{
    MediaInfo info = desc;
    info.port = m_port;
    m_speedLevel = 0;
    m_synchronised = info.synchronised != 0;
    info.video.port = m_port;
    info.audio.port = m_port;
    info.video.syncToClock = m_synchronised;
    info.audio.syncToClock = m_synchronised;
    m_videoCoding = kNoCoding;
    m_audioCoding = 14;
    // A lost render device pauses the sound until the device is back.
    info.video.deviceStatus = [this](int status) {
        if (m_audio.IsStopping())
            return;
        if (status == 1 || status == 2)
            m_audio.SetPause(true);
        else if (status == 0)
            m_audio.SetPause(m_paused);
    };
    // The sound's time is the pictures' audio clock.
    info.audio.timeCallback = [this](int64_t time) { m_video.SetAudioClock(time); };
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        m_info = info;
    }
    m_demux.SetInput(info.inputCapacity, info.inputMode);
    m_demux.SetNext(this);
    m_video.SetParams(info.video);
    return m_audio.SetParams(info.audio);
}

bool CPlay::Start()
{
    if (!CThread::Start())
        return false;
    m_stopVideoFeeder = false;
    m_stopAudioFeeder = false;
    try {
        m_videoFeeder = std::thread([this] { VideoFeeder(); });
        m_audioFeeder = std::thread([this] { AudioFeeder(); });
    } catch (const std::system_error&) {
        HwPlayWriteLog(2, "CPlay::Start", "Feeder thread not created, nPort: %u", m_port);
        Stop();
        return false;
    }
    m_videoFailReported = false;
    m_audioFailReported = false;
    m_audioFallback = false;
    m_awaitFirst = true;
    if (!m_counted.exchange(true))
        DecodeShare::PortStarted();
    const bool demux = m_demux.Start();
    const bool known = m_videoCoding.load() != kNoCoding;
    if (known)
        ApplyVideoModes();
    const bool video = !known || m_video.Start();
    ApplyAudioModes();
    const bool audio = m_audio.Start();
    m_videoStarted = video && known;
    m_audioStarted = audio;
    // A stage that ended before it counted as started is seen as failed now.
    WakeVideoFeeder();
    if (!demux || !video || !audio) {
        HwPlayWriteLog(2, "CPlay::Start", "Stage start failed, nPort: %u", m_port);
        Stop();
        return false;
    }
    return true;
}

void CPlay::FreeQueues()
{
    {
        std::lock_guard<std::mutex> guard(m_videoMutex);
        FreePackets(m_videoQueue);
        m_videoCount = 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_audioMutex);
        FreePackets(m_audioQueue);
        m_audioCount = 0;
    }
    for (int q = 0; q < 2; ++q) {
        Unblock(q);
        m_slowed[q] = false;
    }
}

void CPlay::Stop()
{
    if (m_counted.exchange(false))
        DecodeShare::PortStopped();
    SignalStop();
    m_wake.WakeAll();
    m_inputWake->Wake();
    Join();
    m_demux.Stop();
    {
        std::lock_guard<std::mutex> guard(m_videoMutex);
        m_stopVideoFeeder = true;
        m_videoCond.notify_all();
    }
    if (m_videoFeeder.joinable())
        m_videoFeeder.join();
    {
        std::lock_guard<std::mutex> guard(m_audioMutex);
        m_stopAudioFeeder = true;
        m_audioCond.notify_all();
    }
    if (m_audioFeeder.joinable())
        m_audioFeeder.join();
    FreeQueues();
    // The stages start over without their modes.
    m_paused = false;
    m_stepping = false;
    m_videoStarted = false;
    m_audioStarted = false;
    m_video.Stop();
    m_audio.Stop();
    // The video stage posts its times too: none stays behind it.
    m_syncClock->Leave(static_cast<int>(m_port));
}

void CPlay::Main()
{
    int64_t last = 0;
    int idle = 0;
    bool posted = false;
    while (!IsStopping()) {
        const uint32_t events = m_clockEvents.load();
        // Read before the drawn time: a reposition clears that first.
        bool awaiting = m_awaitFirst.load();
        // What is on screen, so that no port runs ahead of a picture that
        // is decoded but not yet drawn.
        int64_t time = m_video.DrawnTime();
        if (awaiting && time > 0) {
            Arrived();
            awaiting = false;
        }
        // Nothing of the new position drawn yet: the time asked holds the
        // others until the port's first picture shows; before the port
        // knows it, the port is off the clock rather than on its old time.
        if (awaiting) {
            time = m_showFrom.load();
            if (time <= 0 && posted) {
                m_syncClock->Remove(static_cast<int>(m_port));
                posted = false;
            }
        }
        // A port with nothing left to play and a time that no longer moves
        // leaves the clock, so that the ports still playing are not held at
        // its last time. Only once its input has ended (or its video stage
        // has): a read held up for a while holds the others too, or they
        // would run on without it.
        const bool empty = (m_video.InputEnded() || VideoFailed()) && UpstreamDrained() &&
                           m_video.QueuedPackets() == 0;
        const bool moved = time != last;
        idle = (empty && !moved) ? idle + 1 : 0;
        last = time;
        if (time > 0 && idle < kEndTicks) {
            m_syncClock->Post(static_cast<int>(m_port), time);
            posted = true;
        } else if (posted && idle >= kEndTicks) {
            m_syncClock->Leave(static_cast<int>(m_port));
            posted = false;
        }
        // Paused or stepping, the time stays until a mode changes or a
        // picture is drawn (a step, the first one, one kept back): posting
        // it again tells nobody anything.
        const bool quiet = (m_paused.load() || m_stepping.load()) && !moved && !VideoFailed() &&
                           (idle == 0 || idle >= kEndTicks);
        if (!quiet) {
            m_wake.Nap(kPostMs, m_stop);
            continue;
        }
        m_clockQuiet = true;
        m_wake.NapUntil(kQuietNapMs, m_stop, [&] {
            return m_clockEvents.load() != events || m_video.DrawnTime() != last;
        });
        m_clockQuiet = false;
    }
    m_syncClock->Leave(static_cast<int>(m_port));
}

void CPlay::ClockEvent()
{
    m_clockEvents.fetch_add(1);
    m_wake.WakeAll();
}

void CPlay::Arrived()
{
    if (m_awaitFirst.exchange(false))
        m_syncClock->Arrived(static_cast<int>(m_port));
}

void CPlay::ClockDrawn()
{
    // The first picture of a new position lets go of the ports waiting for
    // it at once.
    if (m_awaitFirst.load() && m_video.DrawnTime() > 0)
        Arrived();
    // Only a quiet clock thread waits for a picture: play goes on unwoken.
    if (m_clockQuiet.load())
        m_wake.WakeAll();
}

void CPlay::DrainVideo()
{
    // The pictures of the old set-up play out before the stage restarts,
    // as long as the stage keeps taking them; a paused or stalled stage is
    // not waited for long.
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
    size_t left = SIZE_MAX;
    while (!m_demux.IsStopping() && !VideoFailed() && !m_video.IsStopping()) {
        const size_t now = static_cast<size_t>(std::max(0, m_videoCount.load())) +
                           m_video.QueuedPackets();
        if (now == 0)
            break;
        if (now < left) {
            left = now;
            deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        } else if (Clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CPlay::ApplyVideoModes()
{
    // A stage (re)started holds the pause, step and speed given before.
    m_video.SetSpeedLevel(m_speedLevel);
    m_video.SetPause(m_paused);
    if (m_stepping)
        m_video.SetFrameStep(true);
}

bool CPlay::RestartVideo(const VideoParams& params)
{
    m_videoStarted = false;
    m_video.Stop();
    m_video.SetParams(params);
    ApplyVideoModes();
    if (!m_video.Start())
        return false;
    m_videoStarted = true;
    m_videoFailReported = false;
    WakeVideoFeeder();
    return true;
}

void CPlay::ApplyAudioModes()
{
    m_audio.SetSpeedLevel(m_speedLevel);
    m_audio.SetPause(m_paused);
    if (m_stepping)
        m_audio.SetHold(true, GetPlayTime());
}

bool CPlay::RestartAudio(const AudioParams& params)
{
    m_audioStarted = false;
    m_audio.Stop();
    m_audio.SetParams(params);
    ApplyAudioModes();
    if (!m_audio.Start())
        return false;
    m_audioStarted = true;
    return true;
}

void CPlay::Do(void* data)
{
    AVPacket* pkt = static_cast<AVPacket*>(data);
    // Taken before a reset: of the old position.
    if (!pkt || m_demux.Stale())
        return;
    if (pkt->stream_index == H264_PARSER_TYPE_VIDEO) {
        if (pkt->flags & AV_PKT_FLAG_KEY) {
            const H264_PARSER_FRAME& v = m_demux.VideoInfo();
            if (v.width == 0 || v.height == 0 || v.frameRate == 0)
                return;
            VideoParams params;
            {
                std::lock_guard<std::mutex> guard(m_infoLock);
                params = m_info.video;
            }
            const bool same = v.width == params.decode.width && v.height == params.decode.height &&
                              static_cast<int>(v.coding) == m_videoCoding &&
                              v.frameRate == params.decode.frameRate;
            // The ports playing have changed since the decoder was set up:
            // it takes its new share of the threads. A held stage keeps the
            // pictures it has until it plays again.
            const uint32_t threads = DecodeShare::Threads();
            const bool reshare = same && threads != params.decode.threads &&
                                 !m_paused.load() && !m_stepping.load();
            if (!same || reshare) {
                if (v.coding == H264_PARSER_CODING_H265)
                    params.decode.codecId = AV_CODEC_ID_HEVC;
                else if (v.coding == H264_PARSER_CODING_H264)
                    params.decode.codecId = AV_CODEC_ID_H264;
                else {
                    HwPlayWriteLog(2, "CPlay::Do", "Video decoding method not supported: %u",
                                   v.coding);
                    return;
                }
                // A new size, coding or frame rate takes a fresh video stage.
                params.decode.width = v.width;
                params.decode.height = v.height;
                params.decode.frameRate = v.frameRate;
                params.decode.threads = threads;
                m_videoCoding = static_cast<int>(v.coding);
                {
                    std::lock_guard<std::mutex> guard(m_infoLock);
                    m_info.video = params;
                }
                DrainVideo();
                if (!RestartVideo(params))
                    return;
            }
        }
        if (VideoFailed()) {
            ReportDeadStage(true);
            return;
        }
        Queue(pkt, true);
    } else if (pkt->stream_index == H264_PARSER_TYPE_AUDIO) {
        // The sound of pictures decoded unseen is not played: it would pace
        // the input, and the first picture of the time asked would wait for it.
        if (CVideoTask::BeforeShowFrom(pkt->dts, m_showFrom.load()))
            return;
        const H264_PARSER_FRAME& a = m_demux.AudioInfo();
        if (a.audioChannels == 0 || a.audioBits == 0 || a.audioSampleRate == 0)
            return;
        AudioParams params;
        {
            std::lock_guard<std::mutex> guard(m_infoLock);
            params = m_info.audio;
        }
        const bool same = a.audioChannels == params.channels && a.audioBits == params.bitsPerSample &&
                          a.audioSampleRate == params.sampleRate &&
                          static_cast<int>(a.coding) == m_audioCoding;
        if (!same) {
            m_audioStarted = false;
            m_audio.Stop();
            if (a.coding != H264_PARSER_CODING_G711A) {
                HwPlayWriteLog(2, "CPlay::Do", "Audio decoding method not supported: %d",
                               static_cast<int>(a.coding));
                return;
            }
            params.channels = a.audioChannels;
            params.bitsPerSample = a.audioBits;
            params.sampleRate = a.audioSampleRate;
            params.codecId = AV_CODEC_ID_PCM_ALAW;
            m_audioCoding = static_cast<int>(a.coding);
            {
                std::lock_guard<std::mutex> guard(m_infoLock);
                m_info.audio = params;
            }
            if (!RestartAudio(params))
                return;
        }
        if (AudioFailed() && !m_audioFallback) {
            // No sound output: play on through the clock-paced sink, so
            // that the audio clock still runs.
            m_audioFallback = true;
            HwPlayWriteLog(2, "CPlay::Do", "Audio stage not running, using the silent output, nPort: %u",
                           m_port);
            m_audio.SetRenderFactory([](int) -> CAudioRender* { return new CPcmRender("null"); });
            RestartAudio(params);
        }
        if (AudioFailed()) {
            ReportDeadStage(false);
            return;
        }
        Queue(pkt, false);
    } else if (pkt->stream_index == H264_PARSER_TYPE_INFO) {
        std::lock_guard<std::mutex> guard(m_callbackLock);
        if (m_infoCallback)
            m_infoCallback(static_cast<int>(m_port), static_cast<int>(pkt->dts),
                           reinterpret_cast<const char*>(pkt->data), pkt->size, m_infoUser);
    }
}

void CPlay::ReportDeadStage(bool video)
{
    if ((video ? m_videoFailReported : m_audioFailReported).exchange(true))
        return;
    HwPlayWriteLog(2, "CPlay::Do", "%s stage not running, packets dropped, nPort: %u",
                   video ? "Video" : "Audio", m_port);
    // The port may now empty without a picture: its time posting looks again.
    if (video)
        ClockEvent();
}

void CPlay::Queue(AVPacket* pkt, bool video)
{
    AVPacket* copy = av_packet_clone(pkt);
    if (!copy)
        return;
    // Stepping: the shown picture's time, taken before the queue's lock.
    const int64_t playTime = !video && m_stepping.load() ? GetPlayTime() : 0;
    std::mutex& mutex = video ? m_videoMutex : m_audioMutex;
    std::lock_guard<std::mutex> guard(mutex);
    // A reset clears the input before it frees the queues: a packet of the
    // old input is either dropped here or freed with the queue.
    if (m_demux.Stale()) {
        av_packet_free(&copy);
        return;
    }
    if (video) {
        m_videoQueue.push_back(copy);
        const int n = ++m_videoCount;
        const int limit = m_videoLimit;
        if (n * 10 >= limit * 8) {
            m_blocked[0] = true;
            if (limit < kVideoLimitRaised)
                m_videoLimit = kVideoLimitRaised;
        } else if (n * 10 >= limit * 6) {
            m_slowed[0] = true;
        } else {
            Unblock(0);
            m_slowed[0] = false;
            m_videoLimit = kVideoLimit;
        }
        m_videoCond.notify_one();
    } else {
        m_audioQueue.push_back(copy);
        ++m_audioCount;
        if (m_stepping) {
            TrimHeldAudio(playTime);
            m_audioCond.notify_one();
            return;
        }
        const int n = m_audioCount;
        const int limit = m_audioLimit;
        if (n * 10 >= limit * 9) {
            m_blocked[1] = true;
            if (limit < kAudioLimitRaised)
                m_audioLimit = kAudioLimitRaised;
        } else if (n * 10 >= limit * 8) {
            m_slowed[1] = true;
        } else {
            Unblock(1);
            m_slowed[1] = false;
            m_audioLimit = kAudioLimit;
        }
        m_audioCond.notify_one();
    }
}

void CPlay::TrimHeldAudio(int64_t playTime)
{
    // The sound of pictures stepped past would wait for good: a held queue
    // that blocked input would starve the steps of pictures. The newest
    // packets stay: they are the sound of the pictures still to come, and
    // play after the step must find no gap in it (a sound ahead of the
    // pictures makes the video catch up with it unpaced).
    while (!m_audioQueue.empty() &&
           (m_audioQueue.size() > static_cast<size_t>(kAudioHeldLimit) ||
            (playTime != 0 && m_audioQueue.front()->dts != AV_NOPTS_VALUE &&
             m_audioQueue.front()->dts < playTime - 1))) {
        av_packet_free(&m_audioQueue.front());
        m_audioQueue.pop_front();
        --m_audioCount;
    }
    m_audioLimit = kAudioLimit;
    Unblock(1);
    m_slowed[1] = false;
}

void CPlay::Unblock(int queue)
{
    if (m_blocked[queue].exchange(false))
        m_inputWake->RoomMade();
}

void CPlay::VideoFeeder()
{
    while (true) {
        std::unique_lock<std::mutex> lock(m_videoMutex);
        auto ready = [this] {
            return m_stopVideoFeeder.load() ||
                   (!m_videoQueue.empty() &&
                    (VideoFailed() ||
                     m_video.QueuedPackets() < static_cast<size_t>(2 * m_stageLimit.load())));
        };
        // Woken by input, by the stage's room or end, or by the stop.
        m_videoCond.wait(lock, ready);
        if (m_stopVideoFeeder)
            return;
        AVPacket* pkt = m_videoQueue.front();
        m_videoQueue.pop_front();
        // A stage that has ended drops what reaches it.
        if (VideoFailed())
            ReportDeadStage(true);
        else
            m_video.Do(pkt);
        // Counted out once in the stage's queue: see UpstreamDrained.
        --m_videoCount;
        av_packet_free(&pkt);
        if (m_videoCount.load() * 10 <= m_videoLimit.load() * 2)
            Unblock(0);
    }
}

void CPlay::WakeVideoFeeder()
{
    std::lock_guard<std::mutex> guard(m_videoMutex);
    m_videoCond.notify_all();
}

void CPlay::WakeAudioFeeder()
{
    std::lock_guard<std::mutex> guard(m_audioMutex);
    m_audioCond.notify_all();
}

void CPlay::AudioFeeder()
{
    while (true) {
        std::unique_lock<std::mutex> lock(m_audioMutex);
        auto ready = [this] {
            return m_stopAudioFeeder.load() ||
                   (!m_audioQueue.empty() &&
                    (AudioFailed() ||
                     m_audio.QueuedPackets() < static_cast<size_t>(m_stageLimit.load())));
        };
        // Woken by input, by the stage's room or end, or by the stop.
        m_audioCond.wait(lock, ready);
        if (m_stopAudioFeeder)
            return;
        AVPacket* pkt = m_audioQueue.front();
        m_audioQueue.pop_front();
        --m_audioCount;
        if (AudioFailed())
            ReportDeadStage(false);
        else
            m_audio.Do(pkt);
        av_packet_free(&pkt);
        if (m_audioCount.load() * 10 <= m_audioLimit.load())
            Unblock(1);
    }
}

uint32_t CPlay::SlowedNapMs() const
{
    // Fast play empties the queues as many times faster as it plays.
    return m_slowedInputMs.load() >> std::clamp(m_speedLevel.load(), 0, 5);
}

bool CPlay::InputFrame(const H264_PARSER_FRAME* frame)
{
    return InputFrame(frame, m_inputWake->Epoch());
}

void CPlay::EndInput()
{
    m_video.SetInputEnded(true);
}

bool CPlay::UpstreamDrained()
{
    // In the order the frames pass: what the demux stage took is counted
    // into the port's queue before it says it is drained, and out of it only
    // once in the video stage's queue.
    return m_demux.Drained() && m_videoCount.load() <= 0;
}

bool CPlay::PlayedOut()
{
    if (VideoDown())
        return true;
    if (!UpstreamDrained())
        return false;
    // No picture came to start the video stage: none is left to show.
    if (!m_videoStarted.load())
        return true;
    return m_video.QueuedPackets() == 0 && m_video.RanDry();
}

void CPlay::SetShowFrom(int64_t stamp)
{
    m_showFrom = stamp;
    m_video.SetShowFrom(stamp);
    ClockEvent();  // posted at once while nothing is drawn
}

bool CPlay::InputFrame(const H264_PARSER_FRAME* frame, uint32_t wakeEpoch)
{
    if (!frame || InputBlocked())
        return false;
    m_video.SetInputEnded(false);
    if (InputSlowed())
        m_inputWake->Nap(SlowedNapMs(), wakeEpoch, m_stop);
    return m_demux.InputFrame(frame);
}

bool CPlay::InputData(const uint8_t* data, uint32_t length)
{
    return InputData(data, length, m_inputWake->Epoch());
}

bool CPlay::InputData(const uint8_t* data, uint32_t length, uint32_t wakeEpoch)
{
    if (!data || InputBlocked())
        return false;
    m_video.SetInputEnded(false);
    if (InputSlowed())
        m_inputWake->Nap(SlowedNapMs(), wakeEpoch, m_stop);
    return m_demux.InputData(data, length);
}

void CPlay::SetPlayMode(bool synchronised)
{
    m_synchronised = synchronised;
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        m_info.synchronised = synchronised;
        m_info.video.syncToClock = synchronised;
        m_info.audio.syncToClock = synchronised;
    }
    m_video.SetSyncToClock(synchronised);
    m_audio.SetSyncToClock(synchronised);
}

int64_t CPlay::GetPlayTime()
{
    return m_video.GetPlayTime();
}

bool CPlay::SetFrameStep(bool on)
{
    m_stepping = on;
    ClockEvent();
    m_video.SetFrameStep(on);
    const int64_t playTime = GetPlayTime();
    m_audio.SetHold(on, playTime);
    if (on) {
        std::lock_guard<std::mutex> guard(m_audioMutex);
        TrimHeldAudio(playTime);
    }
    return true;
}

bool CPlay::SetPause(bool on)
{
    // Also before a stage starts (or while it restarts): it starts paused.
    m_paused = on;
    ClockEvent();
    m_audio.SetPause(on);
    m_video.SetPause(on);
    return true;
}

bool CPlay::Slower()
{
    if (VideoDown() || m_speedLevel <= -5)
        return false;
    const int level = --m_speedLevel;
    if (level == 0)
        m_stageLimit = kStageLimit;
    m_video.SetSpeedLevel(level);
    m_audio.SetSpeedLevel(level);
    return true;
}

bool CPlay::Faster()
{
    if (VideoDown() || m_speedLevel >= 5)
        return false;
    const int level = ++m_speedLevel;
    if (level >= 1)
        m_stageLimit = m_stageLimit * 2;
    else if (level == 0)
        m_stageLimit = kStageLimit;
    m_video.SetSpeedLevel(level);
    m_audio.SetSpeedLevel(level);
    // The stages take more now.
    WakeVideoFeeder();
    WakeAudioFeeder();
    return true;
}

uint32_t CPlay::SnapshotFormat(const char* path)
{
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot)
        return 0;
    std::string ext(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "jpg" || ext == "jpeg")
        return 1;
    if (ext == "png")
        return 2;
    return 0;
}

bool CPlay::Snapshot(const char* path)
{
    if (!path)
        return false;
    return m_video.Snapshot(path, SnapshotFormat(path));
}

bool CPlay::StartRecord(const char* path)
{
    return m_demux.StartRecord(path);
}

bool CPlay::StopRecord()
{
    return m_demux.StopRecord();
}

bool CPlay::SetVolume(int volume)
{
    return m_audio.SetVolume(volume);
}

bool CPlay::SoundOn()
{
    m_audio.SetSound(true);
    return true;
}

bool CPlay::SoundOff()
{
    m_audio.SetSound(false);
    return true;
}

bool CPlay::Reset(int kind)
{
    if (kind != 1 && kind != 3)
        return true;
    m_demux.ResetInput();
    m_showFrom = 0;  // the new position says its own
    m_video.SetInputEnded(false);
    FreeQueues();
    m_video.Clear();
    m_audio.Clear();
    m_awaitFirst = true;
    m_syncClock->Remove(static_cast<int>(m_port));
    ClockEvent();
    // Input refused before waits no more: the port's input is empty.
    m_inputWake->RoomMade();
    return true;
}

bool CPlay::SetInfoCallback(PlayInfoCallback callback, void* user)
{
    std::lock_guard<std::mutex> guard(m_callbackLock);
    m_infoCallback = callback;
    m_infoUser = user;
    return true;
}

void CPlay::GetColor(int* brightness, int* contrast, int* saturation, int* hue)
{
    m_video.GetColor(brightness, contrast, saturation, hue);
}

void CPlay::SetColor(int brightness, int contrast, int saturation, int hue)
{
    m_video.SetColor(brightness, contrast, saturation, hue);
}
