/*
 * Decodes one channel's H.264 frames on its own thread and hands finished pictures to a sink at
 * the pace of the chosen speed. Loop takes frames from the queue, Process sorts them by type, and
 * Decode and ReceivePictures run FFmpeg. OnPicture then splits the ways: forward pictures are
 * shown at once, backward ones are held by group and shown newest first while the next group is
 * decoded. Show converts, draws overlays, serves snapshots and calls the sink. Style and snapshot
 * requests pass through m_requestMutex; the decoding state has no lock and belongs to the loop
 * while it runs.
 */
#include "CVideoCtx.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "CFpsCtrl.h"
#include "CTextDraw.h"
#include "CardTime.h"
#include "Snapshot.h"
#include "CVBuffer2.h"

namespace {

// Header byte of the frame's first unit, -1 without a start code.
int FirstUnitHeader(const uint8_t* p, size_t len)
{
    // Looking for 00 00 01 finds the four-byte start code as well: in 00 00 00 01 67 the match is
    // at i = 1 and 0x67 is returned.
    for (size_t i = 0; i + 3 < len; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return p[i + 3];
    return -1;
}

// Pacing factor of the speed magnitude.
double RateFactor(int m)
{
    // Indexed by the speed's magnitude. From 3 to 6 Process also leaves out following frames: at
    // 25 fps and magnitude 3 the pace is 50 pictures a second with about half of them decoded,
    // which comes to about four times.
    static const double kFactor[] = {1, 1, 2, 2, 2, 3, 4, 0.5, 0.25, 0.125, 0.0625, 1};
    return m >= 0 && m <= 11 ? kFactor[m] : 1;
}

AVPixelFormat SurfaceFormat(int depth)
{
    return static_cast<AVPixelFormat>(SurfacePixelFormat(depth));
}

// FFmpeg calls this with the formats it can deliver, ended by AV_PIX_FMT_NONE. It is installed
// only when a VA-API device was opened.
AVPixelFormat PickFormat(AVCodecContext*, const AVPixelFormat* formats)
{
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_VAAPI)
            return *f;
    return formats[0];
}

// The text without the blanks around it.
std::string Trimmed(const std::string& t)
{
    const size_t a = t.find_first_not_of(' ');
    // A text of blanks alone ends here, so the search from the back below is sure to find a
    // character.
    if (a == std::string::npos)
        return {};
    return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

// Snapshot captions in the bottom margin, right-aligned with a margin: on
// one line, two heights apart, when they fit side by side, else one above
// the other; a smaller face when even the widest does not fit alone.
void DrawCaptions(VideoPicture& shot, const std::array<std::string, 3>& raw, uint32_t colour)
{
    std::vector<std::string> texts;
    for (const std::string& t : raw)
        if (!Trimmed(t).empty())
            texts.push_back(Trimmed(t));
    if (texts.empty())
        return;
    // A 1920 x 1080 picture gets a margin of 30, leaves 1860 for text and starts with a face 45
    // pixels high.
    const int margin = std::max(2, shot.width / 64);
    const int room = shot.width - 2 * margin;
    for (int h = std::max(8, shot.height / 24);; --h) {
        CTextDraw font("sans", h);
        std::vector<int> widths;
        int line = 0;
        int widest = 0;
        for (const std::string& t : texts) {
            widths.push_back(font.Width(t));
            line += widths.back();
            widest = std::max(widest, widths.back());
        }
        const int gap = 2 * h;
        line += gap * int(texts.size() - 1);
        const int pitch = h + h / 4 + 2;  // room for the descenders
        // The line starts where its last text will end exactly at the right margin.
        if (line <= room) {
            int x = shot.width - margin - line;
            for (size_t i = 0; i < texts.size(); ++i) {
                font.Draw(shot, x, shot.height - pitch, texts[i], colour);
                x += widths[i] + gap;
            }
            return;
        }
        // The height limit ends the loop: at 6 pixels the texts are drawn stacked even if one is
        // still too wide.
        if (widest <= room || h <= 6) {
            const int rows = int(texts.size());
            // Rows count up from the bottom edge: of three texts the first sits three pitches
            // above it and the last one pitch.
            for (int i = 0; i < rows; ++i)
                font.Draw(shot, shot.width - margin - widths[size_t(i)], shot.height - (rows - i) * pitch,
                          texts[size_t(i)], colour);
            return;
        }
    }
}

} // namespace

CVideoCtx::CVideoCtx(int channel, PictureSink sink, Notify notify)
    : m_channel(channel), m_sink(std::move(sink)), m_notify(std::move(notify))
{
}

CVideoCtx::~CVideoCtx()
{
    // The thread uses everything freed below, so it has to be finished first.
    Stop();
    sws_freeContext(m_sws);
    sws_freeContext(m_heldSws);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    av_frame_free(&m_swFrame);
    av_frame_free(&m_shownFrame);
    avcodec_free_context(&m_codec);
    av_buffer_unref(&m_hwDevice);
}

void CVideoCtx::SetDepth(int depth)
{
    // A depth without a surface format is ignored. A new one takes effect at the next conversion,
    // where Convert sees that its scaler was made for another depth.
    if (SurfaceFormat(depth) != AV_PIX_FMT_NONE)
        m_depth = depth;
}

// Opens the decoder once and keeps it for later calls. The size and depth are taken over only when
// all three are non-zero; a bad one gives false and leaves the old values.
bool CVideoCtx::SetupDecoder(int width, int height, int depth)
{
    if (m_codec == nullptr) {
        const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (h264 == nullptr)
            return false;
        m_codec = avcodec_alloc_context3(h264);
        if (m_codec == nullptr)
            return false;
        // Frame threading would hold pictures back by several frames; one thread and the low-delay
        // flag keep each picture close to the frame it came from.
        m_codec->thread_count = 1;
        m_codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // Remembers the setting the decoder was opened with, even if VA-API turns out to be
        // absent, so Start reopens it only when the setting changes.
        m_hwAsked = m_hwWanted;
        // VA-API when asked for and present; software decoding otherwise.
        if (m_hwWanted &&
            av_hwdevice_ctx_create(&m_hwDevice, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) == 0) {
            // The codec gets a reference of its own, released with its context; m_hwDevice is
            // released separately.
            m_codec->hw_device_ctx = av_buffer_ref(m_hwDevice);
            m_codec->get_format = PickFormat;
        }
        // On failure both are freed and set to null, so the next call starts from the beginning.
        if (avcodec_open2(m_codec, h264, nullptr) < 0) {
            avcodec_free_context(&m_codec);
            av_buffer_unref(&m_hwDevice);
            return false;
        }
    }
    if (m_frame == nullptr)
        m_frame = av_frame_alloc();
    if (m_swFrame == nullptr)
        m_swFrame = av_frame_alloc();
    if (m_packet == nullptr)
        m_packet = av_packet_alloc();
    if (m_frame == nullptr || m_swFrame == nullptr || m_packet == nullptr)
        return false;
    if (width != 0 && height != 0 && depth != 0) {
        if (SurfaceFormat(depth) == AV_PIX_FMT_NONE || width < 0 || height < 0)
            return false;
        m_depth = depth;
        m_width = width;
        m_height = height;
    }
    return true;
}

// Handles one queued frame. Pictures go on to Decode; time stamps and OBD records only update what
// later pictures are drawn with; the end mark empties the decoder.
void CVideoCtx::Process(const FrameDesc& f)
{
    const int speed = m_speed.load();
    const bool backward = speed < 0;
    FixTurn();
    // After a turn the queue can still hold frames read for the other direction; these are dropped
    // here.
    if (f.backward != backward || (f.data == nullptr && f.len != 0))
        return;
    // An OBD record is shown for five seconds either way: one from second 100 lasts through 105
    // forward and through 95 backward. The sums are made in 64 bits so that they cannot wrap.
    if (m_hasObd && (backward ? uint64_t(f.time) + 5 < m_obdTime : f.time > uint64_t(m_obdTime) + 5))
        m_hasObd = false;
    const int m = std::abs(speed);

    switch (f.type) {
    case CVBuffer2::kEndMark:
        if (m_notify)
            m_notify(kMsgEndMark, m_channel);
        // Flush brings out the decoder's last pictures first; in backward play they still join the
        // held group, which ShowRest then shows.
        Flush();
        if (backward)
            ShowRest();
        return;
    case CVBuffer2::kKeyFrame:
        // A key frame cut at the splitter's size limit goes on in a second frame of the same type,
        // so the type alone does not mark a new group. With 0x67, 24 following frames and 0x67
        // again, m_interval becomes 24.
        if (FirstUnitHeader(f.data, f.len) == 0x67) {
            // a whole group's following frames give the interval
            if (m_count > 0 && m_countWhole)
                m_interval = m_count;
            m_count = 0;
            m_countWhole = true;
        }
        // The group does not change yet: the decoder may still give out pictures of the group
        // before. OnPicture makes the change at the next picture.
        if (backward)
            m_keyPending = true;
        m_index = 0;
        m_indexTime = f.time;
        break;
    case CVBuffer2::kFollowing: {
        // Time has whole seconds only, so the index tells pictures of one second apart: following
        // frames at 10, 10 and 11 after a key frame at 10 get 1, 2 and 0. FixTurn and BehindTurn
        // depend on it.
        m_index = f.time == m_indexTime ? m_index + 1 : 0;
        m_indexTime = f.time;
        ++m_count;
        static const double kShare[] = {0.5, 0.25, 0.125, 0.0625};
        // Keeps the first part of each group, since a following frame needs the ones before it.
        // With an interval of 24 and magnitude 4, frames 1 to 6 are decoded and the rest skipped.
        // While the interval is unknown just the key frames are. The count above runs on for
        // skipped frames, so the interval is still measured.
        if (m >= 3 && m <= 6 && (m_interval == 0 || m_count > m_interval * kShare[m - 3]))
            return;
        break;
    }
    case CVBuffer2::kTimeStamp:
        // Each byte carries four bits, highest first, so 16 bytes fill the 64-bit value: a time
        // stamp ending in 01 02 ends in 0x12. A shorter one leaves m_pts as it was.
        if (f.len >= 16) {
            uint64_t v = 0;
            for (int i = 0; i < 16; ++i)
                v = v << 4 | (f.data[i] & 15);
            m_pts = int64_t(v);
        }
        return;
    case CVBuffer2::kObd: {
        ObdRecord r;
        if (!ParseObdRecord(f.data, f.len, &r))
            return;
        // The record arrives behind its group's key frame. If that key frame's picture is not out
        // yet, the record waits in m_pendingObd, because m_groupObd still belongs to the group
        // before.
        if (backward) {
            // shown when the group's pictures are
            (m_keyPending ? m_pendingObd : m_groupObd) = GroupObd{true, f.time, r};
            return;
        }
        m_obd = r;
        m_hasObd = true;
        m_obdTime = f.time;
        return;
    }
    default:
        return;
    }
    // Set before decoding, because the pictures that come out are stamped from these members.
    m_time = f.time;
    m_chunk = f.chunk;
    Decode(f.data, f.len, backward);
}

// True means that the decoder accepted the packet, not that a picture came out of it.
bool CVideoCtx::Decode(const uint8_t* data, size_t len, bool backward)
{
    // Opens the decoder for a caller that has not gone through Start.
    if (m_codec == nullptr && !SetupDecoder())
        return false;
    // The packet size is an int and padding is added to it, so the limit leaves room for both.
    if (len == 0 || data == nullptr || len > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    // The decoder reads a little past the end: a padded copy.
    if (av_new_packet(m_packet, int(len)) < 0)
        return false;
    std::memcpy(m_packet->data, data, len);
    int rc = avcodec_send_packet(m_codec, m_packet);
    // The decoder's output is full and has to be emptied before it takes the same packet again.
    if (rc == AVERROR(EAGAIN)) {
        ReceivePictures(backward);
        rc = avcodec_send_packet(m_codec, m_packet);
    }
    av_packet_unref(m_packet);
    // Decoded once: with hardware decoding the pictures come out of the
    // same call and are copied down.
    ReceivePictures(backward);
    return rc >= 0;
}

// Software pictures pass unchanged. For a VA-API picture the pointer is turned to m_swFrame, whose
// contents last until the next call, so the caller has to use or reference them before that.
bool CVideoCtx::CopyDown(AVFrame** frame)
{
    if ((*frame)->format != AV_PIX_FMT_VAAPI)
        return true;
    av_frame_unref(m_swFrame);
    if (av_hwframe_transfer_data(m_swFrame, *frame, 0) < 0)
        return false;
    *frame = m_swFrame;
    return true;
}

void CVideoCtx::ReceivePictures(bool backward)
{
    // One packet can give no picture or several, so this reads until the decoder has none ready.
    while (avcodec_receive_frame(m_codec, m_frame) == 0) {
        AVFrame* pic = m_frame;
        if (CopyDown(&pic) && pic->width > 0 && pic->height > 0) {
            // The listener hears of a new size before the sink gets the first picture that has it.
            if (pic->width != m_width || pic->height != m_height) {
                m_width = pic->width;
                m_height = pic->height;
                if (m_notify)
                    m_notify(kMsgPictureSize, m_channel);
            }
            m_decoded.fetch_add(1);
            OnPicture(pic, backward);
        }
        av_frame_unref(m_frame);
    }
}

// Takes a used buffer when there is one, since a resize within its capacity allocates nothing. The
// layout is checked first, so a bad size costs no buffer.
bool CVideoCtx::TakeBuffer(int w, int h, Yuv* out)
{
    PictureLayout layout;
    if (!LayoutPicture(w, h, 12, &layout))
        return false;
    if (!m_free.empty()) {
        *out = std::move(m_free.back());
        m_free.pop_back();
    }
    out->width = w;
    out->height = h;
    out->data.resize(layout.bytes);
    return true;
}

// Expects m_time, m_chunk and m_index to be those of the frame being decoded.
void CVideoCtx::OnPicture(const AVFrame* f, bool backward)
{
    if (!backward) {
        if (!BehindTurn(m_time, m_index)) {
            // a reference, not a copy: the decoder gives each picture a
            // buffer of its own
            DropShownSource();
            if (m_shownFrame == nullptr)
                m_shownFrame = av_frame_alloc();
            // If the reference fails the frame is left empty, which ConvertShownAgain recognises
            // by its null data pointer.
            if (m_shownFrame != nullptr && av_frame_ref(m_shownFrame, f) < 0)
                av_frame_unref(m_shownFrame);
            Show(f->data, f->linesize, f->width, f->height, f->format);
        }
        return;
    }
    // Kept as planar 4:2:0 for backward play.
    Yuv b;
    if (!TakeBuffer(f->width, f->height, &b))
        return;
    PictureLayout layout;
    LayoutPicture(f->width, f->height, 12, &layout);
    uint8_t* dst[4] = {b.data.data(), b.data.data() + layout.offset[1],
                       b.data.data() + layout.offset[2], nullptr};
    int dstStride[4] = {layout.stride[0], layout.stride[1], layout.stride[2], 0};
    // one scaler, made anew only when the size or format changes (FFmpeg's
    // cached context would be remade for every full-range picture)
    if (m_heldSws == nullptr || m_heldW != f->width || m_heldH != f->height || m_heldFormat != f->format) {
        sws_freeContext(m_heldSws);
        m_heldSws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                   AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        m_heldW = f->width;
        m_heldH = f->height;
        m_heldFormat = f->format;
    }
    if (m_heldSws == nullptr) {
        m_free.push_back(std::move(b));
        return;
    }
    sws_scale(m_heldSws, f->data, f->linesize, 0, f->height, dst, dstStride);

    // Comes before the picture is stored, so that it opens the new group and the finished group
    // moves to m_show.
    if (m_keyPending) {
        StartGroup();
        m_keyPending = false;
    }
    b.time = m_time;
    b.chunk = m_chunk;
    b.index = m_index;
    m_group.push_back(std::move(b));
    // The front holds the earliest picture, which would have been shown last; a group over the
    // limit loses its beginning.
    if (m_group.size() > kMaxGroupPictures) {
        m_free.push_back(std::move(m_group.front()));
        m_group.pop_front();
    }
    // One held picture goes out for each one decoded, so decoding a group and showing the one
    // before share the same pace.
    if (!m_show.empty())
        ShowNewestHeld();
    // Keeps the spare buffers from growing without end.
    if (m_free.size() > 2 * kMaxGroupPictures)
        m_free.resize(2 * kMaxGroupPictures);
}

// Makes the group just decoded the one to be shown and opens an empty one. OBD records move along
// in step: the finished group's record goes on show and the waiting one becomes that of the new
// group.
void CVideoCtx::StartGroup()
{
    // Pictures still unshown are given up: when 30 are held and the next group has 25, the 5
    // earliest are not shown.
    for (Yuv& y : m_show)
        m_free.push_back(std::move(y));
    m_show = std::move(m_group);
    // A container that was moved from has no definite contents, so it is emptied explicitly.
    m_group.clear();
    if (m_groupObd.has) {
        m_obd = m_groupObd.record;
        m_hasObd = true;
        m_obdTime = m_groupObd.time;
    }
    m_groupObd = m_pendingObd;
    m_pendingObd = GroupObd{};
}

void CVideoCtx::ShowRest()
{
    StartGroup();
    // Ends because each call removes at least one picture.
    while (!m_show.empty())
        ShowNewestHeld();
}

void CVideoCtx::ShowNewestHeld()
{
    // those up to the turning point go without taking a picture's turn
    while (!m_show.empty() && BehindTurn(m_show.back().time, m_show.back().index)) {
        m_free.push_back(std::move(m_show.back()));
        m_show.pop_back();
    }
    if (m_show.empty())
        return;
    Yuv& s = m_show.back();
    PictureLayout layout;
    if (LayoutPicture(s.width, s.height, 12, &layout)) {
        const uint8_t* planes[3] = {s.data.data(), s.data.data() + layout.offset[1],
                                    s.data.data() + layout.offset[2]};
        // shown with its own time, not that of the group being decoded
        const uint32_t time = m_time, chunk = m_chunk;
        const int index = m_index;
        // Show and Convert stamp the picture from these members, so they are lent its values and
        // put back afterwards.
        m_time = s.time;
        m_chunk = s.chunk;
        m_index = s.index;
        Show(planes, layout.stride, s.width, s.height, AV_PIX_FMT_YUV420P);
        m_time = time;
        m_chunk = chunk;
        m_index = index;
        // kept as the source of the picture on show
        DropShownSource();
        // DropShownSource has just emptied m_shownYuv, so after the swap s holds no data and the
        // check below does not recycle a buffer still in use. Only when the layout failed does s
        // still have its data there.
        std::swap(m_shownYuv, s);
        m_shownIsYuv = true;
    }
    if (!s.data.empty())
        m_free.push_back(std::move(s));
    m_show.pop_back();
}

// Makes a picture at the current depth from the source planes, stamped with the current time
// members, and draws the overlays. ConvertShownAgain uses it too, so nothing here counts or
// reports a picture as shown.
bool CVideoCtx::Convert(const uint8_t* const planes[3], const int strides[3], int w, int h,
                        int srcFormat, VideoPicture* converted)
{
    PictureLayout layout;
    if (!LayoutPicture(w, h, m_depth, &layout))
        return false;
    VideoPicture& pic = *converted;
    pic.channel = m_channel;
    pic.width = w;
    pic.height = h;
    pic.depth = m_depth;
    pic.time = m_time;
    pic.pts = m_pts;
    pic.chunk = m_chunk;
    pic.stride = layout.stride[0];
    pic.data.resize(layout.bytes);
    uint8_t* dst[4] = {nullptr, nullptr, nullptr, nullptr};
    int dstStride[4] = {0, 0, 0, 0};
    for (int i = 0; i < layout.planes; ++i) {
        dst[i] = pic.data.data() + layout.offset[i];
        dstStride[i] = layout.stride[i];
    }
    const AVPixelFormat out = SurfaceFormat(m_depth);
    // Both formats have the same planes and differ in value range; treating them as one lets the
    // same scaler serve both.
    const int src = srcFormat == AV_PIX_FMT_YUVJ420P ? int(AV_PIX_FMT_YUV420P) : srcFormat;
    // The scaler is kept while size, depth and source format stay the same. If making it failed,
    // the null pointer causes a new try at the next picture.
    if (m_sws == nullptr || m_swsW != w || m_swsH != h || m_swsDepth != m_depth ||
        m_swsSrcFormat != src) {
        sws_freeContext(m_sws);
        m_sws = sws_getContext(w, h, AVPixelFormat(src), w, h, out, SWS_FAST_BILINEAR, nullptr,
                               nullptr, nullptr);
        m_swsW = w;
        m_swsH = h;
        m_swsDepth = m_depth;
        m_swsSrcFormat = src;
    }
    if (m_sws == nullptr)
        return false;
    sws_scale(m_sws, planes, strides, 0, h, dst, dstStride);
    DrawOverlays(pic);
    return true;
}

void CVideoCtx::Show(const uint8_t* const planes[3], const int strides[3], int w, int h,
                     int srcFormat)
{
    VideoPicture pic;
    if (!Convert(planes, strides, w, h, srcFormat, &pic))
        return;
    m_shownAt = ShownAt{true, m_time, m_chunk, m_pts};
    // Copied for snapshots asked for while the channel waits after it;
    // the pictures of play that goes on are not.
    m_heldIsShown = !m_holdProbe || m_holdProbe();
    // Copied by field so that assign can reuse the memory m_held already has.
    if (m_heldIsShown) {
        m_held.channel = pic.channel;
        m_held.width = pic.width;
        m_held.height = pic.height;
        m_held.depth = pic.depth;
        m_held.stride = pic.stride;
        m_held.time = pic.time;
        m_held.pts = pic.pts;
        m_held.data.assign(pic.data.begin(), pic.data.end());
    }
    // Served between the overlays and the speed label: the saved picture has the first and not the
    // second.
    ServeSnapshot(pic);
    DrawSpeedLabel(pic);
    m_position.store(m_time);
    m_shownTime.store(m_time);
    m_lastIndex = m_index;
    // Loop compares this count before and after a frame to learn whether there is a picture to
    // pace.
    m_shown.fetch_add(1);
    // The picture is moved away here, so everything that reads it comes earlier.
    if (m_sink)
        m_sink(std::move(pic));
}

void CVideoCtx::Flush()
{
    if (m_codec == nullptr)
        return;
    // The end mark lets the decoder give out its last pictures; flushing
    // afterwards makes it take packets again.
    if (avcodec_send_packet(m_codec, nullptr) >= 0)
        ReceivePictures(m_speed.load() < 0);
    avcodec_flush_buffers(m_codec);
    // Following frames counted before the end mark must not be added to those of the next group.
    m_count = 0;
}


// Takes up a request left in m_turnTo by another thread. A turn waits there until the speed has
// the matching sign; a cancel is taken at once.
void CVideoCtx::FixTurn()
{
    // fixed between two frames: where play turns round is the picture on
    // show (the pictures held for backward play are from before it)
    const bool backward = m_speed.load() < 0;
    // The exchange clears the request only if it is still the one that was read; a newer one stays
    // for the next call.
    if (int to = m_turnTo.load(); to == kCancelTurn && m_turnTo.compare_exchange_strong(to, 0))
        m_turn = Turn{};
    else if (to != 0 && to != kCancelTurn && (to < 0) == backward && m_turnTo.compare_exchange_strong(to, 0)) {
        // Before a first picture m_lastIndex is -1 and there is no point to turn at, so no
        // pictures are held back.
        m_turn = m_lastIndex >= 0 ? Turn{to, m_shownTime.load(), m_lastIndex} : Turn{};
        ResetBackward();
        m_turned = true;
    }
}

// Tells whether a picture lies on the side of the turning point that has been seen already. The
// first one past it clears the turn, so the call changes state and is made once per picture.
bool CVideoCtx::BehindTurn(uint32_t time, int index)
{
    if (m_turn.direction == 0)
        return false;
    // seconds from the turning point in the new direction
    const int64_t d = (int64_t(time) - int64_t(m_turn.time)) * m_turn.direction;
    // Turning backward at second 100, index 3: second 101 gives d = -1 and is behind, index 3
    // itself is behind as already shown, and index 2 of second 100 is shown and ends the turn.
    const bool behind = d < 0 ||
                        (d == 0 && (m_turn.direction > 0 ? index <= m_turn.index : index >= m_turn.index));
    if (!behind)
        m_turn = Turn{};
    return behind;
}

// Drops the pictures held for backward play and their OBD records. The buffers go to the free
// list, and the picture on show is left alone.
void CVideoCtx::ResetBackward()
{
    for (Yuv& y : m_group)
        m_free.push_back(std::move(y));
    for (Yuv& y : m_show)
        m_free.push_back(std::move(y));
    m_group.clear();
    m_show.clear();
    m_keyPending = false;
    // play goes on elsewhere: the frames up to the next key frame are not
    // those of a whole group
    m_countWhole = false;
    m_groupObd = GroupObd{};
    m_pendingObd = GroupObd{};
}

// False without a queue, while the thread of an earlier Start has not been joined, or when no
// decoder can be opened. The queue is used by pointer and has to outlive the loop.
bool CVideoCtx::Start(CVBuffer2* queue)
{
    if (queue == nullptr || m_thread.joinable())
        return false;
    if (m_codec != nullptr && m_hwAsked != m_hwWanted) {
        // the hardware switch changed: open the decoder anew
        avcodec_free_context(&m_codec);
        av_buffer_unref(&m_hwDevice);
    }
    if (!SetupDecoder())
        return false;
    // The loop reads these from its first pass, so they are set before the thread exists.
    m_queue = queue;
    m_stop.store(false);
    m_looping.store(true);
    m_thread = std::thread([this] { Loop(); });
    return true;
}

// May be called again or without a Start. The sink, the notifier and the frame hook run on the
// loop's thread, so none of them may call it: a thread cannot join itself.
void CVideoCtx::Stop()
{
    if (m_thread.joinable()) {
        m_stop.store(true);
        m_thread.join();
    }
    m_looping.store(false);
    // Pictures still inside the decoder are thrown away here, not shown as Flush would do.
    if (m_codec != nullptr)
        avcodec_flush_buffers(m_codec);
    ResetBackward();
    m_count = 0;
    m_interval = 0;
    // a snapshot asked for just before the stop gets the picture on show
    ServeHeldSnapshot();
    // The kept picture and its source are dropped only after the snapshot above had its chance to
    // use them.
    m_held = VideoPicture();
    m_heldIsShown = false;
    DropShownSource();
    m_shownAt = ShownAt{};
    m_turnTo.store(0);
    m_turn = Turn{};
    m_turned = false;
    m_lastIndex = -1;
    m_position.store(0);
    m_shownTime.store(0);
}

void CVideoCtx::ServeHeldSnapshot()
{
    if (!SnapshotPending())
        return;
    // The copy counts only if it was made of the picture now on show; after play without copying
    // it holds an older one, and the picture is converted again from its source.
    if (m_heldIsShown && m_held.width > 0 && !m_held.data.empty()) {
        ServeSnapshot(m_held);
        return;
    }
    VideoPicture pic;
    if (ConvertShownAgain(&pic))
        ServeSnapshot(pic);
}

// Repeats the conversion from the kept source: m_shownYuv after backward play, else the referenced
// decoder frame. False when nothing has been shown or the source is gone.
bool CVideoCtx::ConvertShownAgain(VideoPicture* pic)
{
    if (!m_shownAt.valid)
        return false;
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int w = 0, h = 0, format = AV_PIX_FMT_YUV420P;
    if (m_shownIsYuv) {
        PictureLayout layout;
        if (m_shownYuv.data.empty() || !LayoutPicture(m_shownYuv.width, m_shownYuv.height, 12, &layout))
            return false;
        for (int i = 0; i < 3; ++i) {
            planes[i] = m_shownYuv.data.data() + layout.offset[i];
            strides[i] = layout.stride[i];
        }
        w = m_shownYuv.width;
        h = m_shownYuv.height;
    } else {
        if (m_shownFrame == nullptr || m_shownFrame->data[0] == nullptr)
            return false;
        for (int i = 0; i < 3; ++i) {
            planes[i] = m_shownFrame->data[i];
            strides[i] = m_shownFrame->linesize[i];
        }
        w = m_shownFrame->width;
        h = m_shownFrame->height;
        format = m_shownFrame->format;
    }
    // with the overlays of its own time
    const uint32_t time = m_time, chunk = m_chunk;
    const int64_t pts = m_pts;
    // Convert reads its stamps from the members, so the shown picture's are put in for the call
    // and the decoder's put back.
    m_time = m_shownAt.time;
    m_chunk = m_shownAt.chunk;
    m_pts = m_shownAt.pts;
    const bool ok = Convert(planes, strides, w, h, format, pic);
    m_time = time;
    m_chunk = chunk;
    m_pts = pts;
    return ok;
}

// Gives up the source of the picture on show: a decoder frame loses its reference, and a backward
// buffer goes to the free list for TakeBuffer.
void CVideoCtx::DropShownSource()
{
    if (m_shownFrame != nullptr)
        av_frame_unref(m_shownFrame);
    if (!m_shownYuv.data.empty())
        m_free.push_back(std::move(m_shownYuv));
    m_shownYuv = Yuv{};
    m_shownIsYuv = false;
}

// Runs until m_stop is set. Each pass takes up a turn, then a seek, then at most one frame, and
// waits for the pace only if that frame brought a picture out.
void CVideoCtx::Loop()
{
    // Named so that top, perf and the benchmark can tell the video threads.
    char name[16];
    // Linux takes thread names of up to 15 characters and the end mark; snprintf cuts a longer
    // one.
    std::snprintf(name, sizeof name, "t2video%d", m_channel);
    pthread_setname_np(pthread_self(), name);
    CFpsCtrl own(25);
    CFpsCtrl& pace = m_pacer != nullptr ? *m_pacer : own;
    double rate = 0;  // set from the first frame that gives one
    while (!m_stop.load()) {
        // a turning round is fixed before the next frame, queued or not
        FixTurn();
        // a pending seek: the position is its time, what is queued goes
        const int seek = m_seekProbe ? m_seekProbe() : 0;
        if (seek != 0) {
            // The position reports the seek's target at once, before a picture from there has
            // arrived.
            m_position.store(seek);
            ResetBackward();
        }
        FrameDesc f;
        if (!m_queue->Get(f)) {
            // With an empty queue, a stop, turn or seek is noticed after about 10 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // a frame queued after the seek was served plays
        if (seek != 0 && m_seekProbe() != 0) {
            // Each successful Get needs its Release, also for a frame thrown away.
            m_queue->Release();
            continue;
        }
        const uint64_t before = m_shown.load();
        Process(f);
        // The frame rate sits in bits 2 to 6 of the flags: 100 gives 25. With 0 the rate stays as
        // it was.
        const int fps = int((f.flags >> 2) & 31);
        // Comes after Process, which reads the frame's data.
        m_queue->Release();
        if (fps > 0 && (f.type == CVBuffer2::kKeyFrame || f.type == CVBuffer2::kFollowing)) {
            // 25 fps at magnitude 7 asks for 12.5 pictures a second. The pacer is told only when
            // the result changes.
            const double want = fps * RateFactor(std::abs(m_speed.load()));
            if (want != rate) {
                rate = want;
                pace.SetFps(rate);
            }
        }
        // Frames that bring no picture out cost no waiting time, which is how skipped frames make
        // play faster.
        if (m_shown.load() != before) {
            if (m_frameHook)
                m_frameHook(m_stop);
            // after a turn the pace starts again at its first picture: the
            // time spent turning (or waiting at an end of the list) is not
            // made up by pictures in a burst
            if (m_turned)
                pace.Restart();
            m_turned = false;
            pace.Pace();
        }
    }
}

void CVideoCtx::SetEdr(const EdrStyle& style)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_edr = style;
}

void CVideoCtx::SetOsd(const OsdInfo& info)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_osd = info;
}

void CVideoCtx::SetStats(int fps, int bytesPerSecond, int videoQueued, int videoKB, int audioQueued,
                         int audioKB)
{
    // Writes only the counters, so the overlay's switch, place and colour from SetOsd stay; SetOsd
    // in turn replaces the counters too.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_osd.fps = fps;
    m_osd.bytesPerSecond = bytesPerSecond;
    m_osd.videoQueued = videoQueued;
    m_osd.videoKB = videoKB;
    m_osd.audioQueued = audioQueued;
    m_osd.audioKB = audioKB;
}

void CVideoCtx::SetCrop(int left, int /*top*/, int /*right*/, int bottom)
{
    // Only the speed label uses the margins, and it needs just the left and bottom ones.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_cropLeft = left;
    m_cropBottom = bottom;
}

CVideoCtx::EdrStyle CVideoCtx::Edr() const
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    return m_edr;
}

