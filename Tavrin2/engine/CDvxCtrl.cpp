/*
 * Controls playback and export of a source over all channels. Open picks the source, Play prepares
 * queue, decoder and sound for each channel and opens m_box last, and the exports open m_box in
 * another mode; StopLocked takes everything down again. m_apiMutex keeps starting and stopping
 * apart, m_turnMutex guards seeks and changes of direction, and m_displayMutex guards overlay and
 * crop settings. Speed, pause and the play clock are atomics, since the channel threads read them
 * in AfterFrame, where channel 0 is the reference the others align to.
 */
#include "CDvxCtrl.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <ctime>
#include <filesystem>

#include "CardTime.h"

namespace {

// Per channel pictures to the channel's output window.
struct WindowSink {
    CDvxCtrl* ctrl;
    int channel;
    void operator()(VideoPicture&& p) const
    {
        // The chunk number is read before the picture is moved away, and it is reported even when
        // the channel has no window.
        ctrl->Source().ShowChunks(p.chunk);
        if (IDvxVideoOut* w = ctrl->m_window[size_t(channel)])
            w->Picture(std::move(p));
    }
};

}  // namespace

CDvxCtrl::CDvxCtrl() : m_box(this)
{
    m_timeZone.store(int(LocalOffsetAt(int64_t(std::time(nullptr)))));
    m_osd.colour = 255;
    for (auto& f : m_fps)
        f = std::make_unique<CFpsCtrl>(30.0);
}

CDvxCtrl::~CDvxCtrl()
{
    Stop();
    m_box.Close();
}

void CDvxCtrl::Post(DvxMessage message)
{
    message.ctrl = this;
    // Loaded once, so that the pointer tested is the pointer called even if it is changed
    // meanwhile. Without a receiver the message is dropped.
    if (IDvxNotify* n = m_notify.load())
        n->Post(message);
}

int CDvxCtrl::Open(const std::string& source)
{
    // Playback of the old source has to end before m_source and m_spec change. A source of any
    // other kind is remembered but not opened, and Play and the exports then return false.
    Stop();
    m_box.Close();
    m_source = TrimSource(source);
    m_spec = ClassifySource(m_source);
    if (m_spec.kind == kSourceCard)
        m_box.OpenInput(m_spec.drive, {});
    else if (m_spec.kind == kSourceBackup)
        m_box.OpenInput(-1, m_source);
    return m_spec.kind;
}

// Creates only what does not exist yet, so the objects last from one playback to the next and both
// Play and Snapshot can call this.
bool CDvxCtrl::CreateChannelObjects()
{
    for (int ch = 0; ch < kChannels; ++ch) {
        const size_t i = size_t(ch);
        if (!m_video[i])
            m_video[i] = std::make_unique<CVBuffer2>();
        if (!m_audio[i])
            m_audio[i] = std::make_unique<CABuffer2>();
        if (!m_decoder[i]) {
            m_decoder[i] = std::make_unique<CVideoCtx>(ch, WindowSink{this, ch}, [this](int message, int channel) {
                // StopLocked clears m_busy before it stops the decoders, so an end reported during
                // a stop is not passed on.
                if (message == kDvxEnd && !m_busy.load())
                    return;
                if (message == kDvxEnd)
                    m_box.ShowChunks(UINT32_MAX);  // the last pictures are out
                DvxMessage m;
                m.id = message;
                m.lParam = channel;
                if (message == kDvxEnd) {
                    // Status 1 tells an end caused by a read failure from the normal end of the
                    // material.
                    const CSourceBoxCtx::ReadFailure f = m_box.LastReadFailure();
                    if (f.failed) {
                        m.status = 1;
                        m.text = f.text;
                        m.time = f.lastRead;
                        m.record = f.record;
                    }
                }
                Post(std::move(m));
            });
            if (!m_decoder[i]->SetupDecoder())
                return false;
            m_decoder[i]->SetFrameHook([this, ch](const std::atomic<bool>& stopping) { AfterFrame(ch, stopping); });
            m_decoder[i]->SetPacer(m_fps[i].get());
            m_decoder[i]->SetSeekProbe([this] { return m_seek.load(); });
            // the picture AfterFrame will wait after
            m_decoder[i]->SetHoldProbe([this] {
                const int s = m_speed.load();
                return m_pause.load() || s == 11 || s == -11;
            });
            // Display settings may have been made before this decoder existed; this hands them
            // over.
            ApplyDisplay(ch);
        }
        if (!m_sound[i])
            m_sound[i] = std::make_unique<CAudioCtx>(m_playClock);
    }
    return true;
}

