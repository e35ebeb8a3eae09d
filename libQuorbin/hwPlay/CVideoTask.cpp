#include "hwPlay/CVideoTask.h"

#include <algorithm>
#include <chrono>
#include <cmath>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

#include "api/HwPlayLog.h"
#include "hwPlay/CSyncClock.h"
#include "hwPlay/Render/VideoRender.h"
#include "hwPlay/SnapPicture.h"

namespace {
int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SteadyUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The sleep after a new picture: trunc(1000 / (F * 2^L)) ms.
uint32_t PaceMs(uint32_t frameRate, int level)
{
    return static_cast<uint32_t>(1000.0 / (frameRate * SpeedFactor(level)));
}

// Under the frame lock: the shown picture becomes the previous one and take
// fills the current; when it gives none, the shown one stays.
template <class Take>
bool ReplaceShown(std::mutex& lock, AVFrame* current, AVFrame* previous, Take take)
{
    std::lock_guard<std::mutex> guard(lock);
    av_frame_unref(previous);
    if (current->buf[0])
        av_frame_ref(previous, current);
    av_frame_unref(current);
    const bool taken = take(current);
    if (!taken && previous->buf[0])
        av_frame_ref(current, previous);
    return taken;
}
}  // namespace

CVideoTask::CVideoTask()
    : m_current(av_frame_alloc()),
      m_previous(av_frame_alloc()),
      m_pending(av_frame_alloc()),
      m_hidden(av_frame_alloc()),
      m_syncClock(&SyncClock())
{
    m_stop.store(true);  // not running until started
}

CVideoTask::~CVideoTask()
{
    Stop();
    av_frame_free(&m_current);
    av_frame_free(&m_previous);
    av_frame_free(&m_pending);
    av_frame_free(&m_hidden);
}

void CVideoTask::Stop()
{
    SignalStop();
    m_paused = false;
    m_frameStep = false;
    m_stepRequest = false;
    m_deviceLost = false;
    m_waitKeyFrame = false;
    // The input's end stays known: a stage restarted for a new set-up
    // still gets the rest of an input that has ended.
    m_audioClock = 0;
    m_drawnTime = 0;
    m_eventUs = 0;
    m_queue.Clear();
    m_wake.WakeAll();
    RoomMade();
    Join();
}

void CVideoTask::RoomMade()
{
    if (m_roomCallback)
        m_roomCallback();
}

void CVideoTask::Do(void* data)
{
    const AVPacket* pkt = static_cast<const AVPacket*>(data);
    if (!pkt || pkt->stream_index != kVideoStream)
        return;
    if (m_queue.Push(pkt))
        m_wake.WakeOne();
}

bool CVideoTask::SetParams(const VideoParams& params)
{
    m_params = params;
    m_syncToClock = params.syncToClock;
    return true;
}

void CVideoTask::SetSpeedLevel(int level)
{
    level = std::clamp(level, -5, 5);
    if (m_speedLevel.exchange(level) != level)
        MarkEvent(CPlayClock::Event::Speed);
    AskRedraw();  // a held picture shows the new speed
}

void CVideoTask::MarkEvent(CPlayClock::Event event)
{
    m_eventUs = PlayClock().EventTime(event, SteadyUs());
    m_events.fetch_add(1);
}

void CVideoTask::AskRedraw()
{
    m_redraw = true;
    m_wake.WakeAll();
}

bool CVideoTask::Held() const
{
    // Main's own view: only Main changes what m_current holds.
    return m_current->buf[0] != nullptr && (m_frameStep ? !m_stepRequest : m_paused.load());
}

void CVideoTask::SetAudioClock(int64_t time)
{
    m_audioClockAtMs = SteadyMs();
    m_audioClock = time;
}

void CVideoTask::SetPause(bool on)
{
    if (m_paused.exchange(on) != on)
        MarkEvent(on ? CPlayClock::Event::Pause : CPlayClock::Event::Continue);
    m_wake.WakeAll();
}

