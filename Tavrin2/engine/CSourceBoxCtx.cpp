/*
 * Walks recorded blocks on a thread of its own and turns their chunks into queued frames, exported
 * files or a raw copy. A caller opens an input, sets the mode and a start, range or record list,
 * then calls Open, which starts Loop. Loop reads chunk k of block bi into m_chunk, serves a
 * pending seek, and either copies the chunk or passes it to HandOver, whose splitter feeds
 * PutVideo, PutAudio or Export. The current chunk record and the read failure are shared with
 * other threads under m_chunkLock and m_failLock. Stop forgets the start and the explicit records,
 * so they must be chosen again before the next Open.
 */
#include "CSourceBoxCtx.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "CDvxCtrl.h"
#include "CardDisk.h"
#include "CardTime.h"

namespace {

int64_t StartOf(const CardBlock& b)
{
    return CardTimeAsUtc(b.rec.startTime);
}

int64_t EndOf(const CardBlock& b)
{
    return CardTimeAsUtc(b.rec.endTime);
}

// Identity is the sequence number plus the data position, not the address, so a caller's copy of a
// block still matches the entry in the list.
bool SameBlock(const CardBlock& a, const CardBlock& b)
{
    return a.rec.sequence == b.rec.sequence && a.dataPos == b.dataPos;
}

// Flags word of a video frame: fps, following, video, not a parameter set.
uint32_t VideoFlags(int type, uint8_t fps, const uint8_t* data, size_t len)
{
    // Example: a following frame at 25 fps with header byte 0x41 gives 25 << 2 = 0x64, plus
    // 0x4000, 0x2000 and 0x8000, so 0xE064. The mask keeps fps within its five bits; 32 would
    // become 0.
    uint32_t flags = (uint32_t(fps) & 31) << 2 | 1u << 14;
    if (type == CUnitSplitter::kFollowing)
        flags |= 1u << 13;
    // Byte 4 follows a four-byte start code. In H.264, 0x67 and 0x68 are the sequence and picture
    // parameter sets. Data of four bytes or fewer counts as header 0 and so gets bit 15.
    const uint8_t header = len > 4 ? data[4] : 0;
    if (header != 0x67 && header != 0x68)
        flags |= 1u << 15;
    return flags;
}

}  // namespace

CSourceBoxCtx::CSourceBoxCtx(CDvxCtrl* ctrl) : CSourceCtx(ctrl), m_chunk(kCardChunkSize) {}

CSourceBoxCtx::~CSourceBoxCtx()
{
    // Loop reads through m_in and fills this object's members, so the thread is stopped before the
    // input is closed and the members go.
    CSourceBoxCtx::Stop(0);
    m_in.Close();
}

// Closing first also clears the index and m_loaded, so the next LoadRecordList reads the new input
// and not the old list.
bool CSourceBoxCtx::OpenInput(int drive, const std::string& path)
{
    Close();
    m_isCard = drive >= 0;
    return m_isCard ? m_in.OpenDrive(drive) : m_in.OpenFile(path, false);
}

void CSourceBoxCtx::Close()
{
    // The thread is stopped first because Loop holds a reference to the list and reads from m_in,
    // both of which are emptied below.
    Stop(10000);
    m_in.Close();
    m_index.Clear();
    m_loaded = false;
    m_explicit.clear();
    std::lock_guard<std::mutex> lock(m_chunkLock);
    m_hasCurrent = false;
}

// Loads once and then answers from m_loaded. An index without blocks counts as a failure, so after
// success callers may use front() and back() of the list unchecked; a failed load is tried again
// on the next call.
bool CSourceBoxCtx::LoadRecordList()
{
    if (m_loaded)
        return true;
    if (!m_in.IsOpen())
        return false;
    const bool ok = m_isCard ? m_index.LoadCard(m_in.Drive()) : m_index.LoadBackup(m_in.Drive());
    m_loaded = ok && !m_index.Blocks().empty();
    return m_loaded;
}

// Explicit records replace the index as soon as there is one. FirstRecord and FindRecord return
// pointers into this list, so they hold only until AddRecords, Stop or Close changes it.
const std::vector<CardBlock>& CSourceBoxCtx::List() const
{
    return m_explicit.empty() ? m_index.Blocks() : m_explicit;
}

const CardBlock* CSourceBoxCtx::FirstRecord() const
{
    const auto& list = List();
    return list.empty() ? nullptr : &list.front();
}

