#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CBuffer.h"
#include "ObdRecord.h"
#include "PictureBuffer.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVBufferRef;
struct SwsContext;
class CVBuffer2;
class CFpsCtrl;
class CTextDraw;

// A finished picture for the GUI side, by value: depth 12 is planar YUV
// 4:2:0 (Y, then U, then V), 16 is RGB 5-6-5, 32 is BGRA; the planes lie
// as LayoutPicture places them (stride is the first plane's).
struct VideoPicture
{
    int channel = 0;
    int width = 0;
    int height = 0;
    int depth = 32;
    int stride = 0;
    uint32_t time = 0;  // frame time, seconds
    int64_t pts = 0;    // last time stamp of the channel
    uint32_t chunk = 0; // the reader's number of the chunk of its frame
    PictureBytes data;
};

// FFmpeg's pixel format (an AVPixelFormat value) of a picture depth, or
// AV_PIX_FMT_NONE for a depth that is none of 12, 16 and 32.
int SurfacePixelFormat(int depth);

// A channel's video: decodes H.264 frames of the channel's queue with
// FFmpeg (VA-API when asked for and present, pictures copied down),
// skips following frames at fast speeds, shows groups of pictures last
// first in backward play, and hands each picture out converted to the
// surface's depth.
class CVideoCtx
{
public:
    // Pictures kept for backward play per list; a stream without key
    // frames drops its oldest pictures beyond this.
    static constexpr size_t kMaxGroupPictures = 256;
    static constexpr int kMsgPictureSize = 1178;
    static constexpr int kMsgEndMark = 1179;

    // EDR text of the OBD record: a negative x counts from the right edge,
    // a negative y from the bottom (lines then go upwards).
    struct EdrStyle
    {
        bool on = false;
        uint32_t colour = 0x00FFFFFF;  // 0x00BBGGRR
        int x = 10;
        int y = 10;
        int speedUnit = 0;
        int temperatureUnit = 0;
        int height = 16;             // pixels
        std::string face = "sans";   // a fontconfig family, drawn black
    };

    // Information block: the play position and the channel's statistics
    // (filled in by the controller); same rule for negative x and y.
    struct OsdInfo
    {
        bool on = false;
        uint32_t colour = 0x00FFFFFF;
        int x = 10;
        int y = 60;
        int timeZone = 0;  // seconds added to the frame time shown
        int fps = 0;
        int bytesPerSecond = 0;
        int videoQueued = 0;
        int videoKB = 0;
        int audioQueued = 0;
        int audioKB = 0;
    };

    using PictureSink = std::function<void(VideoPicture&&)>;
    // Called by the decode loop after every shown frame; may wait (pause,
    // frame stepping) until stopping is true.
    using FrameHook = std::function<void(const std::atomic<bool>& stopping)>;
    using Notify = std::function<void(int message, int channel)>;
    // The pending seek time, 0 for none.
    using SeekProbe = std::function<int()>;

    CVideoCtx(int channel, PictureSink sink, Notify notify = {});
    ~CVideoCtx();
    CVideoCtx(const CVideoCtx&) = delete;
    CVideoCtx& operator=(const CVideoCtx&) = delete;

