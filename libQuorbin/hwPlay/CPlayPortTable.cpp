/*
 * Turns a port number into a call on that port's CPlay, made under the port's lock, so calls on
 * one port run one after another while other ports go on. Font, draw callback, renderer type and
 * hardware decoding are only stored here and reach a port when Open builds its MediaInfo, so they
 * are set first, then come Open, Start and the input. An input call can sleep inside the port with
 * the lock held, which is why Stop, Reset and Open go to the port's input wake before they lock.
 * The sound owner, the sync clock and the AVI converter are shared by the ports.
 */
#include "hwPlay/CPlayPortTable.h"

#include "hwPlay/CSyncClock.h"

CPlayPortTable::CPlayPortTable() : m_syncClock(&SyncClock())
{
    // These arrays have no initialisers in the class, so a port opened without earlier settings
    // gets its values from here.
    for (int i = 0; i < kPorts; ++i) {
        m_fontHeight[i] = 20;
        m_fontWeight[i] = 800;
        m_drawCallback[i] = nullptr;
        m_drawUser[i] = nullptr;
    }
}

CPlayPortTable::~CPlayPortTable()
{
    for (int i = 0; i < kPorts; ++i) {
        // Taken before the lock: an input call asleep in its slowed nap owns the lock, and this
        // ends the nap instead of waiting it out.
        CInputWakeHold hold(m_inputWake[i]);
        std::lock_guard<std::mutex> guard(m_locks[i]);
        if (m_ports[i]) {
            m_ports[i]->Stop();
            m_ports[i].reset();
        }
    }
    std::lock_guard<std::mutex> guard(m_converterLock);
    if (m_converter) {
        m_converter->Join();
        m_converter.reset();
    }
}

// False means a bad number, an empty port or fn's own false; callers that must tell these apart
// carry the result out through a captured variable. The lock is held for the whole of fn and is
// not recursive, so fn must not call back into the table's locking methods for the same port.
template <typename Fn>
bool CPlayPortTable::Guarded(int port, Fn fn)
{
    if (!Valid(port))
        return false;
    std::lock_guard<std::mutex> guard(m_locks[port]);
    CPlay* play = m_ports[port].get();
    return play ? fn(*play) : false;
}

void CPlayPortTable::SetRenderFactories(CVideoTask::RenderFactory video,
                                        CAudioTask::RenderFactory audio)
{
    std::lock_guard<std::mutex> guard(m_factoryLock);
    m_videoFactory = std::move(video);
    m_audioFactory = std::move(audio);
}

void CPlayPortTable::SetSyncClock(CSyncClock* clock)
{
    // Null goes back to the library's clock. Ports already open keep the clock Open gave them,
    // while the master queries and AwaitPositions use the new one at once.
    m_syncClock = clock ? clock : &SyncClock();
}

void CPlayPortTable::SetAviJobFactory(AviJobFactory factory)
{
    std::lock_guard<std::mutex> guard(m_converterLock);
    m_aviFactory = std::move(factory);
}

bool CPlayPortTable::Open(int port, void* window, int inputMode, uint32_t inputCapacity)
{
    if (!Valid(port))
        return false;
    CInputWakeHold hold(m_inputWake[port]);
    std::lock_guard<std::mutex> guard(m_locks[port]);
    if (m_ports[port]) {
        m_ports[port]->Stop();
        m_ports[port].reset();
        // The exchange gives up the sound only if this port owns it. With port 4 reopened while 7
        // has the sound, it fails, writes 7 into owner and leaves m_soundPort alone, hence the
        // local copy.
        int owner = port;
        m_soundPort.compare_exchange_strong(owner, -1);
    }
    auto play = std::make_unique<CPlay>(static_cast<uint32_t>(port));
    {
        std::lock_guard<std::mutex> factories(m_factoryLock);
        play->SetRenderFactories(m_videoFactory, m_audioFactory);
    }
    play->SetSyncClock(m_syncClock.load());
    play->SetInputWake(&m_inputWake[port]);
    if (m_slowedInputMs.load() > 0)
        play->SetSlowedInputMs(m_slowedInputMs.load());
    // Read once, so the renderer type and the hardware decoding choice below agree even if
    // SetRenderType runs in between.
    const int renderType = m_renderType.load();
    MediaInfo info;
    info.port = static_cast<uint32_t>(port);
    info.inputCapacity = inputCapacity;
    info.inputMode = static_cast<uint32_t>(inputMode);
    info.synchronised = m_syncPlay[port];
    info.video.port = info.port;
    info.video.renderType = static_cast<uint32_t>(renderType);
    // Hardware decoding goes with the EGL renderer only; the flag is kept
    // whatever order the two settings came in.
    info.video.decode.hwDecode = m_hwDecode[port] && renderType == 1;
    info.video.decode.window = window;
    info.video.drawCallback = m_drawCallback[port].load();
    info.video.drawUser = m_drawUser[port].load();
    info.video.osdFontHeight = static_cast<uint32_t>(m_fontHeight[port]);
    info.video.osdFontWeight = static_cast<uint32_t>(m_fontWeight[port]);
    info.audio.port = info.port;
    // Stored before Init runs, so the port is in the table even when Init returns false; the next
    // Open stops and replaces it.
    m_ports[port] = std::move(play);
    return m_ports[port]->Init(info);
}