// Returns the record after the given one, not the record itself. Null comes back for a null
// argument, an empty list, the last record and a record that is not in the list.
const CardBlock* CSourceBoxCtx::FindRecord(const CardBlock* record) const
{
    if (record == nullptr)
        return nullptr;
    const auto& list = List();
    if (list.empty())
        return nullptr;
    // Callers walk the list with its own elements: find those by position.
    const auto at = reinterpret_cast<uintptr_t>(record);
    // Addresses are compared as integers because ordering pointers to unrelated objects is not
    // defined. An element two sizes past the start gives i = 2 and returns entry 3; the remainder
    // test rejects addresses inside an element.
    const auto first = reinterpret_cast<uintptr_t>(list.data());
    const auto end = reinterpret_cast<uintptr_t>(list.data() + list.size());
    if (at >= first && at < end && (at - first) % sizeof(CardBlock) == 0) {
        const size_t i = (at - first) / sizeof(CardBlock);
        return i + 1 < list.size() ? &list[i + 1] : nullptr;
    }
    // The record is a copy held by the caller, so it is looked up by identity. The last entry is
    // left out of the loop since nothing follows it.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (SameBlock(list[i], *record))
            return &list[i + 1];
    return nullptr;
}

// The record is copied, so the caller's need not outlive the call. Null makes StartIndex begin at
// the first block.
void CSourceBoxCtx::SelectPlay(const CardBlock* record, int event)
{
    m_hasStart = record != nullptr;
    if (record != nullptr)
        m_start = *record;
    m_event = event;
}

// Refused while a thread is joinable, since Loop reads these fields without a lock.
bool CSourceBoxCtx::SelectRange(const CardBlock* record, int event, int64_t start, int64_t end)
{
    if (Joinable() || !LoadRecordList())
        return false;
    const auto& list = List();
    // The whole range must lie inside the list: with records from 1000 to 2000, the range 900 to
    // 1500 is refused, not trimmed. An equal start and end are accepted.
    if (start > end || start < StartOf(list.front()) || end > EndOf(list.back()))
        return false;
    SelectPlay(record, event);
    m_spanStart = start;
    m_spanEnd = end;
    return true;
}

bool CSourceBoxCtx::AddRecords(const CardBlock* const* records, size_t count)
{
    if (records == nullptr || count == 0 || records[0] == nullptr || records[0]->rec.magic != kBlockMagic)
        return false;
    // a backup's index holds kSdMaxBlocks blocks: refuse more, add nothing
    if (count > kMaxRecords || m_explicit.size() + count > kMaxRecords)
        return false;
    // Null or invalid entries after the first are skipped, and a block already in the list is not
    // added twice. The limit above counts the records offered, duplicates included.
    for (size_t i = 0; i < count; ++i) {
        const CardBlock* r = records[i];
        if (r == nullptr || r->rec.magic != kBlockMagic)
            continue;
        if (std::none_of(m_explicit.begin(), m_explicit.end(), [&](const CardBlock& b) { return SameBlock(b, *r); }))
            m_explicit.push_back(*r);
    }
    return !m_explicit.empty();
}

void CSourceBoxCtx::SetMode(Mode mode, const std::string& output)
{
    m_mode = mode;
    m_outPath = output;
}

// Fixes the span, opens the output and resets the state of the last run before Start, because Loop
// uses all of it from its first pass.
bool CSourceBoxCtx::Open()
{
    if (Joinable())
        return false;
    if (!LoadRecordList())
        return false;
    // Records may be added in any order, but the walk, the span and the seek need them by time.
    // The stable sort keeps records with the same start second in the order they were added.
    std::stable_sort(m_explicit.begin(), m_explicit.end(),
                     [](const CardBlock& a, const CardBlock& b) { return StartOf(a) < StartOf(b); });
    const auto& list = List();
    // A range export keeps the span set by SelectRange. The other modes take the whole list; the
    // start serves only to check the end and is then opened to INT64_MIN, so no chunk is passed
    // over as too early.
    if (m_mode != kRangeExport) {
        m_spanStart = StartOf(list.front());
        m_spanEnd = EndOf(list.back());
        // an open block's end may be unknown: the span then runs on
        for (const CardBlock& b : list)
            m_spanEnd = std::max(m_spanEnd, EndOf(b));
        // An end before the first start means no block has a usable end. INT64_MAX then keeps Loop
        // from passing over chunks as too late.
        if (m_spanEnd < m_spanStart)
            m_spanEnd = INT64_MAX;
        m_spanStart = INT64_MIN;
    }
    if (m_mode == kRecordExport && !m_out.Open(m_outPath))
        return false;
    // Direction 0 matches neither way of play, so the first HandOver of each channel resets its
    // splitter; last speed 1 avoids the wait made on a return to normal speed.
    for (Demux& d : m_demux) {
        d.split.Reset();
        d.direction = 0;
        d.lastSpeed = 1;
        d.hidden = false;
    }
    m_exportFailed = false;
    m_exportError.clear();
    {
        std::lock_guard<std::mutex> lock(m_chunkLock);
        m_unshown.clear();
    }
    m_seekValue = 0;
    m_seekDir = 0;
    if (!Start()) {
        m_out.Close();
        return false;
    }
    return true;
}