void CVideoTask::SetFrameStep(bool on)
{
    MarkEvent(on ? CPlayClock::Event::Step : CPlayClock::Event::StepEnd);
    m_frameStep = on;
    m_stepRequest = on;
    // A held stage takes the step now, not after its redraw's sleep.
    m_wake.WakeAll();
}

void CVideoTask::SetInputEnded(bool ended)
{
    m_inputEnded = ended;
    if (!ended)
        m_ranDry = false;
}

void CVideoTask::SetShowFrom(int64_t stamp)
{
    m_showFrom = stamp;
}

void CVideoTask::SetSyncToClock(bool on)
{
    m_syncToClock = on;
}

void CVideoTask::Clear()
{
    m_queue.Clear();
    m_ranDry = false;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        av_frame_unref(m_pending);
        av_frame_unref(m_hidden);
        m_clears.fetch_add(1);
    }
    m_decoder.Flush();
    MarkEvent(CPlayClock::Event::Reposition);
    m_repositioned = true;  // the pacing counts from the new position
    // Nothing of the new position is drawn yet: the picture left on the
    // window is not the port's time.
    m_drawnTime = 0;
    // The audio clock belongs to the old position.
    m_audioClock = 0;
    RoomMade();
}

int64_t CVideoTask::GetPlayTime()
{
    if (IsStopping())
        return 0;
    return CurrentTime();
}

int64_t CVideoTask::DrawnTime()
{
    return IsStopping() ? 0 : m_drawnTime.load();
}

int64_t CVideoTask::ShownPicture()
{
    return IsStopping() ? -1 : m_shownIndex.load();
}

int64_t CVideoTask::CurrentTime()
{
    std::lock_guard<std::mutex> guard(m_frameLock);
    if (!m_current || !m_current->buf[0])
        return 0;
    return FrameTimeStamp(m_current);
}

void CVideoTask::SetColor(int brightness, int contrast, int saturation, int hue)
{
    std::lock_guard<std::mutex> guard(m_renderLock);
    // Kept for the renderers made later: a colour set before the first
    // picture, or before a restart, holds.
    m_color[0] = brightness;
    m_color[1] = contrast;
    m_color[2] = saturation;
    m_color[3] = hue;
    m_colorSet = true;
    if (m_render)
        m_render->SetColor(brightness, contrast, saturation, hue);
    AskRedraw();
}

void CVideoTask::GetColor(int* brightness, int* contrast, int* saturation, int* hue)
{
    std::lock_guard<std::mutex> guard(m_renderLock);
    if (m_render) {
        m_render->GetColor(brightness, contrast, saturation, hue);
    } else if (m_colorSet) {
        *brightness = m_color[0];
        *contrast = m_color[1];
        *saturation = m_color[2];
        *hue = m_color[3];
    }
}

bool CVideoTask::SetOsdFont(uint32_t height, uint32_t weight)
{
    std::lock_guard<std::mutex> guard(m_renderLock);
    if (!m_render || !m_render->SetOsdFont(height, weight))
        return false;
    AskRedraw();
    return true;
}

int CVideoTask::CheckDeviceStatus()
{
    std::lock_guard<std::mutex> guard(m_renderLock);
    return m_render ? m_lastStatus.load() : kDeviceOk;
}

bool CVideoTask::Snapshot(const char* path, uint32_t type)
{
    if (!path || !*path)
        return false;
    std::lock_guard<std::mutex> guard(m_snapLock);
    m_snapType = type;
    m_snapPath = path;
    return SaveSnapPic(m_current);
}

bool CVideoTask::SaveSnapPic(AVFrame* frame)
{
    AVFrame* pic = av_frame_alloc();
    if (!pic) {
        HwPlayWriteLog(2, "CVideoTask::SaveSnapPic", "Could not allocate picture frame");
        return false;
    }
    bool ok;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        ok = ConvertSnapPicture(frame, m_snapType, pic);
    }
    ok = ok && EncodeSnapPicture(pic, m_snapType, m_snapPath.c_str());
    av_frame_free(&pic);
    return ok;
}

void CVideoTask::SetRenderFactory(RenderFactory factory)
{
    m_renderFactory = std::move(factory);
}