    // Decoder and scaler; the scaler only when width, height and depth are
    // given (depth 12, 16 or 32). False when FFmpeg has no H.264 decoder or
    // the depth is another.
    bool SetupDecoder(int width = 0, int height = 0, int depth = 0);
    // Hardware decoding, taken at the next decoder open (Start opens the
    // decoder again when the switch changed).
    void SetHardware(bool on) { m_hwWanted = on; }
    // Whether the decoder was last opened asking for hardware decoding.
    bool HardwareAsked() const { return m_hwAsked; }
    // Set before Start: while it gives a seek time, queued frames are
    // dropped and the play position is the seek time.
    void SetSeekProbe(SeekProbe probe) { m_seekProbe = std::move(probe); }
    // Set before Start.
    void SetFrameHook(FrameHook hook) { m_frameHook = std::move(hook); }
    // Set before Start: whether the channel waits after the picture it is
    // about to show (paused, stepping). Only such a picture is copied for
    // the snapshots served while it waits; another one, asked for later, is
    // made again from its decoded source. Without a probe every picture is
    // copied.
    using HoldProbe = std::function<bool()>;
    void SetHoldProbe(HoldProbe probe) { m_holdProbe = std::move(probe); }
    // Set before Start: the frame-rate controller that paces the loop (the
    // owner's, so that it can pull channels together); null for one of its own.
    void SetPacer(CFpsCtrl* pacer) { m_pacer = pacer; }
    bool HardwareActive() const { return m_hwDevice != nullptr; }
    void SetDepth(int depth);
    // The controller's speed: 1 normal, 2..6 fast (x2..x32), 7..10 slow,
    // 11 stepping; negative for backward play.
    void SetSpeed(int speed) { m_speed.store(speed); }
    // Play turns round (direction +1 or -1, before SetSpeed) at the
    // picture on show: the first picture of the new direction is the one
    // next to it, those up to it are not shown again.
    void TurnRound(int direction) { m_turnTo.store(direction < 0 ? -1 : 1); }
    // Play goes elsewhere: a turning round not yet served is dropped.
    void CancelTurn() { m_turnTo.store(kCancelTurn); }
    // A turning round the running loop has not fixed yet: until it has, the
    // picture on show may still move on in the old direction.
    bool TurnPending() const
    {
        const int to = m_turnTo.load();
        return m_looping.load() && to != 0 && to != kCancelTurn;
    }
    void SetEdr(const EdrStyle& style);
    void SetOsd(const OsdInfo& info);
    // The statistics of the information block only.
    void SetStats(int fps, int bytesPerSecond, int videoQueued, int videoKB, int audioQueued,
                  int audioKB);
    // Crop margins of the channel's picture (the speed label keeps clear
    // of them).
    void SetCrop(int left, int top, int right, int bottom);
    EdrStyle Edr() const;
    OsdInfo Osd() const;
    // Asks for a snapshot of the next drawn picture (while paused or
    // stepping, of the picture on show), saved as
    // SnapshotName(base, channel, jpeg); with captions, the three texts in
    // the caption colour along the bottom.
    void RequestSnapshot(bool jpeg, uint32_t colour, const std::string& base,
                         const std::array<std::string, 3>* captions = nullptr);
    bool SnapshotPending() const;
    // File of the last snapshot served, empty when it could not be saved.
    std::string LastSnapshot() const;

    // One frame of the queue (the decode loop's steps for it, without
    // pacing): on the caller's thread.
    void Process(const FrameDesc& frame);

    // The decode loop on a thread of its own, taking frames from queue.
    bool Start(CVBuffer2* queue);
    // Ends the loop and flushes the decoder, so that the channel decodes
    // again when it is started anew.
    void Stop();

    // Any thread.
    int Width() const { return m_width.load(); }
    int Height() const { return m_height.load(); }
    // Read on the channel's thread, or after Stop.
    int KeyInterval() const { return m_interval; }
    uint32_t FrameTime() const { return m_time; }
    int64_t Pts() const { return m_pts; }
    bool HasObd() const { return m_hasObd; }
    const ObdRecord& Obd() const { return m_obd; }
    uint64_t FramesShown() const { return m_shown.load(); }
    // Any thread: the play position (time of the last picture shown, or
    // the pending seek time), and the time of the last picture shown;
    // both 0 before the first picture and after Stop.
    int64_t Position() const { return m_position.load(); }
    uint32_t ShownTime() const { return m_shownTime.load(); }
    // On the channel's thread while it waits after a frame (pause,
    // stepping): serves a snapshot request with the picture on show.
    void ServeHeldSnapshot();
    uint64_t FramesDecoded() const { return m_decoded.load(); }
    size_t BackwardPictures() const { return m_group.size() + m_show.size(); }

private:
    struct Yuv
    {
        int width = 0;
        int height = 0;
        PictureBytes data;  // planar 4:2:0 as LayoutPicture places it
        uint32_t time = 0;  // of its frame
        uint32_t chunk = 0;
        int index = 0;      // its number among the pictures of its time
    };
    // Fixes a turning round asked for (loop thread).
    void FixTurn();
    // True when the picture of time and index lies at or behind the turning
    // point and is not shown; clears the point once play is past it. The
    // walk starts at the channel furthest behind, however far (a record
    // boundary between channels at fast speeds): all up to the point go.
    bool BehindTurn(uint32_t time, int index);

    void Loop();
    bool Decode(const uint8_t* data, size_t len, bool backward);
    void ReceivePictures(bool backward);
    bool CopyDown(AVFrame** frame);
    void OnPicture(const AVFrame* f, bool backward);
    void Show(const uint8_t* const planes[3], const int strides[3], int w, int h, int srcFormat);
    // Converts a picture to the surface's depth and draws the overlays;
    // false when it cannot be converted.
    bool Convert(const uint8_t* const planes[3], const int strides[3], int w, int h, int srcFormat,
                 VideoPicture* pic);
    // The picture on show converted again from its source (for a snapshot
    // of a picture not copied when shown); false without one.
    bool ConvertShownAgain(VideoPicture* pic);
    void DropShownSource();
    void StartGroup();
    void ShowRest();
    // Shows the newest picture held for backward play and frees it.
    void ShowNewestHeld();
    void Flush();
    void DrawOverlays(VideoPicture& pic);
    void ServeSnapshot(const VideoPicture& pic);
    void DrawSpeedLabel(VideoPicture& pic);
    void DrawEdrLine(VideoPicture& pic, int x, int y, const std::string& line, uint32_t colour);
    // A face with every character of run, found for the EDR face's pattern
    // and height (the EDR face itself when none has them).
    const CTextDraw& EdrCover(const std::string& run, int height);
    // A line's width as DrawEdrLine draws it in font.
    int EdrLineWidth(const CTextDraw& font, const std::string& line);
    bool TakeBuffer(int w, int h, Yuv* out);
    void ResetBackward();