CVideoCtx::OsdInfo CVideoCtx::Osd() const
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    return m_osd;
}

// There is room for one request: a second one made before a picture serves the first replaces it.
// captions may be null, and its texts are copied.
void CVideoCtx::RequestSnapshot(bool jpeg, uint32_t colour, const std::string& base,
                                const std::array<std::string, 3>* captions)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_snapshot.pending = true;
    m_snapshot.jpeg = jpeg;
    m_snapshot.colour = colour;
    m_snapshot.base = base;
    m_snapshot.captions = captions != nullptr;
    if (captions != nullptr)
        m_snapshot.texts = *captions;
}

bool CVideoCtx::SnapshotPending() const
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    return m_snapshot.pending;
}

std::string CVideoCtx::LastSnapshot() const
{
    // Empty after a failed write; while a request is pending this is still the result of the one
    // before.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    return m_lastSnapshot;
}

void CVideoCtx::DrawOverlays(VideoPicture& pic)
{
    EdrStyle edr;
    OsdInfo osd;
    {
        // The settings are copied, so setters on other threads do not wait while text is drawn.
        std::lock_guard<std::mutex> lock(m_requestMutex);
        edr = m_edr;
        osd = m_osd;
    }
    if (!m_font && osd.on)
        m_font = std::make_unique<CTextDraw>("sans", 24);
    if (osd.on) {
        char when[32];
        FormatShownTime(int64_t(m_time), osd.timeZone, "%Y-%m-%d %H:%M:%S", when, sizeof when);
        char lines[4][128];
        std::snprintf(lines[0], sizeof lines[0], "%s pts = %lld", when, static_cast<long long>(m_pts));
        // The product is made in 64 bits because eight times the byte rate can pass the range of
        // an int; 1000000 bytes a second print as 7812.
        std::snprintf(lines[1], sizeof lines[1], "fps: %2d, bps: %4d kbps, P/I: %2d", osd.fps,
                      int(int64_t(osd.bytesPerSecond) * 8 / 1024), m_interval);
        std::snprintf(lines[2], sizeof lines[2], "video: q = %2d, c = %4d KB", osd.videoQueued,
                      osd.videoKB);
        std::snprintf(lines[3], sizeof lines[3], "audio: q = %2d, c = %4d KB", osd.audioQueued,
                      osd.audioKB);
        // Negative places count from the right and bottom edges: x = -200 in a picture 1920 wide
        // is 1720. With a negative y the lines stack upward, the first one lowest.
        const int x = osd.x < 0 ? pic.width + osd.x : osd.x;
        const bool up = osd.y < 0;
        const int y = up ? pic.height + osd.y : osd.y;
        for (int i = 0; i < 4; ++i)
            m_font->Draw(pic, x, up ? y - 24 * i : y + 24 * i, lines[i], osd.colour);
    }
    if (edr.on && m_hasObd) {
        // the chosen face at the chosen height, weight black
        const std::string pattern = (edr.face.empty() ? std::string("sans") : edr.face) + ":black";
        // The pattern compared is the one asked for, not that of the face in use, so a narrow face
        // chosen below is kept and not replaced at every picture.
        if (!m_edrFont || m_edrFont->PixelHeight() != edr.height || m_edrPattern != pattern) {
            m_edrFont = std::make_unique<CTextDraw>(pattern, edr.height);
            m_edrPattern = pattern;
            m_edrNarrowTried = false;
        }
        const ObdRecord& r = m_obd;
        char lines[7][96];
        std::snprintf(lines[0], sizeof lines[0], "Speed: %3.1f %s",
                      r.speed * SpeedUnitFactor(edr.speedUnit), SpeedUnitText(edr.speedUnit));
        std::snprintf(lines[1], sizeof lines[1], "RPM: %4d", r.rpm);
        std::snprintf(lines[2], sizeof lines[2], "Engine Loading: %2d%%", r.load);
        std::snprintf(lines[3], sizeof lines[3], "Battery Voltage: %2.1f V", r.voltage);
        std::snprintf(lines[4], sizeof lines[4], "Engine Temperature: %2d %s",
                      TemperatureInUnit(r.temperature, edr.temperatureUnit),
                      TemperatureUnitText(edr.temperatureUnit));
        std::snprintf(lines[5], sizeof lines[5], "Throttle Position: %2d%%", r.throttle);
        std::snprintf(lines[6], sizeof lines[6], "Emergency Braking");
        // The braking line comes last so that it can be left out by the count, in measuring as
        // well as in drawing.
        const int count = (r.flags & 0x80) != 0 ? 7 : 6;
        int x = edr.x < 0 ? pic.width + edr.x : edr.x;
        auto widestIn = [&](const CTextDraw& font) {
            int w = 0;
            for (int i = 0; i < count; ++i)
                w = std::max(w, EdrLineWidth(font, lines[i]));
            return w;
        };
        // Lines cut at the picture's edge are drawn in the narrowest of a
        // few narrow faces (tried once per face and height); characters a
        // face lacks are drawn in a face that has them.
        int widest = widestIn(*m_edrFont);
        if (!m_edrNarrowTried && x + widest > pic.width) {
            m_edrNarrowTried = true;
            for (const char* narrow : {"Nimbus Sans Narrow:bold", "DejaVu Sans Condensed:bold"}) {
                auto font = std::make_unique<CTextDraw>(narrow, edr.height);
                // A face that could not be opened counts as no narrower than the present one and
                // so is not chosen.
                const int w = font->Ok() ? widestIn(*font) : widest;
                if (w < widest) {
                    m_edrFont = std::move(font);
                    widest = w;
                }
            }
        }
        // The block moves left as far as its longest line needs to stay whole.
        x = std::max(0, std::min(x, pic.width - 1 - widest));
        const bool up = edr.y < 0;
        const int y = up ? pic.height + edr.y : edr.y;
        for (int i = 0; i < count; ++i)
            DrawEdrLine(pic, x, up ? y - 20 * i : y + 20 * i, lines[i], edr.colour);
    }
}

