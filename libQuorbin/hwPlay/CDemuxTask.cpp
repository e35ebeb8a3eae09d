/*
 * Turns a port's input into packets on the stage's own thread and keeps recent frames for
 * recording clips. Mode 0 takes raw bytes and runs them through the parser; other modes take whole
 * frames. Each frame passes through Process, which hands a packet to Output, and then through
 * Keep, which adds a copy to the history. A clip is written from that history as the screen
 * reaches its pictures, so it follows what was shown and not what was read. m_recordLock guards
 * the history and the clip file, and a changed input generation tells Main that a reset came.
 */
#include "hwPlay/CDemuxTask.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Stop joins the thread first, so no frame is being kept while StopRecord closes the clip.
CDemuxTask::~CDemuxTask()
{
    Stop();
    StopRecord();
}

// Not to be called while the stage runs: the store is set up by Start and Main reads the mode
// once, whereas InputFrame and InputData test it on each call.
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

// The flag goes up before the notify, so that Main, woken from its wait, leaves its loop. The
// history outlives the stage until the next start, so StopRecord can still write from it.
void CDemuxTask::Stop()
{
    SignalStop();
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
    StopRecord();
    const std::string p(path);
    // Makes each parent folder in turn: for /a/b/c it tries /a, then /a/b. The search starts at 1
    // to pass over a leading slash. Errors are left for fopen to show.
    for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1))
        mkdir(p.substr(0, slash).c_str(), 0755);  // an existing folder is fine
    // Asked before the lock is taken, as in StopRecord and Keep, so that m_recordLock is not held
    // across the call.
    const int64_t shown = ShownPicture();
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_recordFile = fopen(path, "wb");
    if (!m_recordFile)
        return false;
    m_recordPath = p;
    m_clipStarted = false;
    m_writeFailed = false;
    m_clipBytes = 0;
    m_written = 0;
    m_recording = true;
    // The start is the picture on screen now, not when the stage next runs.
    FollowScreen(shown);
    return true;
}

// Writes what the screen has reached by now before it closes the file. False when nothing was
// being recorded, no frame was written, or a write or the close failed; an empty clip is deleted.
bool CDemuxTask::StopRecord()
{
    const int64_t shown = ShownPicture();
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (!m_recordFile)
        return false;
    FollowScreen(shown);
    bool ok = m_clipBytes > 0 && !m_writeFailed;
    if (fclose(m_recordFile) != 0)
        ok = false;
    m_recordFile = nullptr;
    m_recording = false;
    m_written = 0;
    if (m_clipBytes == 0) {
        HwPlayWriteLog(2, "CDemuxTask::Record", "No picture shown while recording, no clip written");
        unlink(m_recordPath.c_str());
    }
    return ok;
}

// Call with m_recordLock held and the file open. After a failed write further frames are skipped,
// but the file stays open until StopRecord.
void CDemuxTask::WriteClip(const ClipFrame& frame)
{
    if (m_writeFailed || frame.bytes.empty())
        return;
    if (fwrite(frame.bytes.data(), 1, frame.bytes.size(), m_recordFile) != frame.bytes.size()) {
        HwPlayWriteLog(2, "CDemuxTask::Record", "Clip write failed, recording ends");
        m_writeFailed = true;
        m_recording = false;
        return;
    }
    m_clipBytes += frame.bytes.size();
}