void CSourceBoxCtx::Stop(int ms)
{
    // The thread goes first because Loop writes to m_out and adds to m_unshown.
    CSourceCtx::Stop(ms);
    m_out.Close();  // a cancelled record export leaves no index
    {
        std::lock_guard<std::mutex> lock(m_chunkLock);
        m_unshown.clear();
    }
    m_hasStart = false;
    m_explicit.clear();
}

// Without a current chunk the output is zeroed and false returned, so a caller never sees stale
// data. In play the current chunk is the one last shown, not the one last read.
bool CSourceBoxCtx::GetCurrentChunkRecord(CardChunkRecord* out)
{
    std::lock_guard<std::mutex> lock(m_chunkLock);
    if (!m_hasCurrent) {
        std::memset(out, 0, sizeof *out);
        return false;
    }
    *out = m_current;
    return true;
}

// Events are numbered from 1, and 0 means none. With a start counter of 1000, an event counter of
// 1037 gives chunk 37, or 30 if the block's last chunk is 30.
uint32_t CSourceBoxCtx::EventStartChunk(const CardBlockRecord& r, int event)
{
    if (event <= 0 || event > BlockEventCount(r) || r.events[event - 1].code == 0)
        return 0;
    const uint32_t counter = r.events[event - 1].counter;
    // A counter from before the block would wrap in the unsigned subtraction below and land on the
    // last chunk instead of the first.
    if (counter < r.startCounter)
        return 0;
    return std::min(counter - r.startCounter, BlockLastChunk(r));
}

// A selected block that is not in the list, or no selection, starts the walk at the first block.
size_t CSourceBoxCtx::StartIndex() const
{
    const auto& list = List();
    if (m_hasStart)
        for (size_t i = 0; i < list.size(); ++i)
            if (SameBlock(list[i], m_start))
                return i;
    return 0;
}

// False means only that the input could not be read. A chunk with a bad header or a foreign
// counter returns true with continues false, so that Loop can step over it.
bool CSourceBoxCtx::ReadChunk(const CardBlock& b, uint32_t k, bool* continues)
{
    *continues = false;
    // The cast makes the offset 64 bits wide before the multiplication. With 16 KiB chunks, k = 3
    // reads at dataPos + 49152.
    if (!m_in.Seek(b.dataPos + uint64_t(k) * kCardChunkSize) || !m_in.Read(m_chunk.data(), kCardChunkSize))
        return false;
    const uint8_t* rec = m_chunk.data() + kCardChunkRecordOffset;
    if (!IsFrameHeader(rec, m_index.FormatId()))
        return true;
    CardChunkRecord c;
    // The record is copied out before its bytes are swapped: m_chunk keeps the stored form, which
    // a record export writes unchanged.
    std::memcpy(&c, rec, sizeof c);
    SwapChunkRecord(&c);
    *continues = c.counter == b.rec.startCounter + k;
    return true;
}