bool CDvxCtrl::Play(const CardBlock* record, int event)
{
    std::lock_guard<std::mutex> api(m_apiMutex);
    // A second call during playback or export succeeds without looking at its arguments; the
    // caller must stop first to play something else.
    if (m_busy.load())
        return true;
    if ((m_spec.kind != kSourceCard && m_spec.kind != kSourceBackup) || !CreateChannelObjects())
        return false;
    // Has to be true before a decoder starts, since AfterFrame stops waiting or stepping as soon
    // as it reads false.
    m_busy.store(true);
    m_refPts.store(0);
    // Marks that channel 0 has shown nothing yet; a count of 0 would pass for a real reference in
    // Align.
    m_refCount.store(-1);
    bool ok = true;
    for (int ch = 0; ch < kChannels && ok; ++ch) {
        const size_t i = size_t(ch);
        m_video[i]->Clear();
        m_audio[i]->Clear();
        // Reserve also switches the blocking at the slot limit on again, which the Wake of the
        // last stop switched off.
        ok = m_video[i]->Reserve(kVideoQueueBytes, kVideoFrameBytes, true) &&
             m_audio[i]->Reserve(kAudioQueueBytes, kAudioFrameBytes, true);
        m_decoder[i]->SetHardware(m_hardware[i]);
        m_decoder[i]->SetSpeed(m_speed.load());
        // Once a step has failed nothing further is started, and StopLocked below ends what
        // already runs.
        ok = ok && m_decoder[i]->Start(m_video[i].get());
        ok = ok && m_sound[i]->StartChannel(ch, m_audio[i].get(), m_audioOn[i], m_audioDevice);
        m_sound[i]->SetVolume(m_volume[i]);
    }
    if (ok) {
        // The source is opened only after every channel has its memory reserved and its consumers
        // started.
        m_box.SetMode(CSourceBoxCtx::kPlay);
        m_box.SelectPlay(record, event);
        ok = m_box.Open();
    }
    if (!ok)
        StopLocked();
    return ok;
}

bool CDvxCtrl::PrepareExport(const std::string& path)
{
    if (path.empty())
        return false;
    std::string base = path;
    // The ending only selects the output form and is then removed: "out/trip.avi" gives the base
    // "out/trip". The comparison is case-sensitive, and a path that is nothing but ".avi" is kept
    // as it is.
    m_aviOutput = base.size() > 4 && base.compare(base.size() - 4, 4, ".avi") == 0;
    if (m_aviOutput)
        base.resize(base.size() - 4);
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(base).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (ec)
        return false;
    m_outPath = base;
    for (auto& b : m_bytes)
        b.store(0);
    for (auto& f : m_frames)
        f.store(0);
    return true;
}

bool CDvxCtrl::StartExport()
{
    m_busy.store(true);
    m_exporting.store(true);
    bool ok = m_box.Open();
    if (!ok)
        StopLocked();
    return ok;
}