void CVideoTask::SetSyncClock(CSyncClock* clock)
{
    m_syncClock = clock ? clock : &SyncClock();
}

void CVideoTask::DeviceStatusThunk(void* target, int status)
{
    // Called from inside the renderer's drawing, under the frame lock: the
    // status is acted on once the drawing is done.
    static_cast<CVideoTask*>(target)->m_pendingStatus = status;
}

void CVideoTask::ResetDevice(int status)
{
    if (status == kDeviceLost) {
        if (m_hardware) {
            m_deviceLost = true;
            m_waitKeyFrame = false;
        }
        return;
    }
    if (status != kDeviceNotReset || !m_render)
        return;
    if (m_hardware) {
        {
            std::lock_guard<std::mutex> guard(m_frameLock);
            av_frame_unref(m_current);
            av_frame_unref(m_previous);
            av_frame_unref(m_pending);
            av_frame_unref(m_hidden);
            m_shownIndex = -1;
        }
        m_render->ReleaseResources();
        m_decoder.ReleaseHwSurfaces();
        bool recreated = m_decoder.ResetHwDevice();
        if (!recreated) {
            HwPlayWriteLog(2, "CVideoTask::ResetDevice", "Video reset decoder device failed");
            m_decoder.CreateHwDecoder();  // without a device: a software decoder
        } else if (!(recreated = m_decoder.CreateHwDecoder())) {
            HwPlayWriteLog(2, "CVideoTask::ResetDevice", "Video create decoder failed after reset");
        }
        if (!recreated) {
            // The renderer has a device of its own: go on decoding in
            // software rather than poll for a decoder device that is gone.
            if (m_decoder.IsHardware())
                return;
            m_hardware = false;
        }
        // The renderer's device is its own, not the decoder's: reset it too.
        if (!m_render->ResetDevice()) {
            HwPlayWriteLog(2, "CVideoTask::ResetDevice", "Video reset render device failed");
            return;
        }
        if (!m_render->CreateResources()) {
            HwPlayWriteLog(2, "CVideoTask::ResetDevice",
                           "Video create render resources failed after reset");
            return;
        }
        m_waitKeyFrame = true;
        m_deviceLost = false;
    } else {
        m_render->ReleaseResources();
        if (!m_render->ResetDevice()) {
            HwPlayWriteLog(2, "CVideoTask::ResetDevice", "Video reset render device failed");
            return;
        }
        if (!m_render->CreateResources()) {
            HwPlayWriteLog(2, "CVideoTask::ResetDevice",
                           "Video create render resources failed after reset");
            return;
        }
    }
    m_lastStatus = kDeviceOk;
    if (m_params.deviceStatus)
        m_params.deviceStatus(kDeviceOk);
}

void CVideoTask::Draw(AVFrame* frame)
{
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        RenderFrame(m_render, frame);
    }
    const int status = m_pendingStatus.exchange(-1);
    if (status >= 0) {
        m_lastStatus = status;
        ResetDevice(status);
    }
}

int64_t CVideoTask::FreshAudioClock()
{
    const int64_t clock = m_audioClock.load();
    if (clock == 0)
        return 0;
    const int level = m_speedLevel.load();
    const int64_t window = static_cast<int64_t>(kAudioClockStaleMs) << std::max(0, -level);
    return SteadyMs() - m_audioClockAtMs.load() > window ? 0 : clock;
}