// True means (bi, k) moved and Loop must read again; false means the chunk just read is the
// landing point and is handled as usual. A block is chosen once for each new seek value, then the
// search steps one chunk at a time inside it.
bool CSourceBoxCtx::ServeSeek(int seek, bool backward, size_t* bi, uint32_t* k, int64_t chunkTime)
{
    const auto& list = List();
    if (seek != m_seekValue) {
        m_seekValue = seek;
        m_seekDir = 0;
        // the nearest block: the one holding the time, else the next after
        // it, else the last
        size_t target = list.size() - 1;
        // With blocks ending at 100, 200 and 300, a seek to 150 takes the second. A seek to 350
        // takes the last one at its last chunk, while a time in a gap takes the next block at
        // chunk 0.
        for (size_t i = 0; i < list.size(); ++i)
            if (EndOf(list[i]) >= seek) {
                target = i;
                break;
            }
        if (target != *bi) {
            *bi = target;
            *k = seek > EndOf(list[target]) ? BlockLastChunk(list[target].rec) : 0;
            ResetAll();
            return true;
        }
        ResetAll();
    }
    // the way play goes on from the landing chunk
    const int play = backward ? -1 : 1;
    // A chunk already in the second sought is first left against the way of play, to find the edge
    // of that second. Forward play seeking 50 from a chunk at 53 steps back to one at 49, turns
    // round, and lands on the first chunk at 50.
    if (m_seekDir == 0)
        m_seekDir = chunkTime < seek ? 1 : chunkTime > seek ? -1 : -play;
    const uint32_t last = BlockLastChunk(list[*bi].rec);
    bool reached = false;
    if (m_seekDir == play) {
        // the first chunk of the second in the way play goes
        reached = play > 0 ? chunkTime >= seek : chunkTime <= seek;
    } else if (play > 0 ? chunkTime < seek : chunkTime > seek) {
        // against the way of play, past the second: one chunk back (a
        // chunk the walk came from)
        m_seekDir = play;
        *k = play > 0 ? *k + 1 : *k - 1;
        return true;
    }
    // The search does not leave the block: its first or last chunk counts as reached even if the
    // time was not met.
    reached = reached || (m_seekDir > 0 ? *k >= last : *k == 0);
    if (reached) {
        ClearSeek(seek);
        return false;
    }
    *k = m_seekDir > 0 ? *k + 1 : *k - 1;
    return true;
}

void CSourceBoxCtx::ClearSeek(int seek)
{
    // The seek is cleared only if it still holds the value just served, so one requested in the
    // meantime survives.
    m_ctrl->m_seek.compare_exchange_strong(seek, 0);
    m_seekValue = 0;
    m_seekDir = 0;
}

void CSourceBoxCtx::ResetAll()
{
    if (m_mode == kPlay) {
        // their pictures are dropped with the queues
        std::lock_guard<std::mutex> lock(m_chunkLock);
        m_unshown.clear();
    }
    for (int ch = 0; ch < 4; ++ch)
        ResetDemux(ch, true);
}

// Drops the frame being gathered and, in play, what the channel has queued. The exports have no
// use for the queues, so there only the splitter is reset.
void CSourceBoxCtx::ResetDemux(int channel, bool clearQueue)
{
    Demux& d = m_demux[size_t(channel)];
    d.split.Reset();
    if (clearQueue && m_mode == kPlay) {
        if (m_ctrl->m_video[size_t(channel)])
            m_ctrl->m_video[size_t(channel)]->Clear();
        if (m_ctrl->m_audio[size_t(channel)])
            m_ctrl->m_audio[size_t(channel)]->Clear();
    }
}

// The wait for room also paces the walk: the reader gets only as far ahead of the pictures as the
// queue allows. Frames that are too large, or for a channel switched off, are dropped.
void CSourceBoxCtx::PutVideo(int channel, int type, const uint8_t* data, size_t len, bool backward, uint32_t time,
                             uint32_t flags)
{
    CVBuffer2* q = m_ctrl->m_video[size_t(channel)].get();
    if (q == nullptr || len > CDvxCtrl::kVideoFrameBytes || !m_ctrl->m_videoOn[size_t(channel)])
        return;
    // wait for room, so that Put never blocks a stop
    while (Running() && (q->QueuedFrames() + 2 >= size_t(CVBuffer2::kSlotLimit) ||
                         q->QueuedBytes() + len > CDvxCtrl::kVideoQueueBytes / 2))
        Wait(10);
    // The wait also ends when the thread is told to stop; the frame is then given up.
    if (!Running())
        return;
    if (type == CVBuffer2::kKeyFrame)
        q->OpenGate();
    FrameDesc f;
    f.data = const_cast<uint8_t*>(data);
    f.len = uint32_t(len);
    f.type = type;
    f.time = time;
    f.flags = flags;
    f.backward = backward;
    // The number under which PublishChunk keeps the chunk's record in m_unshown; it ties the
    // picture to its vehicle data.
    f.chunk = m_chunkNumber;
    q->Put(f);
}