bool CDvxCtrl::ExportRange(const std::string& path, const CardBlock* record, int event, int64_t start, int64_t end)
{
    std::lock_guard<std::mutex> api(m_apiMutex);
    if (m_busy.load())
        return true;
    // A range whose start equals its end is accepted; only a reversed one is refused.
    if ((m_spec.kind != kSourceCard && m_spec.kind != kSourceBackup) || start > end || !PrepareExport(path))
        return false;
    const CVideoCtx::EdrStyle edr = Edr();
    for (int ch = 0; ch < kChannels; ++ch) {
        m_export[size_t(ch)] = std::make_unique<CRecordCtx>(m_outPath, ch, [this](int message, const std::string& name) {
            DvxMessage m;
            m.id = message;
            m.text = name;
            Post(std::move(m));
        });
        // Units and time zone are copied once per export; later changes go to the decoders through
        // ApplyDisplay, not to these objects.
        m_export[size_t(ch)]->SetUnits(edr.speedUnit, edr.temperatureUnit);
        m_export[size_t(ch)]->SetTimeZone(m_timeZone.load());
    }
    m_rangeLength = end - start;
    m_box.SetMode(CSourceBoxCtx::kRangeExport);
    if (!m_box.SelectRange(record, event, start, end))
        return false;
    return StartExport();
}

bool CDvxCtrl::ExportRecords(const std::string& path, const CardBlock* const* records, size_t count)
{
    std::lock_guard<std::mutex> api(m_apiMutex);
    if (m_busy.load())
        return true;
    if ((m_spec.kind != kSourceCard && m_spec.kind != kSourceBackup) || path.empty())
        return false;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    m_rangeLength = 0;
    if (!m_box.LoadRecordList() || !m_box.AddRecords(records, count))
        return false;
    // The path goes to the box complete, with its ending, unlike in ExportRange, where
    // PrepareExport strips it.
    m_box.SetMode(CSourceBoxCtx::kRecordExport, path);
    m_box.SelectPlay(nullptr, 0);
    return StartExport();
}

void CDvxCtrl::Stop()
{
    std::lock_guard<std::mutex> api(m_apiMutex);
    StopLocked();
}

// The caller holds m_apiMutex. Play and StartExport call this instead of Stop, which would lock
// the same non-recursive mutex twice.
void CDvxCtrl::StopLocked()
{
    // Comes first so that channels waiting in AfterFrame leave their loop at the next 10 ms round;
    // otherwise joining their threads could take forever during a pause.
    m_busy.store(false);
    for (int ch = 0; ch < kChannels; ++ch) {
        // A producer blocked on a full queue would never see the stop, so the queues are woken
        // before the box is joined.
        if (m_video[size_t(ch)])
            m_video[size_t(ch)]->Wake();
        if (m_audio[size_t(ch)])
            m_audio[size_t(ch)]->Wake();
    }
    // cancel and join: nothing the threads use goes away before they end
    m_box.Stop(10000);
    // The consumers end after the box, when nothing fills their queues any more.
    for (int ch = 0; ch < kChannels; ++ch) {
        if (m_decoder[size_t(ch)])
            m_decoder[size_t(ch)]->Stop();
        if (m_sound[size_t(ch)])
            m_sound[size_t(ch)]->Stop(10000);
        if (m_export[size_t(ch)])
            m_export[size_t(ch)]->Stop();
    }
    m_exporting.store(false);
    for (int ch = 0; ch < kChannels; ++ch) {
        m_bytes[size_t(ch)].store(0);
        m_frames[size_t(ch)].store(0);
        m_lastBytes[size_t(ch)] = 0;
        m_lastFrames[size_t(ch)] = 0;
        if (m_decoder[size_t(ch)])
            m_decoder[size_t(ch)]->SetSpeed(1);
    }
    m_speed.store(1);
    for (auto& n : m_steps)
        n.store(0);
    m_seek.store(0);
    {
        std::lock_guard<std::mutex> pair(m_turnMutex);
        m_turning = false;
    }
    m_pause.store(false);
}