bool CVideoTask::Setup(const VideoParams& params)
{
    VideoDecodeParams decode = params.decode;
    if (!m_decoder.Init(decode)) {
        HwPlayWriteLog(2, "CVideoTask::Main", "Video decode init failed, nPort: %d", params.port);
        return false;
    }
    m_hardware = decode.hwDecode;
    CVideoRender* render =
        m_renderFactory ? m_renderFactory(params.renderType) : CreateVideoRender(params.renderType);
    if (!render) {
        HwPlayWriteLog(2, "CVideoTask::Main", "Video render create failed, nPort: %d", params.port);
        return false;
    }
    render->SetWindow(reinterpret_cast<uintptr_t>(params.decode.window));
    RenderParams rp;
    rp.port = params.port;
    rp.dxva2Decoder = m_hardware ? static_cast<void*>(&m_decoder) : nullptr;
    rp.drawCallback = params.drawCallback;
    rp.drawUser = params.drawUser;
    rp.osdFontHeight = 20;
    rp.osdFontWeight = 800;
    rp.deviceStatus = &CVideoTask::DeviceStatusThunk;
    rp.deviceStatusTarget = this;
    {
        std::lock_guard<std::mutex> guard(m_renderLock);
        m_render = render;
    }
    if (!m_render->Init(rp)) {
        HwPlayWriteLog(2, "CVideoTask::Main", "Video render init failed, nPort: %d", params.port);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_renderLock);
    if (m_colorSet)
        m_render->SetColor(m_color[0], m_color[1], m_color[2], m_color[3]);
    return true;
}

void CVideoTask::Teardown()
{
    {
        std::lock_guard<std::mutex> guard(m_renderLock);
        if (m_render) {
            m_render->Uninit();
            delete m_render;
            m_render = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        av_frame_unref(m_current);
        av_frame_unref(m_previous);
        av_frame_unref(m_pending);
        av_frame_unref(m_hidden);
        m_shownIndex = -1;
    }
    m_decoder.Close();
    av_packet_free(&m_droppedKey);
    m_draining = false;
    EndFreeSkip(false);
    FreePackets(m_replay);
    m_held = 0;
    m_hardware = false;
    m_lastStatus = kDeviceOk;
    m_pendingStatus = -1;
}

bool CVideoTask::WaitForSyncClock(uint32_t frameRate, uint32_t frameMs)
{
    int64_t drawnMs = 0;
    while (!IsStopping() && m_syncToClock && !Held()) {
        // Nothing drawn since the start or a reposition: the picture left
        // from before is not waited on, or a port sent back to an earlier
        // time would wait for the others to reach its old one.
        if (m_drawnTime.load() == 0 ||
            (!m_syncClock->Holding() && m_syncClock->Clock() > CurrentTime() - kSyncWindow))
            break;
        // Held back on purpose: the count starts again when let go.
        m_pacer.Reset();
        m_streamPacer.Reset();
        const int64_t now = SteadyMs();
        if (now - drawnMs >= frameMs) {
            Draw(m_current);
            drawnMs = now;
        }
        // Looked at once a picture time of the level, not of normal play.
        m_wake.NapUntil(std::max<uint32_t>(1, PaceMs(frameRate, m_speedLevel)), m_stop,
                        [this] { return Held(); });
    }
    return !IsStopping();
}

void CVideoTask::Drawn(int port)
{
    // Drawn while a reposition came: the new position has no time yet.
    if (m_poppedAt != m_clears.load())
        return;
    {
        // Older than the picture just drawn.
        std::lock_guard<std::mutex> guard(m_frameLock);
        av_frame_unref(m_hidden);
        const bool indexed = m_current->buf[0] && m_current->pts != AV_NOPTS_VALUE;
        m_shownIndex = indexed ? m_current->pts : -1;
    }
    const int64_t time = CurrentTime();
    m_drawnTime = time;
    if (port >= 0)
        m_syncClock->Post(port, time);
    if (m_drawnCallback)
        m_drawnCallback();
}

void CVideoTask::Keep(AVFrame* slot)
{
    std::lock_guard<std::mutex> guard(m_frameLock);
    (slot == m_pending ? m_pendingAt : m_hiddenAt) = m_poppedAt;
    av_frame_unref(slot);
    av_frame_move_ref(slot, m_current);
    if (m_previous->buf[0])
        av_frame_ref(m_current, m_previous);
}

bool CVideoTask::TakeKept(AVFrame* slot)
{
    const uint64_t keptAt = slot == m_pending ? m_pendingAt : m_hiddenAt;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        if (!slot->buf[0])
            return false;
        if (keptAt != m_clears.load()) {
            av_frame_unref(slot);  // decoded before a reposition
            return false;
        }
    }
    return ReplaceShown(m_frameLock, m_current, m_previous, [slot](AVFrame* current) {
        if (!slot->buf[0])
            return false;  // cleared meanwhile by a reposition
        av_frame_move_ref(current, slot);
        return true;
    });
}