void CSourceBoxCtx::PutAudio(int channel, const uint8_t* data, size_t len, uint32_t time)
{
    CABuffer2* q = m_ctrl->m_audio[size_t(channel)].get();
    if (q == nullptr || len > CDvxCtrl::kAudioFrameBytes)
        return;
    while (Running() && (q->QueuedFrames() + 2 >= size_t(CABuffer2::kSlotLimit) ||
                         q->QueuedBytes() + len > CDvxCtrl::kAudioQueueBytes / 2))
        Wait(10);
    if (!Running())
        return;
    FrameDesc f;
    f.data = const_cast<uint8_t*>(data);
    f.len = uint32_t(len);
    f.type = CUnitSplitter::kAudio;
    f.time = time;
    f.code = '@';
    q->Put(f);
}

// Wraps a frame in the header the exporter expects. The stream header goes along each time because
// any call may find the exporter without an open file.
void CSourceBoxCtx::Export(int channel, int type, const uint8_t* data, size_t len, const CardChunkRecord& c)
{
    CRecordCtx* out = m_ctrl->m_export[size_t(channel)].get();
    if (out == nullptr || m_exportFailed)
        return;
    const bool audio = type == CUnitSplitter::kAudio;
    if (audio && !m_ctrl->m_exportAudio[size_t(channel)])
        return;
    if (type == CUnitSplitter::kTimeStamp)
        return;
    const uint32_t time = uint32_t(CardTimeAsUtc(c.time));
    StreamHeader stream;
    stream.lenFlags = 2u << 2;
    const int size = PictureSizeIndex(c.pictureMode);
    // Picture-size index 5 gives 0x500 | 0x60000 = 0x60500. An unknown picture mode has a negative
    // index and is written as 0.
    stream.flags = uint32_t(size < 0 ? 0 : size) << 8 | 3u << 17;
    stream.time = time;
    uint8_t streamBytes[StreamHeader::kSize];
    stream.Write(streamBytes);

    StreamHeader h;
    // The length sits above the low eight bits, so 1000 bytes become 0x3E800; it has to stay below
    // 16 MiB to fit.
    h.lenFlags = uint32_t(len) << 8;
    h.flags = audio || type == CUnitSplitter::kObd ? 0 : VideoFlags(type, c.fps, data, len);
    h.time = time;
    m_frame.resize(StreamHeader::kSize + len);
    h.Write(m_frame.data());
    std::memcpy(m_frame.data() + StreamHeader::kSize, data, len);
    const int exportType = audio ? kExportAudio : type;
    // The first failure on one channel ends the export for all four: later frames return early,
    // and Loop stops after this chunk.
    if (!out->Write(exportType, streamBytes, sizeof streamBytes, m_frame.data(), m_frame.size())) {
        m_exportFailed = true;
        m_exportError = "channel " + std::to_string(channel + 1) + ": the export file could not be written";
    }
}

// Splits the chunk in m_chunk into frames and sends them on. It runs after PublishChunk, whose
// chunk number PutVideo stamps on the frames.
void CSourceBoxCtx::HandOver(int channel, int speed, const CardChunkRecord& c)
{
    Demux& d = m_demux[size_t(channel)];
    m_ctrl->m_bytes[size_t(channel)].fetch_add(kCardChunkSize);
    const int dir = speed < 0 ? -1 : 1;
    // A frame gathered in one direction cannot be completed by chunks read in the other, so a turn
    // drops it together with the queue.
    if (d.direction != dir) {
        ResetDemux(channel, true);
        d.direction = dir;
    }
    if (m_mode == kPlay) {
        if (speed != 1 && m_ctrl->m_audio[size_t(channel)])
            m_ctrl->m_audio[size_t(channel)]->Clear();
        if (speed == 1 && d.lastSpeed != 1 && m_ctrl->m_video[size_t(channel)]) {
            // After fast or backward play the queue is first played down to about a second: at 25
            // fps, 60 queued pictures wait until 25 are left. d.fps is still that of the channel's
            // previous chunk.
            while (Running() && m_ctrl->m_video[size_t(channel)]->QueuedFrames() > d.fps)
                Wait(10);
            // back at speed 1: channel 0's position is the clock again
            if (m_ctrl->m_decoder[0] && m_ctrl->m_decoder[0]->Position() != 0)
                m_ctrl->m_playClock.store(int(m_ctrl->m_decoder[0]->Position()));
        }
        if (d.hidden) {
            d.hidden = false;
            if (IDvxVideoOut* w = m_ctrl->m_window[size_t(channel)])
                w->SetHidden(false);
        }
    }
    d.lastSpeed = speed;
    d.fps = c.fps;
    d.time = uint32_t(CardTimeAsUtc(c.time));
    const uint32_t time = d.time;
    const uint8_t fps = c.fps;
    auto sink = [&](int type, const uint8_t* data, size_t len, bool backward) {
        if (m_mode == kRangeExport) {
            Export(channel, type, data, len, c);
            return;
        }
        // Sound is queued only at normal forward speed; at other speeds the queue was emptied
        // above.
        if (type == CUnitSplitter::kAudio) {
            if (speed == 1 && m_ctrl->m_audioOn[size_t(channel)])
                PutAudio(channel, data, len, time);
            return;
        }
        const uint32_t flags = type == CUnitSplitter::kKey || type == CUnitSplitter::kFollowing
                                   ? VideoFlags(type, fps, data, len)
                                   : 0;
        // backward: a group takes the time of the chunk of its key frame
        PutVideo(channel, type, data, len, backward, backward ? d.split.GroupTag() : time, flags);
    };
    // A frame may run on into the next chunk, so its start stays in the splitter between calls.
    // Backward, the chunk's time goes in as the tag that GroupTag gives back for the group.
    if (dir > 0)
        d.split.Forward(m_chunk.data(), CUnitSplitter::kStreamBytes, sink);
    else
        d.split.Backward(m_chunk.data(), CUnitSplitter::kStreamBytes, sink, time);
}