// Brings the clip and the history up to the picture on screen; call with m_recordLock held. Take
// pictures 10 (key), 11, 12, 13 (key), 14: at 12 a new clip gets indexes 0 to 2 and nothing is
// dropped. At 14 it gets 3 and 4, the first three frames go, and m_written moves from 5 to 2.
void CDemuxTask::FollowScreen(int64_t shown)
{
    if (shown >= 0) {
        // The last picture the screen has reached and its key frame.
        size_t last = SIZE_MAX, key = SIZE_MAX;
        // Searches from the newest back, so the first match is the last picture shown and the
        // first key frame after that is the one it depends on. Frames with picture -1, such as
        // audio, are passed over.
        for (size_t i = m_history.size(); i-- > 0;) {
            const ClipFrame& f = m_history[i];
            if (f.picture < 0 || f.picture > shown)
                continue;
            if (last == SIZE_MAX)
                last = i;
            if (f.key) {
                key = i;
                break;
            }
        }
        // The start is fixed once per clip; beginning at a key frame lets the clip be decoded from
        // its first picture.
        if (m_recordFile && !m_clipStarted && key != SIZE_MAX) {
            m_clipStarted = true;
            m_written = key;
        }
        if (m_recordFile && m_clipStarted && last != SIZE_MAX) {
            // m_written is the index of the next frame to write. Audio and other frames between
            // the pictures go along in stream order; those past the last picture shown wait.
            for (; m_written <= last; ++m_written)
                WriteClip(m_history[m_written]);
        }
        // From the key frame of the picture on screen on, the frames stay:
        // a clip started now begins there.
        if (key != SIZE_MAX) {
            DropOldest(key);
            m_written = m_written > key ? m_written - key : 0;
        }
    }
    // A screen that does not follow (no video stage) holds no more than the
    // limit: the oldest pictures go a key frame at a time.
    while (m_historyBytes > kClipHistoryLimit && m_history.size() > 1) {
        // Starts at 1 because index 0 may be a key frame itself. With key frames at 0 and 25 the
        // first 25 frames go; with no second one the whole history goes.
        size_t n = 1;
        while (n < m_history.size() && !m_history[n].key)
            ++n;
        DropOldest(n);
        m_written = m_written > n ? m_written - n : 0;
    }
}

// The caller holds m_recordLock, passes no more than the history's size and moves m_written down
// itself, as the indexes shift by n.
void CDemuxTask::DropOldest(size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        std::vector<uint8_t>& bytes = m_history[i].bytes;
        m_historyBytes -= bytes.size();
        // Their memory serves the next frames kept.
        if (m_spareBytes + bytes.capacity() <= kSpareLimit) {
            m_spareBytes += bytes.capacity();
            m_spare.push_back(std::move(bytes));
        }
    }
    m_history.erase(m_history.begin(), m_history.begin() + static_cast<ptrdiff_t>(n));
}

void CDemuxTask::Keep(const H264_PARSER_FRAME* f, int64_t picture)
{
    const int64_t shown = ShownPicture();
    std::lock_guard<std::mutex> guard(m_recordLock);
    // A reset clears the history after the input: under this lock a frame
    // of the old input is either not kept or cleared with the rest.
    if (f->frame && f->frameLength && !Stale()) {
        ClipFrame c;
        if (!m_spare.empty()) {
            c.bytes = std::move(m_spare.back());
            m_spare.pop_back();
            // The capacity is taken off before the assign below, which may enlarge the buffer.
            m_spareBytes -= c.bytes.capacity();
        }
        c.bytes.assign(f->frame, f->frame + f->frameLength);
        c.picture = picture;
        // A frame that came before the first key frame has picture -1 and so does not count as a
        // place to start a clip.
        c.key = picture >= 0 && f->type == H264_PARSER_TYPE_VIDEO &&
                (f->subtype == H264_PARSER_SUBTYPE_KEY || f->subtype == H264_PARSER_SUBTYPE_INTRA);
        m_historyBytes += c.bytes.size();
        m_history.push_back(std::move(c));
    }
    // Runs even when the frame was not kept, so each frame that comes in also moves a running clip
    // forward.
    FollowScreen(shown);
}

// A clip that has already started goes on with the first frames of the new history, since
// m_clipStarted is left alone.
void CDemuxTask::ClearHistory()
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_history.clear();
    m_historyBytes = 0;
    m_written = 0;
}

void CDemuxTask::RoomMade()
{
    if (m_input.TakeRefused() && m_roomCallback)
        m_roomCallback();
}

// The parser is left to Main, which owns it and resets it once it reads bytes of a new generation.
void CDemuxTask::ResetInput()
{
    m_input.Clear();
    m_keySeen = false;
    // What was read ahead is never shown.
    ClearHistory();
}