// Pause and frame stepping: the channel waits after its frame, its sound
// held meanwhile; channel 0 sets the play clock when it goes on.
void CDvxCtrl::AfterFrame(int channel, const std::atomic<bool>& stopping)
{
    const size_t i = size_t(channel);
    m_frames[i].fetch_add(1);  // frames shown, for the information block
    bool waited = false;
    for (;;) {
        // snapshots are served while the channel waits, of the picture on show
        if (waited && m_decoder[i])
            m_decoder[i]->ServeHeldSnapshot();
        if (stopping.load() || !m_busy.load())
            break;
        const int s = m_speed.load();
        const bool stepping = s == 11 || s == -11;
        if (!m_pause.load() && !stepping)
            break;
        if (!m_pause.load() && stepping) {
            // Each SetSpeed with 11 or -11 adds one step per channel, and each step lets one
            // picture pass: two calls give two pictures, then the channel waits. The exchange
            // fails if SetSpeed adds a step at the same moment; the next round then tries again.
            // During a pause steps are left untouched.
            int n = m_steps[i].load();
            if (n > 0 && m_steps[i].compare_exchange_strong(n, n - 1))
                break;
        }
        // Done in the first waiting round only. FillBlock then delivers silence and leaves the
        // queued frames where they are.
        if (!waited && m_sound[i])
            m_sound[i]->SetHeld(true);
        waited = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waited) {
        if (m_sound[i])
            m_sound[i]->SetHeld(false);
        m_fps[i]->Restart();
        // The sound of the other channels is measured against this clock, and a stale value would
        // make FillBlock drop their frames.
        if (channel == 0 && m_decoder[0])
            m_playClock.store(int(m_decoder[0]->ShownTime()));
    }
    const int s = m_speed.load();
    // Channels are aligned only at normal speed, and not after a wait, whose length differs from
    // channel to channel.
    if (!waited && (s == 1 || s == -1) && m_decoder[i])
        Align(channel, m_decoder[i]->Pts(), int64_t(m_decoder[i]->FramesShown()), s < 0);
}

void CDvxCtrl::Align(int channel, int64_t pts, int64_t count, bool backward)
{
    if (channel < 0 || channel >= kChannels)
        return;
    // Channel 0 only records the reference and is never adjusted itself.
    if (channel == 0) {
        m_refPts.store(pts);
        m_refCount.store(count);
        return;
    }
    const int64_t ref = m_refPts.load();
    // A time stamp of 0 means there is none. If either side lacks one, the numbers of pictures
    // shown are compared instead, provided channel 0 has already reported a count.
    if (pts != 0 && ref != 0) {
        m_fps[size_t(channel)]->AlignTimes(pts, ref, backward);
        return;
    }
    const int64_t refCount = m_refCount.load();
    if (refCount >= 0)
        m_fps[size_t(channel)]->AlignCounts(count, refCount);
}

void CDvxCtrl::SetClock(CFpsCtrl::Clock& clock)
{
    std::lock_guard<std::mutex> api(m_apiMutex);
    // Replacing a pacer destroys the old one while the decoder still has a plain pointer to it, so
    // this is refused during playback, and an existing decoder is given the new pointer at once.
    if (m_busy.load())
        return;
    for (size_t i = 0; i < m_fps.size(); ++i) {
        m_fps[i] = std::make_unique<CFpsCtrl>(30.0, clock);
        if (m_decoder[i])
            m_decoder[i]->SetPacer(m_fps[i].get());
    }
}

void CDvxCtrl::ApplyDisplay(int channel)
{
    CVideoCtx* d = m_decoder[size_t(channel)].get();
    if (d == nullptr)
        return;
    CVideoCtx::OsdInfo osd = d->Osd();  // its statistics stay
    std::lock_guard<std::mutex> g(m_displayMutex);
    osd.on = m_osd.on;
    osd.colour = m_osd.colour;
    osd.x = m_osd.x;
    osd.y = m_osd.y;
    osd.timeZone = m_timeZone.load();
    d->SetEdr(m_edr);
    d->SetOsd(osd);
    const Crop& c = m_crop[size_t(channel)];
    d->SetCrop(c.left, c.top, c.right, c.bottom);
}

void CDvxCtrl::SetTimeZone(int seconds)
{
    m_timeZone.store(seconds);
    ResetChannels();
}

void CDvxCtrl::SetCrop(int channel, const Crop& crop)
{
    if (channel < 0 || channel >= kChannels)
        return;
    {
        // The block ends the lock before ApplyDisplay, which takes the same non-recursive mutex;
        // calling it inside would deadlock. The other display setters follow the same pattern.
        std::lock_guard<std::mutex> g(m_displayMutex);
        m_crop[size_t(channel)] = crop;
    }
    ApplyDisplay(channel);
}