// The last frame has no following chunk to complete it, so it is pushed out here with the time of
// the channel's last chunk.
void CSourceBoxCtx::FlushDemux(int channel)
{
    Demux& d = m_demux[size_t(channel)];
    const uint32_t time = d.time;
    d.split.Flush([&](int type, const uint8_t* data, size_t len, bool backward) {
        if (m_mode == kPlay && type != CUnitSplitter::kAudio)
            PutVideo(channel, type, data, len, backward, backward ? d.split.GroupTag() : time,
                     VideoFlags(type, d.fps, data, len));
    });
}

void CSourceBoxCtx::NextRun()
{
    for (int ch = 0; ch < 4; ++ch) {
        FlushDemux(ch);
        // The reset follows the flush, or the gathered frame would be lost. Unlike ResetDemux, it
        // leaves the queues to play out.
        m_demux[size_t(ch)].split.Reset();
    }
}

// The flush puts each channel's last picture ahead of its end mark.
void CSourceBoxCtx::EndMarks()
{
    for (int ch = 0; ch < 4; ++ch) {
        FlushDemux(ch);
        CVBuffer2* q = m_ctrl->m_video[size_t(ch)].get();
        if (q == nullptr || !Running())
            continue;
        FrameDesc f;
        f.type = CVBuffer2::kEndMark;
        f.backward = m_ctrl->m_speed.load() < 0;
        q->Put(f);
    }
}

bool CSourceBoxCtx::WaitForSeekOrStop()
{
    while (Running()) {
        if (m_ctrl->m_seek.load() != 0)
            return true;
        Wait(10);
    }
    return false;
}

void CSourceBoxCtx::ShowChunks(uint32_t upTo)
{
    // m_showLock is held for the whole loop so that two callers cannot mix up the order of their
    // posts. m_chunkLock covers only the taking of a record, so Post runs without it.
    std::lock_guard<std::mutex> order(m_showLock);
    for (;;) {
        DvxMessage m;
        {
            std::lock_guard<std::mutex> lock(m_chunkLock);
            // With chunks 4 to 7 waiting, upTo = 6 posts 4, 5 and 6 in turn and leaves 7.
            if (m_unshown.empty() || m_unshown.front().first > upTo)
                return;
            m_current = m_unshown.front().second;
            m_hasCurrent = true;
            m_unshown.pop_front();
            m.chunk = m_current;
        }
        m.id = kDvxChunk;
        m_ctrl->Post(std::move(m));
    }
}

void CSourceBoxCtx::PublishChunk(const CardChunkRecord& c)
{
    ++m_chunkNumber;
    const auto& on = m_ctrl->m_videoOn;
    // With every video channel off, no picture would ever release the chunk, so it becomes current
    // and is posted at once, as in the exports.
    if (m_mode == kPlay && std::any_of(on.begin(), on.end(), [](bool v) { return v; })) {
        std::lock_guard<std::mutex> lock(m_chunkLock);
        m_unshown.emplace_back(m_chunkNumber, c);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_chunkLock);
        m_current = c;
        m_hasCurrent = true;
    }
    DvxMessage m;
    m.id = kDvxChunk;
    m.chunk = c;
    m_ctrl->Post(std::move(m));
}