void CVideoTask::ShowNewPicture(uint32_t frameRate, uint32_t frameMs, int port)
{
    // A step's picture waits for the next step, not for the level's pace.
    const bool stepping = m_frameStep.load();
    // Only a picture of play is held back by a pause or step asked now, and
    // only once one is shown: a stage paused at its start shows its first.
    const bool shown = m_previous->buf[0] != nullptr;
    const auto holdAsked = [this, stepping, shown] { return shown && !stepping && HoldAsked(); };
    int64_t audio = FreshAudioClock();
    if (audio != 0) {
        const int64_t time = CurrentTime();
        // Ahead of the sound: hold the previous picture until it catches up
        // or stops coming.
        while (!IsStopping() && audio != 0 && time - 2 > audio && !holdAsked()) {
            Draw(m_previous);
            m_wake.NapUntil(frameMs, m_stop, holdAsked);
            audio = FreshAudioClock();
        }
        if (holdAsked()) {
            Keep(m_pending);
            return;
        }
        if (audio != 0 && time < audio - 2 && audio - time <= kSoundAheadLimit) {
            if (stepping)
                m_stepRequest = false;
            Draw(m_current);  // behind the sound: catch up
            Drawn(port);
            return;
        }
    }
    if (!stepping && port < 0) {
        // Free-running play: the picture waits for its own time in the
        // stream, so that a late one does not hold back those after it.
        bool hide = false;
        const int64_t waitUs =
            m_streamPacer.Due(CurrentTime(), SteadyUs(), SpeedFactor(m_speedLevel), &hide);
        if (hide) {
            // Behind the other ports: decoded only, the shown one stays. The
            // newest such picture is shown if a pause or step comes now, so
            // that the next step shows the picture after it.
            int64_t index = AV_NOPTS_VALUE;
            {
                std::lock_guard<std::mutex> guard(m_frameLock);
                index = m_current->pts;
            }
            Keep(m_hidden);
            // Far behind: a machine that cannot decode every picture in
            // time would never catch up. A picture the decoder held from
            // before the last skip is as late as that skip found it: the
            // key picture the skip went to is still to come out.
            const bool sinceSkip =
                m_skipEndAt != m_poppedAt || index == AV_NOPTS_VALUE || index >= m_skipEnd;
            if (m_streamPacer.FarBehind() && !m_pacer.Skipping() && m_replay.empty() && sinceSkip)
                BeginFreeSkip();
            return;
        }
        if (waitUs >= 500)
            m_wake.NapUntil(static_cast<uint32_t>((waitUs + 500) / 1000), m_stop, holdAsked);
    }
    if (holdAsked()) {
        Keep(m_pending);
        return;
    }
    if (m_poppedAt != m_clears.load()) {
        // Of the position before a reposition: the shown one stays.
        std::lock_guard<std::mutex> guard(m_frameLock);
        av_frame_unref(m_current);
        if (m_previous->buf[0])
            av_frame_ref(m_current, m_previous);
        return;
    }
    // A step is used up by the picture it shows (cleared first, so that a
    // step asked once this one is seen is not lost).
    if (stepping)
        m_stepRequest = false;
    Draw(m_current);
    Drawn(port);
    if (!stepping && port >= 0)
        PaceNap(PaceMs(frameRate, m_speedLevel));
}

void CVideoTask::ShowHeldPictures(int port)
{
    // The decoder holds the pictures of the last packets sent until more
    // come: with only key pictures sent after a drop, the screen would lag
    // that many key pictures behind (and hold the sync clock back). The
    // newest is shown now; the next picture sent is a key picture.
    AVFrame* held = av_frame_alloc();
    if (!held)
        return;
    m_held = 0;
    if (m_decoder.Drain(held)) {
        ReplaceShown(m_frameLock, m_current, m_previous, [held](AVFrame* current) {
            av_frame_move_ref(current, held);
            return true;
        });
        Draw(m_current);
        Drawn(port);
    }
    av_frame_free(&held);
}