bool CPlayPortTable::Start(int port)
{
    return Guarded(port, [](CPlay& p) { return p.Start(); });
}

bool CPlayPortTable::Stop(int port)
{
    if (!Valid(port))
        return false;
    // Must come before Guarded, which would otherwise wait for a sleeping input call to give up
    // the lock. The CPlay stays in the table after the stop; Open or the destructor frees it.
    CInputWakeHold hold(m_inputWake[port]);
    return Guarded(port, [&](CPlay& p) {
        int owner = port;
        m_soundPort.compare_exchange_strong(owner, -1);
        p.Stop();
        return true;
    });
}

bool CPlayPortTable::InputFrame(int port, const H264_PARSER_FRAME* frame)
{
    // The epoch is read before the lock is asked for, so a wake that comes while this call waits
    // its turn still ends its sleep.
    return InputFrame(port, frame, InputEpoch(port));
}

bool CPlayPortTable::InputFrame(int port, const H264_PARSER_FRAME* frame, uint32_t wakeEpoch)
{
    return Guarded(port, [&](CPlay& p) { return p.InputFrame(frame, wakeEpoch); });
}

bool CPlayPortTable::InputData(int port, const uint8_t* data, uint32_t length)
{
    const uint32_t epoch = InputEpoch(port);
    return Guarded(port, [&](CPlay& p) { return p.InputData(data, length, epoch); });
}

uint32_t CPlayPortTable::InputEpoch(int port)
{
    return Valid(port) ? m_inputWake[port].Epoch() : 0;
}

void CPlayPortTable::WakeInput(int port)
{
    // Takes no lock, as the input call to be woken is holding it.
    if (Valid(port))
        m_inputWake[port].Wake();
}

uint32_t CPlayPortTable::InputRoom(int port)
{
    return Valid(port) ? m_inputWake[port].Room() : 0;
}

void CPlayPortTable::WaitForInputRoom(int port, uint32_t epoch, uint32_t room)
{
    // Sleeps without the port's lock, so the port can be stopped or reset meanwhile. A bad port
    // returns at once.
    if (Valid(port))
        m_inputWake[port].WaitForRoom(epoch, room);
}

bool CPlayPortTable::Reset(int port, int kind)
{
    if (!Valid(port))
        return false;
    CInputWakeHold hold(m_inputWake[port]);
    return Guarded(port, [&](CPlay& p) { return p.Reset(kind); });
}

void CPlayPortTable::AwaitPositions(const std::vector<int>& ports)
{
    m_syncClock.load()->Await(ports);
}

void CPlayPortTable::NotAwaited(int port)
{
    // Reports the port as if it had drawn at its new position, so that the clock does not wait for
    // it.
    m_syncClock.load()->Arrived(port);
}

bool CPlayPortTable::Pause(int port, bool on)
{
    return Guarded(port, [&](CPlay& p) { return p.SetPause(on); });
}

bool CPlayPortTable::InputBlocked(int port)
{
    return Guarded(port, [](CPlay& p) { return p.InputBlocked(); });
}