// Closes the outputs and posts the one end message of an export. Play does not come here; it ends
// with marks in the queues.
void CSourceBoxCtx::Finish(bool ok, const std::string& error)
{
    std::string text = error;
    if (m_mode == kRecordExport) {
        const CardDiskInfoRecord* info = m_isCard && m_index.HasDiskInfo() ? &m_index.DiskInfo() : nullptr;
        // the card's settings go with it: a backup keeps the card's clock
        CardSettingsRecord settings{};
        const bool hasSettings = m_isCard && ReadSettingsRecord(m_in.Drive(), &settings);
        // The backup is finished even after an error, but a failure here replaces the text only if
        // all was well before, so the first cause is the one reported.
        if (!m_out.Finish(info, hasSettings ? &settings : nullptr) && ok) {
            ok = false;
            text = m_out.ErrorText();
        }
    } else {
        bool written = false;
        for (auto& e : m_ctrl->m_export)
            if (e) {
                // Stopping comes before asking for the files, since it closes the one still open.
                e->Stop();
                written = written || !e->Files().empty();
            }
        // a range without a key picture writes nothing: not a success
        if (ok && !written) {
            ok = false;
            text = "the range holds no picture to export";
        }
    }
    DvxMessage m;
    m.id = kDvxEnd;
    m.lParam = -1;
    m.status = ok ? 0 : 1;
    m.text = ok ? std::string() : (text.empty() ? std::string("export failed") : text);
    m_ctrl->Post(std::move(m));
}

CSourceBoxCtx::ReadFailure CSourceBoxCtx::LastReadFailure() const
{
    std::lock_guard<std::mutex> lock(m_failLock);
    return m_failure;
}