int CVideoCtx::EdrLineWidth(const CTextDraw& font, const std::string& line)
{
    // Each run is measured in the face it would be drawn in, so characters from the cover face
    // count with their real width.
    int w = 0;
    for (const CTextDraw::Run& run : font.Runs(line))
        w += (run.has ? font : EdrCover(run.text, font.PixelHeight())).Width(run.text);
    return w;
}

void CVideoCtx::DrawEdrLine(VideoPicture& pic, int x, int y, const std::string& line, uint32_t colour)
{
    // Characters the face lacks ("℃") are drawn in a face that has them,
    // on the same baseline; the rest of the line stays in the EDR face.
    const CTextDraw& face = *m_edrFont;
    for (const CTextDraw::Run& run : face.Runs(line)) {
        const CTextDraw& font = run.has ? face : EdrCover(run.text, face.PixelHeight());
        // Draw takes the top of the text, so the difference in ascent lines up the baselines: with
        // 30 for the line's face and 34 for the cover, the run starts 4 pixels higher.
        font.Draw(pic, x, y + face.Ascent() - font.Ascent(), run.text, colour);
        x += font.Width(run.text);
    }
}

// The reference may be to an object that the next call replaces, so it is used up before asking
// again.
const CTextDraw& CVideoCtx::EdrCover(const std::string& run, int height)
{
    // Looked for again only for another face or height, or for characters
    // the face found lacks.
    const bool sameFace = m_edrCoverPattern == m_edrPattern && m_edrCoverHeight == height;
    if (!sameFace || (m_edrCover && !m_edrCover->HasGlyphs(run))) {
        m_edrCover = std::make_unique<CTextDraw>(m_edrPattern, height, run);
        // When no face has the characters the cover stays null and the line's own face is used.
        // Face and height are noted even so, which keeps the search from being repeated for every
        // picture.
        if (!m_edrCover->HasGlyphs(run))
            m_edrCover.reset();
        m_edrCoverPattern = m_edrPattern;
        m_edrCoverHeight = height;
    }
    return m_edrCover ? *m_edrCover : *m_edrFont;
}