void CVideoTask::ShowDecoded(uint32_t frameRate, uint32_t frameMs, int port)
{
    int64_t from = m_showFrom.load();
    if (from != 0) {
        // A picture before the time asked is decoded only: the one shown
        // before stays, also for a pause that comes now.
        bool hidden = false;
        {
            std::lock_guard<std::mutex> guard(m_frameLock);
            // Only a picture whose own stamp says it lies shortly before
            // the time is held back.
            hidden = BeforeShowFrom(m_current->pkt_dts, from);
            if (hidden) {
                av_frame_unref(m_current);
                if (m_previous->buf[0])
                    av_frame_ref(m_current, m_previous);
            }
        }
        if (hidden)
            return;
        m_showFrom.compare_exchange_strong(from, 0);
    }
    if (m_repositioned.exchange(false))
        m_streamPacer.Restart();
    ShowNewPicture(frameRate, frameMs, port);
}

bool CVideoTask::InputDone()
{
    // Asked in this order: a packet on its way is in the queue once the
    // callback no longer counts it.
    return m_inputEnded.load() && (!m_drainedCallback || m_drainedCallback()) && m_queue.Size() == 0;
}

bool CVideoTask::BeginDrain()
{
    if (m_held <= 0 || !m_decoder.Send(nullptr))
        return false;
    m_draining = true;
    m_drainAt = m_poppedAt;
    return true;
}

void CVideoTask::DrainOne(uint32_t frameRate, uint32_t frameMs, int port)
{
    // After a reposition the rest belongs to the old position.
    const bool received =
        m_drainAt == m_poppedAt && ReplaceShown(m_frameLock, m_current, m_previous,
                                                [this](AVFrame* current) { return m_decoder.Recv(current); });
    if (!received) {
        EndDrain();
        return;
    }
    m_held = std::max(0, m_held - 1);
    ShowDecoded(frameRate, frameMs, port);
}

void CVideoTask::EndDrain()
{
    m_draining = false;
    m_held = 0;
    m_decoder.Flush();
    m_pacer.SkipToKey();
}

void CVideoTask::BeginFreeSkip()
{
    m_pacer.SkipToKey();
    m_freeSkip = true;
    m_freeSkipAt = m_poppedAt;
}

void CVideoTask::EndFreeSkip(bool replay)
{
    // After a reposition the decoder no longer holds what they follow.
    if (replay && m_freeSkipAt == m_clears.load()) {
        m_replay.insert(m_replay.end(), m_skipped.begin(), m_skipped.end());
        m_pacer.EndSkip();
        m_skipped.clear();
    } else {
        FreePackets(m_skipped);
    }
    m_freeSkip = false;
}

void CVideoTask::PaceNap(uint32_t ms)
{
    const int64_t left = m_pacer.Shown(SteadyUs(), static_cast<int64_t>(ms) * 1000);
    if (left > 0)
        m_wake.Nap(static_cast<uint32_t>((left + 500) / 1000), m_stop);
}