    int m_channel;
    PictureSink m_sink;
    Notify m_notify;
    int m_depth = 32;
    std::atomic<int> m_width{640};  // read by the controller while playing
    std::atomic<int> m_height{480};
    bool m_hwWanted = false;
    bool m_hwAsked = false;

    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_swFrame = nullptr;
    AVPacket* m_packet = nullptr;
    AVBufferRef* m_hwDevice = nullptr;
    SwsContext* m_sws = nullptr;
    int m_swsW = 0;
    int m_swsH = 0;
    int m_swsDepth = 0;
    int m_swsSrcFormat = -1;
    SwsContext* m_heldSws = nullptr;  // to 4:2:0 for the pictures held for backward play
    int m_heldW = 0;
    int m_heldH = 0;
    int m_heldFormat = -1;

    std::atomic<int> m_speed{1};
    int m_interval = 0;
    int m_count = 0;           // following frames since the last key frame
    bool m_countWhole = false;  // m_count began at a key frame
    int64_t m_pts = 0;
    uint32_t m_time = 0;
    uint32_t m_chunk = 0;
    int m_index = 0;  // of the frame being decoded among those of its time
    uint32_t m_indexTime = 0;
    bool m_hasObd = false;
    uint32_t m_obdTime = 0;
    ObdRecord m_obd;
    bool m_keyPending = false;  // backward: the next picture begins a group
    // Backward: the OBD record of a group goes on show with its pictures.
    struct GroupObd {
        bool has = false;
        uint32_t time = 0;
        ObdRecord record;
    };
    GroupObd m_groupObd;    // of the group being decoded
    GroupObd m_pendingObd;  // of the group whose first picture is awaited

    std::deque<Yuv> m_group;  // pictures of the group being decoded
    std::deque<Yuv> m_show;   // the previous group, shown newest first
    std::vector<Yuv> m_free;

    mutable std::mutex m_requestMutex;  // the two below, set by other threads
    EdrStyle m_edr;
    OsdInfo m_osd;
    struct SnapshotRequest
    {
        bool pending = false;
        bool jpeg = false;
        bool captions = false;
        uint32_t colour = 255;
        std::string base;
        std::array<std::string, 3> texts;
    } m_snapshot;
    std::string m_lastSnapshot;
    int m_cropLeft = 0;
    int m_cropBottom = 0;
    VideoPicture m_held;  // the last picture drawn, without the speed label,
    bool m_heldIsShown = false;  // when it was copied
    HoldProbe m_holdProbe;
    // The source of the picture on show: a reference to its decoded frame,
    // or in backward play its planar copy; with what its overlays showed.
    AVFrame* m_shownFrame = nullptr;
    Yuv m_shownYuv;
    bool m_shownIsYuv = false;
    struct ShownAt {
        bool valid = false;
        uint32_t time = 0;
        uint32_t chunk = 0;
        int64_t pts = 0;
    } m_shownAt;
    std::unique_ptr<CTextDraw> m_edrFont;
    std::string m_edrPattern;
    bool m_edrNarrowTried = false;
    // Face for lines the EDR face lacks characters of, and the pattern and
    // height it was chosen for.
    std::unique_ptr<CTextDraw> m_edrCover;
    std::string m_edrCoverPattern;
    int m_edrCoverHeight = 0;
    std::unique_ptr<CTextDraw> m_font;

    std::atomic<uint64_t> m_shown{0};
    std::atomic<uint64_t> m_decoded{0};
    std::atomic<int64_t> m_position{0};
    std::atomic<uint32_t> m_shownTime{0};
    // The number in its second of the picture on show (m_shownTime is its
    // time; loop thread), and where play turned round: the direction asked
    // for (+1, -1) until the loop takes it, then the point.
    int m_lastIndex = -1;
    bool m_turned = false;  // a turn fixed since the last picture's pace
    static constexpr int kCancelTurn = 2;
    std::atomic<int> m_turnTo{0};
    struct Turn {
        int direction = 0;  // 0: none
        uint32_t time = 0;
        int index = 0;
    } m_turn;
    SeekProbe m_seekProbe;

    CVBuffer2* m_queue = nullptr;
    FrameHook m_frameHook;
    CFpsCtrl* m_pacer = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_looping{false};  // the loop runs (Start to Stop)
};