void CVideoCtx::DrawSpeedLabel(VideoPicture& pic)
{
    // Speed label for fast and slow play, clear of the crop margins.
    const int speed = m_speed.load();
    const int m = std::abs(speed);
    // Magnitudes 0, 1 and 11 have no label. The table starts at 2, so speed -3 reads "x-4".
    if (m >= 2 && m <= 10) {
        static const char* const kLabel[] = {"2", "4", "8", "16", "32", "0.5", "0.25", "0.125",
                                             "0.0625"};
        const std::string text = std::string("x") + (speed < 0 ? "-" : "") + kLabel[m - 2];
        int left = 0;
        int bottom = 0;
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            left = m_cropLeft;
            bottom = m_cropBottom;
        }
        if (!m_font)
            m_font = std::make_unique<CTextDraw>("sans", 24);
        const bool small = pic.width < 640 || pic.height < 480;
        // In a 1920 x 1080 picture without crop margins the label starts at (42, 1048); a negative
        // bottom margin lifts it. The colour 255 is pure red, as red is the low byte.
        m_font->Draw(pic, (small ? 20 : 32) + left + 10, (small ? 2 : 8) + pic.height + bottom - 40, text,
                     255);
    }
}

// Runs for each picture shown and does nothing without a pending request.
void CVideoCtx::ServeSnapshot(const VideoPicture& pic)
{
    SnapshotRequest req;
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        if (!m_snapshot.pending)
            return;
        req = m_snapshot;
        // Cleared before the file is written, so a request made meanwhile is kept for a later
        // picture.
        m_snapshot.pending = false;
    }
    // Captions go onto a copy, since the picture passed in may be on its way to the sink.
    VideoPicture shot = pic;
    if (req.captions)
        DrawCaptions(shot, req.texts, req.colour);
    const std::string name = SnapshotName(req.base, m_channel, req.jpeg);
    // Written without the lock held, so a slow disk does not hold up the threads that set styles
    // or ask for snapshots.
    const bool ok = req.jpeg ? WriteJpeg(name, shot) : WriteBmp(name, shot);
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_lastSnapshot = ok ? name : std::string();
}

// The one table of depths this code can deliver. AV_PIX_FMT_NONE for any other depth is what
// SetDepth and SetupDecoder test for.
int SurfacePixelFormat(int depth)
{
    switch (depth) {
    case 12:
        return AV_PIX_FMT_YUV420P;
    case 16:
        return AV_PIX_FMT_RGB565LE;
    case 32:
        return AV_PIX_FMT_BGRA;
    default:
        return AV_PIX_FMT_NONE;
    }
}