// Thread body: each pass reads one chunk, handles it and moves (bi, k) on by one in the direction
// of play. A continue skips that move, because (bi, k) has already been set.
void CSourceBoxCtx::Loop()
{
    pthread_setname_np(pthread_self(), "t2source");
    const auto setFailure = [this](ReadFailure f) {
        std::lock_guard<std::mutex> lock(m_failLock);
        m_failure = std::move(f);
    };
    setFailure({});
    const auto& list = List();
    // An export's owner waits for an end message even when there is nothing to do.
    if (list.empty()) {
        if (m_mode != kPlay)
            Finish(false, "no records");
        return;
    }
    size_t bi = StartIndex();
    // A record export copies whole blocks, so it ignores the event and starts at chunk 0.
    uint32_t k = m_mode == kRecordExport ? 0 : EventStartChunk(list[bi].rec, m_event);
    // Set while the next chunk is not a continuation of the last: the demultiplexers and the play
    // clock then start afresh and prevCounter is not compared.
    bool jump = true;
    uint32_t prevCounter = 0;
    bool ok = true;
    std::string error;
    uint32_t outNumber = 0;
    bool blockOpen = false;  // record export: the block being copied
    bool done = false;
    int64_t lastRead = -1;  // time of the last chunk read
    // Play only: end marks, then the walk waits for a seek and starts over.
    // False when the reader is stopped instead.
    const auto endWalk = [&] {
        EndMarks();
        if (!WaitForSeekOrStop())
            return false;
        setFailure({});
        lastRead = -1;
        // After the last block bi equals the list size, so it must be valid again before the next
        // pass uses it; the pending seek then moves the walk to its place.
        bi = 0;
        k = 0;
        jump = true;
        return true;
    };

    while (Running() && !done) {
        const CardBlock& b = list[bi];
        const uint32_t last = BlockLastChunk(b.rec);
        if (m_mode == kRecordExport && !blockOpen) {
            if (!m_out.AddBlock(b.rec, &outNumber)) {
                ok = false;
                error = m_out.ErrorText();
                break;
            }
            blockOpen = true;
        }
        // a turn's seek is served in the direction it turns to
        int speed = 1, seek = 0;
        if (m_mode == kPlay) {
            // a turning round not fixed yet: its seek waits
            while (!m_ctrl->PlayState(&speed, &seek) && Running())
                Wait(10);
            if (!Running())
                break;
        }
        bool continues = false;
        if (!ReadChunk(b, k, &continues)) {
            if (m_mode != kPlay) {
                ok = false;
                error = "cannot read the source: " + m_in.ErrorText();
                if (blockOpen)
                    m_out.DropLast();  // copied in part: no index entry
                break;
            }
            // play: the walk ends as at the end of the list, and the end
            // marks tell why; a seek that led here is served, so that only
            // a new one restarts it
            setFailure({true, m_in.ErrorText(), lastRead, CardTimeAsUtc(b.rec.startTime)});
            if (const int pending = m_ctrl->m_seek.load(); pending != 0)
                ClearSeek(pending);
            if (!endWalk())
                break;
            continue;
        }
        ++m_chunksRead;
        if (continues) {
            CardChunkRecord c;
            std::memcpy(&c, m_chunk.data() + kCardChunkRecordOffset, sizeof c);
            SwapChunkRecord(&c);
            const int64_t t = CardTimeAsUtc(c.time);
            lastRead = t;
            if (seek != 0) {
                // While the seek is pending, chunks are read for their time only and neither
                // published nor handed over.
                if (ServeSeek(seek, speed < 0, &bi, &k, t))
                    continue;
                jump = true;
            }
            if (m_mode == kRecordExport) {
                if (!m_out.WriteChunk(outNumber, k, m_chunk.data())) {
                    ok = false;
                    error = m_out.ErrorText();
                    m_out.DropLast();
                    break;
                }
                // The backup's progress follows the chunks copied.
                PublishChunk(c);
            } else if (t > m_spanEnd) {
                // Chunks are taken to be in time order, so the first one past the end finishes a
                // range export. Play only steps over it.
                if (m_mode == kRangeExport)
                    done = true;
            } else if (t >= m_spanStart) {
                if (jump) {
                    ResetAll();
                    m_ctrl->m_playClock.store(int(t));
                } else if (c.counter != prevCounter + (speed < 0 ? uint32_t(-1) : 1u)) {
                    // the walk goes on in another block: what is queued
                    // still plays out first
                    NextRun();
                }
                // Comes before HandOver, because the frames carry the chunk number raised here.
                PublishChunk(c);
                jump = false;
                prevCounter = c.counter;
                const int ch = ChunkChannel(c);
                // A chunk marked as having no picture clears the channel and hides its window
                // once; the next chunk with a picture shows it again through HandOver. A chunk of
                // no channel is published but not handed over.
                if (ch >= 0 && c.noPicture != 0) {
                    ResetDemux(ch, true);
                    if (m_mode == kPlay && !m_demux[size_t(ch)].hidden) {
                        m_demux[size_t(ch)].hidden = true;
                        if (IDvxVideoOut* w = m_ctrl->m_window[size_t(ch)])
                            w->SetHidden(true);
                    }
                } else if (ch >= 0) {
                    HandOver(ch, speed, c);
                    ++m_chunksHanded;
                }
                if (m_exportFailed) {
                    ok = false;
                    error = m_exportError;
                    break;
                }
            }
        } else if (seek != 0 && m_seekDir != 0) {
            // a damaged chunk while stepping towards a seek: keep the direction
            const bool edge = m_seekDir > 0 ? k >= last : k == 0;
            // At the edge the seek is given up and the same chunk is read once more; with no seek
            // pending, the walk then moves on past it.
            if (edge)
                ClearSeek(seek);
            else
                k = m_seekDir > 0 ? k + 1 : k - 1;
            continue;
        }
        if (done)
            break;

        // next chunk
        bool endOfList = false;
        // Forward from chunk 9 of a block whose last is 9 goes to chunk 0 of the next block;
        // backward from chunk 0 goes to the last chunk of the block before.
        if (speed >= 0) {
            if (k < last) {
                ++k;
            } else {
                // Makes a record export add the next block to the backup on the following pass.
                blockOpen = false;
                k = 0;
                endOfList = ++bi >= list.size();
            }
        } else if (k > 0) {
            --k;
        } else if (bi == 0) {
            endOfList = true;
        } else {
            --bi;
            k = BlockLastChunk(list[bi].rec);
        }
        // At the end of the list an export leaves the loop, while play sends its end marks and
        // goes on only if a seek arrives.
        if (endOfList && (m_mode != kPlay || !endWalk()))
            break;
    }
    // An export that was stopped from outside posts no end message, unless an error had already
    // ended it.
    if (m_mode != kPlay && Running())
        Finish(ok, error);
    else if (m_mode != kPlay && !ok)
        Finish(ok, error);
}