bool CPlayPortTable::EndInput(int port)
{
    return Guarded(port, [&](CPlay& p) {
        p.EndInput();
        return true;
    });
}

bool CPlayPortTable::PlayedOut(int port)
{
    // Starts as true because Guarded's false could mean an empty port as well as pictures still to
    // show; a port that is not there must count as finished.
    bool out = true;
    Guarded(port, [&](CPlay& p) {
        out = p.PlayedOut();
        return true;
    });
    return out;
}

bool CPlayPortTable::SetShowFrom(int port, int64_t stamp)
{
    return Guarded(port, [&](CPlay& p) {
        p.SetShowFrom(stamp);
        return true;
    });
}

bool CPlayPortTable::FrameStep(int port, bool on)
{
    return Guarded(port, [&](CPlay& p) { return p.SetFrameStep(on); });
}

bool CPlayPortTable::Slower(int port)
{
    return Guarded(port, [](CPlay& p) { return p.Slower(); });
}

bool CPlayPortTable::Faster(int port)
{
    return Guarded(port, [](CPlay& p) { return p.Faster(); });
}

int64_t CPlayPortTable::GetPlayTime(int port)
{
    int64_t time = 0;
    Guarded(port, [&](CPlay& p) {
        time = p.GetPlayTime();
        return true;
    });
    return time;
}

int64_t CPlayPortTable::GetMasterPlayTime()
{
    return GetPlayTime(m_syncClock.load()->Master());
}

bool CPlayPortTable::CapturePic(int port, const char* path, int)
{
    return Guarded(port, [&](CPlay& p) { return p.Snapshot(path); });
}

bool CPlayPortTable::StartRecord(int port, const char* path)
{
    return Guarded(port, [&](CPlay& p) { return p.StartRecord(path); });
}

bool CPlayPortTable::StopRecord(int port)
{
    return Guarded(port, [](CPlay& p) { return p.StopRecord(); });
}

bool CPlayPortTable::IsRecording(int port)
{
    return Guarded(port, [](CPlay& p) { return p.IsRecording(); });
}

bool CPlayPortTable::OpenSound(int port)
{
    if (!Valid(port))
        return false;
    // Two ports' locks are taken in port order, whichever port calls.
    while (true) {
        const int owner = m_soundPort.load();
        // Handled apart because locking the same mutex twice would hang. The owner is read again
        // under the lock, since a Stop or another port may have taken the sound away before it was
        // gained.
        if (owner == port) {
            std::lock_guard<std::mutex> guard(m_locks[port]);
            if (m_soundPort.load() != port)
                continue;
            return m_ports[port] != nullptr;
        }
        std::unique_lock<std::mutex> first, second;
        if (Valid(owner)) {
            // With port 7 asking while 3 has the sound, and 3 asking while 7 has it, both lock 3
            // and then 7, so neither holds what the other waits for.
            first = std::unique_lock<std::mutex>(m_locks[std::min(port, owner)]);
            second = std::unique_lock<std::mutex>(m_locks[std::max(port, owner)]);
        } else {
            first = std::unique_lock<std::mutex>(m_locks[port]);
        }
        if (m_soundPort.load() != owner)
            continue;  // the sound moved meanwhile: look again
        CPlay* play = m_ports[port].get();
        // Checked before the owner is touched: a request for a closed port leaves the present
        // sound playing.
        if (!play)
            return false;
        if (Valid(owner) && m_ports[owner])
            m_ports[owner]->SoundOff();
        m_soundPort = port;
        return play->SoundOn();
    }
}

bool CPlayPortTable::CloseSound(int port)
{
    if (!Valid(port))
        return true;
    std::lock_guard<std::mutex> guard(m_locks[port]);
    CPlay* play = m_ports[port].get();
    // Nothing to close counts as success. False is left for a SoundOff that failed, and the port
    // then stays the owner.
    if (!play || m_soundPort.load() != port)
        return true;
    if (!play->SoundOff())
        return false;
    m_soundPort = -1;
    return true;
}

bool CPlayPortTable::SetVolume(int port, int volume)
{
    return Guarded(port, [&](CPlay& p) {
        // A port without the sound is refused and its CPlay never sees the volume.
        return m_soundPort.load() == port && p.SetVolume(volume);
    });
}