// Wraps the frame in a packet and passes it to Output once a key frame has been seen. Returns the
// picture's number for Keep, or -1 for anything that is not a picture to show. A video frame may
// have an empty payload; other types may not.
int64_t CDemuxTask::Process(const H264_PARSER_FRAME* f)
{
    if (Stale())
        return -1;
    const uint32_t type = f->type;
    if (type == H264_PARSER_TYPE_INFO && f->frameLength == 0)
        return -1;
    if (type == H264_PARSER_TYPE_AUDIO &&
        (f->payloadLength == 0 || f->payloadLength > kMaxAudioPayload))
        return -1;
    if (type != H264_PARSER_TYPE_VIDEO && f->payloadLength == 0)
        return -1;
    if (type == H264_PARSER_TYPE_INFO && f->subtype == H264_PARSER_SUBTYPE_INFO_QUIET)
        return -1;
    // av_new_packet takes an int and adds padding behind the data, so the length must leave room
    // for it.
    if (f->payloadLength > INT32_MAX - 64 || (f->payloadLength && !f->payload))
        return -1;

    AVPacket* pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, static_cast<int>(f->payloadLength)) < 0) {
        av_packet_free(&pkt);
        return -1;
    }
    if (f->payloadLength)
        std::memcpy(pkt->data, f->payload, f->payloadLength);
    // The stream index carries the frame type, by which a stage picks out its packets:
    // CAudioTask::Do looks for 2.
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
    const int64_t picture = type == H264_PARSER_TYPE_VIDEO && m_keySeen ? pkt->pts : -1;
    if (m_keySeen)
        Output(pkt);
    // The packet ends here, so whatever Output passes it to needs a reference of its own to keep
    // it.
    av_packet_free(&pkt);
    return picture;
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
    // Starts from the store's present generation, so that only a reset from now on counts as new
    // input.
    m_taken = m_input.Generation();
    m_sequence[0] = m_sequence[1] = 0;
    ClearHistory();  // the picture indexes start over

    while (!IsStopping()) {
        if (byteMode) {
            if (!m_buffer || !parser) {
                HwPlayWriteLog(2, "CDemuxTask::Main", "m_pBuffer valid");
                SignalStop();
                break;
            }
            uint32_t generation = 0;
            // Set before the read and cleared after the frames are handed on, so data that has
            // left the store is marked as in hand all the way.
            m_taking = true;
            const uint32_t n = m_input.ReadBytes(m_buffer.get(), kReadBufferSize, &generation);
            if (n == 0) {
                m_taking = false;
                // A push or the stop signals it.
                m_ready.Wait();
                continue;
            }
            RoomMade();
            // Bytes pushed after a reset: what the parser holds of the old
            // input goes, and the new input starts at a key frame.
            if (generation != m_taken) {
                H264_PARSER_Reset(parser, 1, H264_PARSER_STREAM_PLAY);
                m_keySeen = false;
                m_taken = generation;
            }
            if (H264_PARSER_InputData(parser, m_buffer.get(), n) == H264_PARSER_OK) {
                // A reset while the frames of this read are handed on ends them.
                while (!IsStopping() && !Stale()) {
                    const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser);
                    if (!f)
                        break;
                    // Process runs first, as the argument, so the packet is on its way before the
                    // copy enters the history.
                    Keep(f, Process(f));
                }
            }
            m_taking = false;
        } else {
            DemuxFrame frame;
            uint32_t generation = 0;
            m_taking = true;
            if (!m_input.PopFrame(&frame, &generation)) {
                m_taking = false;
                m_ready.Wait();
                continue;
            }
            RoomMade();
            if (generation != m_taken) {
                // There is no parser state to drop in this mode; waiting for the next key frame is
                // enough.
                m_keySeen = false;
                m_taken = generation;
            }
            Keep(&frame.record, Process(&frame.record));
            m_taking = false;
        }
    }
    m_taking = false;

    m_buffer.reset();
    H264_PARSER_Destroy(parser);
    m_input.Release();
    m_keySeen = false;
}