CDvxCtrl::Crop CDvxCtrl::GetCrop(int channel)
{
    if (channel < 0 || channel >= kChannels)
        return {};
    std::lock_guard<std::mutex> g(m_displayMutex);
    return m_crop[size_t(channel)];
}

bool CDvxCtrl::SetEdrUnits(int speedUnit, int temperatureUnit)
{
    if (speedUnit < 0 || speedUnit > 2)
        return false;
    {
        std::lock_guard<std::mutex> g(m_displayMutex);
        m_edr.speedUnit = speedUnit;
        // Any value but 0 is stored as 1, whereas a speed unit outside 0 to 2 is refused.
        m_edr.temperatureUnit = temperatureUnit != 0 ? 1 : 0;
    }
    ResetChannels();
    return true;
}

bool CDvxCtrl::SetEdrFont(int x, int y, uint32_t colour, int height, const std::string& face)
{
    if (height <= 0)
        return false;
    {
        std::lock_guard<std::mutex> g(m_displayMutex);
        m_edr.on = true;
        m_edr.x = x;
        m_edr.y = y;
        m_edr.colour = colour;
        m_edr.height = height;
        m_edr.face = face;
    }
    ResetChannels();
    return true;
}

void CDvxCtrl::SetOsdTime(bool on, uint32_t colour)
{
    {
        std::lock_guard<std::mutex> g(m_displayMutex);
        m_osd.on = on;
        m_osd.colour = colour;
    }
    ResetChannels();
}

void CDvxCtrl::ResetChannels()
{
    for (int ch = 0; ch < kChannels; ++ch)
        ApplyDisplay(ch);
}

CVideoCtx::EdrStyle CDvxCtrl::Edr()
{
    std::lock_guard<std::mutex> g(m_displayMutex);
    return m_edr;
}

CVideoCtx::OsdInfo CDvxCtrl::Osd()
{
    std::lock_guard<std::mutex> g(m_displayMutex);
    return m_osd;
}

bool CDvxCtrl::Snapshot(bool jpeg, uint32_t colour, const std::string& base,
                        const std::array<std::string, 3>* captions)
{
    if (base.empty())
        return false;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(base).parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
        std::filesystem::create_directories(parent, ec);
    // Checked again because the path may exist as a plain file or creating it may have failed.
    if (ec || (!parent.empty() && !std::filesystem::is_directory(parent, ec)))
        return false;
    std::lock_guard<std::mutex> api(m_apiMutex);
    if (!CreateChannelObjects())
        return false;
    // The decoders are only asked here, so true does not say that a picture has been saved. A
    // channel waiting in AfterFrame serves the request from there.
    for (auto& d : m_decoder)
        d->RequestSnapshot(jpeg, colour, base, captions);
    return true;
}

void CDvxCtrl::SetSpeed(int speed)
{
    std::lock_guard<std::mutex> pair(m_turnMutex);
    if (speed == 11 || speed == -11)
        for (auto& n : m_steps)
            n.fetch_add(1);
    const int old = m_speed.load();
    // Only the sign matters: going from 1 to -11 is a turn, from 1 to 11 is not, and 0 counts as
    // forward.
    const bool turn = (old < 0) != (speed < 0);
    for (auto& d : m_decoder)
        if (d) {
            // The decoder is told of the turn before it gets the new speed.
            if (turn)
                d->TurnRound(speed);
            d->SetSpeed(speed);
        }
    m_speed.store(speed);
    if (turn) {
        // where it is now; the reader takes the place again once every
        // channel has fixed its turn
        const int64_t at = TurnPoint(speed, false);
        // Without any known position there is nothing to seek to, and the turn needs no second
        // look in PlayState.
        if (at != 0) {
            m_seek.store(int(at));
            m_turning = true;
        }
    }
}