bool CPlayPortTable::GetColor(int port, int* brightness, int* contrast, int* saturation, int* hue)
{
    if (!brightness || !contrast || !saturation || !hue)
        return false;
    return Guarded(port, [&](CPlay& p) {
        p.GetColor(brightness, contrast, saturation, hue);
        return true;
    });
}

bool CPlayPortTable::SetColor(int port, int brightness, int contrast, int saturation, int hue)
{
    // Checked before anything is passed on: 50, 50, 101, 50 changes none of the four.
    for (int v : {brightness, contrast, saturation, hue}) {
        if (v < 0 || v > 100)
            return false;
    }
    return Guarded(port, [&](CPlay& p) {
        p.SetColor(brightness, contrast, saturation, hue);
        return true;
    });
}

bool CPlayPortTable::SetDrawCallback(int port, VideoDrawCallback callback, void* user)
{
    if (!Valid(port))
        return false;
    // Kept for the next Open; an open port is not told. SetInfoCallback is the opposite: it needs
    // an open port and is not remembered here.
    m_drawCallback[port] = callback;
    m_drawUser[port] = user;
    return true;
}

bool CPlayPortTable::SetInfoCallback(int port, PlayInfoCallback callback, void* user)
{
    return Guarded(port, [&](CPlay& p) { return p.SetInfoCallback(callback, user); });
}

void CPlayPortTable::SetSyncFlag(int port, bool on)
{
    if (!Valid(port))
        return;
    std::lock_guard<std::mutex> guard(m_locks[port]);
    // Read by the next Open. SetPlayMode changes the open port and leaves this flag alone, so a
    // reopened port starts from the flag again.
    m_syncPlay[port] = on;
}

void CPlayPortTable::SetRenderType(int type)
{
    m_renderType = type;
}

void CPlayPortTable::SetHwDecode(int port, bool on)
{
    if (!Valid(port))
        return;
    std::lock_guard<std::mutex> guard(m_locks[port]);
    m_hwDecode[port] = on;
}

bool CPlayPortTable::SetPortValues(int port, int a, int b)
{
    if (!Valid(port) || b > 1000)
        return false;
    std::lock_guard<std::mutex> guard(m_locks[port]);
    m_fontHeight[port] = a;
    m_fontWeight[port] = b;
    return true;
}

bool CPlayPortTable::SetPlayMode(int port, bool synchronised)
{
    return Guarded(port, [&](CPlay& p) {
        p.SetPlayMode(synchronised);
        return true;
    });
}

int CPlayPortTable::GetMasterPort()
{
    const int master = m_syncClock.load()->Master();
    // The cast covers both ends of the range in one test: -1 becomes 4294967295, which is not
    // below 100, and gives -1.
    return static_cast<unsigned>(master) < kPorts ? master : -1;
}

bool CPlayPortTable::PortInfo(int port, MediaInfo* out)
{
    if (!out)
        return false;
    return Guarded(port, [&](CPlay& p) {
        *out = p.Info();
        return true;
    });
}

bool CPlayPortTable::ConvertToAvi(const char* source, const char* target, int,
                                  DiskExtractProgress progress, void* user)
{
    if (!source || !target)
        return false;
    std::lock_guard<std::mutex> guard(m_converterLock);
    if (m_converter) {
        // The wait is made under m_converterLock, so other callers of ConvertToAvi and
        // SetAviJobFactory wait for the running conversion too. The job is made once and used
        // again, so a factory set later has no effect. After a failed Init the job is kept, so its
        // Join must also return when no thread was started.
        m_converter->Join();  // the previous run ends first
    } else {
        if (!m_aviFactory)
            return false;
        m_converter.reset(m_aviFactory());
        if (!m_converter)
            return false;
    }
    if (!m_converter->Init(source, target, progress, user))
        return false;
    return m_converter->Start();
}

CPlayPortTable& PlayPortTable()
{
    // Built on the first call, which the language makes safe between threads, and destroyed at
    // program exit, where the destructor stops the ports.
    static CPlayPortTable table;
    return table;
}