void CVideoTask::Main()
{
    const VideoParams params = m_params;
    if (!m_current || !m_previous || !m_pending || !m_hidden || !Setup(params)) {
        SignalStop();
        Teardown();
        RoomMade();
        return;
    }
    const uint32_t frameRate = std::max<uint32_t>(params.decode.frameRate, 1);
    const uint32_t frameMs = 1000 / frameRate;
    m_pacer.Reset();
    m_pacer.SetFrameRate(frameRate);
    m_streamPacer.Restart();
    m_streamPacer.SetFrameRate(frameRate);
    CPlayClock& playClock = PlayClock();
    playClock.Join();
    m_streamPacer.SetClock(&playClock);
    uint64_t events = m_events.load();
    m_streamPacer.Rejoin(m_eventUs.load());

    while (!IsStopping()) {
        if (m_deviceLost) {
            const int status = m_render->CheckDeviceStatus();
            m_lastStatus = status;
            // The answer first, so that a successful reset's 0 is the last word.
            if (params.deviceStatus)
                params.deviceStatus(status);
            ResetDevice(status);
            m_wake.Nap(1000, m_stop);
            continue;
        }
        if (m_events.load() != events) {
            events = m_events.load();
            m_streamPacer.Rejoin(m_eventUs.load());
        }
        const bool stepping = m_frameStep;
        // A stage started paused shows its first picture and holds it.
        if (Held()) {
            // The held picture stays on the window: drawn again only when
            // the window lost it or its colours changed.
            m_pacer.Reset();
            m_streamPacer.Reset();
            if (TakeKept(m_hidden)) {
                // Held while catching up: the newest picture decoded is
                // shown; a redraw asked is served on the next pass.
                Draw(m_current);
                Drawn(-1);
                continue;
            }
            const bool asked = m_redraw.exchange(false);
            if ((m_render && m_render->NeedsRedraw()) || asked) {
                Draw(m_current);
                continue;  // what came on the window meanwhile is read first
            }
            // Asleep until asked: a setter, a mode change, or the renderer
            // seeing its window lose the picture.
            m_windowAsks = false;
            const bool watched = m_render && m_render->WatchRedraw([this] {
                m_windowAsks = true;
                m_wake.WakeAll();
            });
            m_wake.NapUntil(kHeldNapMs, m_stop, [this, stepping] {
                return m_frameStep.load() != stepping || m_redraw.load() || m_windowAsks.load() ||
                       (stepping ? m_stepRequest.load() : !m_paused.load());
            });
            if (watched)
                m_render->StopWatching();
            continue;
        }
        if (m_syncToClock && !WaitForSyncClock(frameRate, frameMs))
            break;
        if (Held())
            continue;  // paused while waiting for the sync clock
        // A picture a pause held back comes first, on continue or step.
        if (TakeKept(m_pending) || (stepping && TakeKept(m_hidden))) {
            ShowNewPicture(frameRate, frameMs, m_syncToClock.load() && !stepping
                                                   ? static_cast<int>(params.port)
                                                   : -1);
            continue;
        }

        // A step shows the picture after the one shown: the packets a
        // skip passed over are decoded after all.
        if (stepping && m_freeSkip)
            EndFreeSkip(true);
        m_poppedAt = m_clears.load();
        if (m_draining) {
            DrainOne(frameRate, frameMs,
                     m_syncToClock.load() && !stepping ? static_cast<int>(params.port) : -1);
            continue;
        }
        AVPacket* pkt = nullptr;
        if (m_freeSkipAt != m_poppedAt)
            FreePackets(m_replay);  // of the position before a reposition
        if (!m_replay.empty()) {
            pkt = m_replay.front();
            m_replay.pop_front();
        } else if ((pkt = m_queue.Pop()) != nullptr) {
            m_ranDry = false;
            RoomMade();
        }
        if (!pkt) {
            // The input has ended: its last pictures are decoded after all.
            if (m_freeSkip && m_inputEnded.load()) {
                EndFreeSkip(true);
                continue;
            }
            // Starved of input, not slow: nothing to catch up afterwards.
            m_pacer.Reset();
            // Nothing more comes: what the decoder holds back is shown now,
            // in order. A key picture dropped to keep up is shown instead
            // (below).
            if (!m_droppedKey && m_held > 0 && InputDone() && BeginDrain())
                continue;
            // A pause or a redraw asked meanwhile is served at once: the
            // input may stay away for as long as the stage is held.
            const auto ready = [this] { return m_queue.Size() > 0 || Held(); };
            // A key picture dropped to keep up waits for the input's end
            // on every path: free play once synchronised may hold one.
            if (!m_droppedKey && (!m_syncToClock || m_held == 0)) {
                const int64_t fromUs = SteadyUs();
                m_wake.NapUntil(kHeldPicturesMs, m_stop, ready);
                // Ran dry while skipping: the pictures skipped are the
                // newest there are.
                if (!stepping && !ready() && m_freeSkip) {
                    EndFreeSkip(true);
                    continue;
                }
                if (!ready() && m_inputEnded.load() && BeginDrain())
                    continue;
                // Ran dry while catching up: nothing is left to catch up
                // with, and the newest picture decoded is shown rather than
                // the one the pane was left on.
                if (!stepping && !ready() && TakeKept(m_hidden)) {
                    Draw(m_current);
                    Drawn(-1);
                }
                // Starved for longer than a picture: no pictures to rush
                // through afterwards, but a port playing with others
                // catches up with them.
                if (SteadyUs() - fromUs > static_cast<int64_t>(frameMs) * 1000)
                    m_streamPacer.Starved();
                if (!ready())
                    m_ranDry = true;
                continue;
            }
            m_wake.NapUntil(kHeldPicturesMs, m_stop, ready);
            if (!ready() && m_inputEnded.load()) {
                // The port's input has ended: what the decoder holds back,
                // or the last key picture dropped, is shown rather than
                // left behind the others. A read that is only slow drops
                // nothing. Not posted from here: the port's clock thread
                // posts the drawn time and takes an ended port off the
                // clock.
                if (!m_droppedKey && BeginDrain())
                    continue;
                if (m_droppedKey && m_decoder.Send(m_droppedKey))
                    ++m_held;
                av_packet_free(&m_droppedKey);
                ShowHeldPictures(-1);
                m_pacer.SkipToKey();
                m_ranDry = true;
            }
            continue;
        }
        if (m_waitKeyFrame) {
            if (!(pkt->flags & AV_PKT_FLAG_KEY)) {
                av_packet_free(&pkt);
                continue;
            }
            m_waitKeyFrame = false;
        }
        // Synchronised play keeps the level's rate: a port that cannot
        // decode every picture in time drops some.
        const bool synchronised = m_syncToClock.load() && !stepping;
        m_pacer.SetCatchUp(synchronised);
        int64_t waitUs = 0;
        const bool wasSkipping = m_pacer.Skipping();
        if (m_freeSkip && (synchronised || m_freeSkipAt != m_poppedAt ||
                           (pkt->flags & AV_PKT_FLAG_KEY) || m_skipped.size() >= kMostSkipped))
            EndFreeSkip(false);
        if (!m_pacer.Take((pkt->flags & AV_PKT_FLAG_KEY) != 0, SteadyUs(),
                          static_cast<int64_t>(PaceMs(frameRate, m_speedLevel)) * 1000, &waitUs)) {
            if (m_freeSkip) {
                m_skipped.push_back(pkt);
                ++m_dropped;
                continue;
            }
            // The newest key picture dropped stays at hand for the end of
            // the input.
            if (pkt->flags & AV_PKT_FLAG_KEY)
                std::swap(m_droppedKey, pkt);
            av_packet_free(&pkt);
            ++m_dropped;
            if (!wasSkipping)
                ShowHeldPictures(synchronised ? static_cast<int>(params.port) : -1);
            if (waitUs >= 1000)
                m_wake.Nap(static_cast<uint32_t>(waitUs / 1000), m_stop);
            continue;
        }
        if (pkt->flags & AV_PKT_FLAG_KEY)
            av_packet_free(&m_droppedKey);
        if (wasSkipping) {
            m_skipEnd = pkt->pts;
            m_skipEndAt = m_poppedAt;
        }
        const bool sent = m_decoder.Send(pkt);
        av_packet_free(&pkt);
        if (!sent)
            continue;
        ++m_held;
        // No picture from this packet: the shown one stays.
        const bool received = ReplaceShown(m_frameLock, m_current, m_previous,
                                           [this](AVFrame* current) { return m_decoder.Recv(current); });
        if (received) {
            m_held = std::max(0, m_held - 1);
            ShowDecoded(frameRate, frameMs, synchronised ? static_cast<int>(params.port) : -1);
        }
    }
    playClock.Leave();
    Teardown();
    RoomMade();
}