int64_t CDvxCtrl::TurnPoint(int speed, bool shown)
{
    // The walk turns round where the channel furthest behind in the new
    // direction is (the channels drift apart at the fast speeds); the
    // others pass over the pictures up to their own.
    int64_t at = 0;
    for (auto& d : m_decoder) {
        // A channel that has shown nothing has no place to turn from and must not pull the result
        // to 0.
        if (!d || d->FramesShown() == 0)
            continue;
        const int64_t t = shown ? int64_t(d->ShownTime()) : d->Position();
        if (t != 0)
            at = at == 0 ? t : speed < 0 ? std::max(at, t) : std::min(at, t);
    }
    return at;
}

void CDvxCtrl::SetSeekTime(int seconds)
{
    std::lock_guard<std::mutex> pair(m_turnMutex);
    // An explicit seek overrides a turn in progress; if m_turning stayed set, PlayState could
    // replace the requested time with the turn point.
    for (auto& d : m_decoder)
        if (d)
            d->CancelTurn();
    m_turning = false;
    m_seek.store(seconds);
}

bool CDvxCtrl::PlayState(int* speed, int* seek)
{
    // False means the turn is not settled and the caller has to ask again; speed is already filled
    // in then, but seek is not.
    std::lock_guard<std::mutex> pair(m_turnMutex);
    *speed = m_speed.load();
    if (m_turning) {
        // a channel may have shown a picture or a whole held group in the
        // old direction after the turn was asked for
        for (auto& d : m_decoder)
            if (d && d->TurnPending())
                return false;
        m_turning = false;
        // Takes the turn point again from the pictures really shown. A seek that has gone back to
        // 0 in the meantime is not revived.
        if (const int64_t at = TurnPoint(*speed, true); at != 0 && m_seek.load() != 0)
            m_seek.store(int(at));
    }
    *seek = m_seek.load();
    return true;
}

int CDvxCtrl::GetPlayTime(int channel)
{
    // A pending seek is reported as the position of every channel, so the time does not jump back
    // until the seek is done.
    const int seek = m_seek.load();
    if (seek != 0)
        return seek;
    if (channel < 0 || channel >= kChannels || !m_decoder[size_t(channel)])
        return 0;
    return int(m_decoder[size_t(channel)]->Position());
}

int CDvxCtrl::GetCurrentTime(int channel)
{
    if (channel < 0 || channel >= kChannels || !m_decoder[size_t(channel)])
        return 0;
    return int(m_decoder[size_t(channel)]->ShownTime());
}

int CDvxCtrl::UpdateStats(int step)
{
    // Steps of 0 or less count as one second here, which also avoids a division by zero.
    const uint64_t seconds = uint64_t(step > 0 ? step : 1);
    for (int ch = 0; ch < kChannels; ++ch) {
        const size_t i = size_t(ch);
        // Reading and clearing in one operation loses nothing that other threads add in between.
        // With a step of 2, 60 pictures are shown as 30 per second.
        m_lastBytes[i] = m_bytes[i].exchange(0);
        m_lastFrames[i] = m_frames[i].exchange(0);
        // the information block's figures of the running channel
        if (m_decoder[i] && m_video[i] && m_audio[i])
            m_decoder[i]->SetStats(int(m_lastFrames[i] / seconds), int(m_lastBytes[i] / seconds),
                                   int(m_video[i]->QueuedFrames()), int(m_video[i]->QueuedBytes() / 1024),
                                   int(m_audio[i]->QueuedFrames()), int(m_audio[i]->QueuedBytes() / 1024));
    }
    const int s = m_speed.load();
    // The clock runs by the caller's step, backward at negative speeds, and stands still during
    // pause and frame stepping.
    if (!m_pause.load() && s != 11 && s != -11)
        m_playClock.fetch_add(s < 0 ? -step : step);
    return m_playClock.load();
}

void CDvxCtrl::SetVolume(int volume, int channel)
{
    if (channel < 0 || channel >= kChannels)
        return;
    // Remembered even without a sound object, because Play applies the stored volume after
    // starting the channel.
    m_volume[size_t(channel)] = volume;
    if (m_sound[size_t(channel)])
        m_sound[size_t(channel)]->SetVolume(volume);
}
