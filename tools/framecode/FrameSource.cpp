/*
 * Supplies grey pictures from a video file or from the X screen, and reads frame codes off the
 * screen. For a file, ForEachPicture chooses one of two decoding loops; both send packets to an
 * FFmpeg decoder, drain it with Receive after each one and pass the frames to CGrayOut, which
 * converts them and calls the caller's function. For the screen, grabs of a window or rectangle
 * end in GrabRoot, which clips to the screen and computes luma. ShownCodes makes one such grab and
 * looks for a code in each rectangle.
 */
#include "FrameSource.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "AvHandles.h"
#include "Corsane.h"

namespace framecode {

namespace {

struct FormatCloser {
    // avformat_close_input wants the pointer's address so that it can clear it; here it clears the
    // local copy, while unique_ptr looks after its own.
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct ParserCloser {
    void operator()(CorsaneParser* p) const { H264_PARSER_Destroy(p); }
};

std::string AvError(const std::string& what, int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return what + ": " + buf;
}

// Decoded pictures in any pixel format, turned grey.
class CGrayOut {
public:
    // The function is kept by reference, so it must outlive this object.
    explicit CGrayOut(const std::function<void(const GrayPicture&)>& each) : m_each(each) {}

    // Converts one decoded frame and hands it to the caller's function. The picture passed on is a
    // member that the next call overwrites, so the function must copy whatever it wants to keep.
    bool Put(const AVFrame* f, std::string* error)
    {
        // A frame without a size is skipped and counts as success, so decoding goes on.
        if (f->width <= 0 || f->height <= 0)
            return true;
        // The context is reused while size and format stay the same; otherwise the call frees it
        // and makes another. Ownership must be released first, or unique_ptr would free the old
        // context a second time.
        m_scale.reset(sws_getCachedContext(m_scale.release(), f->width, f->height,
                                           static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                           AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
        if (!m_scale) {
            *error = "no conversion to grey for this picture format";
            return false;
        }
        // Rows padded for the converter's wide writes.
        const int stride = (f->width + 63) & ~63;
        // A width of 1366 gives a stride of 1408, and the 64 bytes at the end give the last row
        // room as well.
        m_buffer.assign(static_cast<size_t>(stride) * size_t(f->height) + 64, 0);
        uint8_t* dst[4] = {m_buffer.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {stride, 0, 0, 0};
        sws_scale(m_scale.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
        m_picture.width = f->width;
        m_picture.height = f->height;
        m_picture.pixels.resize(static_cast<size_t>(f->width) * size_t(f->height));
        // The padding is dropped here, so the rows of the finished picture are exactly width bytes
        // apart.
        for (int y = 0; y < f->height; ++y)
            std::memcpy(m_picture.pixels.data() + static_cast<size_t>(y) * size_t(f->width),
                        m_buffer.data() + static_cast<size_t>(y) * size_t(stride), size_t(f->width));
        m_each(m_picture);
        return true;
    }

private:
    const std::function<void(const GrayPicture&)>& m_each;
    avh::ScalePtr m_scale;
    std::vector<uint8_t> m_buffer;
    GrayPicture m_picture;
};

// Takes out all the pictures the decoder has ready. Running it after each packet empties the
// decoder's output, so that it can accept the next packet.
bool Receive(AVCodecContext* c, AVFrame* frame, CGrayOut& out, std::string* error)
{
    for (;;) {
        const int r = avcodec_receive_frame(c, frame);
        // The first code means that the decoder wants more input, the second that it has been
        // flushed to the end; both are a normal finish.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0) {
            *error = AvError("decoder", r);
            return false;
        }
        const bool ok = out.Put(frame, error);
        // The frame is released before the result is checked, so it is clean for reuse on either
        // path.
        av_frame_unref(frame);
        if (!ok)
            return false;
    }
}

// Returns at most limit bytes, fewer for a shorter file. A file that cannot be opened gives an
// empty result, which IsRecordFile answers with false, so DecodeMediaFile is the one to report the
// failure.
std::vector<uint8_t> ReadHead(const std::string& path, size_t limit)
{
    std::vector<uint8_t> head(limit);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return {};
    head.resize(std::fread(head.data(), 1, limit, f));
    std::fclose(f);
    return head;
}

// A record file when the parser finds a video frame in its first bytes.
bool IsRecordFile(const std::string& path)
{
    // The test looks at the first 1 MiB. If the parser yields no suitable video frame from that,
    // the file is left to DecodeMediaFile.
    const std::vector<uint8_t> head = ReadHead(path, 1 << 20);
    std::unique_ptr<CorsaneParser, ParserCloser> parser(H264_PARSER_Create(H264_PARSER_STREAM_PLAY));
    if (!parser || head.empty() ||
        H264_PARSER_InputData(parser.get(), head.data(), static_cast<uint32_t>(head.size())) != H264_PARSER_OK)
        return false;
    while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser.get()))
        if (f->type == H264_PARSER_TYPE_VIDEO && f->subtype != H264_PARSER_SUBTYPE_PENDING)
            return true;
    return false;
}

// Feeds the file to the parser in pieces of 1 MiB and takes out all the frames it has before
// giving it more. It uses a new parser, so the bytes already seen by IsRecordFile are parsed again
// from the start.
bool DecodeRecordFile(const std::string& path, CGrayOut& out, std::string* error)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    std::unique_ptr<CorsaneParser, ParserCloser> parser(H264_PARSER_Create(H264_PARSER_STREAM_PLAY));
    avh::FramePtr frame(av_frame_alloc());
    avh::PacketPtr pkt(av_packet_alloc());
    if (!parser || !frame || !pkt) {
        *error = "out of memory";
        return false;
    }
    avh::CodecPtr codec;
    uint32_t coding = 0;
    std::vector<uint8_t> chunk(1 << 20);
    for (;;) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got > 0 &&
            H264_PARSER_InputData(parser.get(), chunk.data(), static_cast<uint32_t>(got)) != H264_PARSER_OK) {
            *error = "out of memory";
            return false;
        }
        while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser.get())) {
            if (f->type != H264_PARSER_TYPE_VIDEO || f->subtype == H264_PARSER_SUBTYPE_PENDING ||
                f->payloadLength == 0)
                continue;
            // The decoder is opened at the first video frame, when the coding is known, and
            // replaced when a later frame has a different coding.
            if (!codec || f->coding != coding) {
                if (codec && !Receive(codec.get(), frame.get(), out, error))
                    return false;
                const AVCodec* decoder = avcodec_find_decoder(
                    f->coding == H264_PARSER_CODING_H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
                codec.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
                if (!codec || avcodec_open2(codec.get(), decoder, nullptr) < 0) {
                    *error = "no decoder for the record file's video";
                    return false;
                }
                coding = f->coding;
            }
            // A packet of its own, padded as the decoder reads past the end.
            if (av_new_packet(pkt.get(), static_cast<int>(f->payloadLength)) < 0) {
                *error = "out of memory";
                return false;
            }
            std::memcpy(pkt->data, f->payload, f->payloadLength);
            const int r = avcodec_send_packet(codec.get(), pkt.get());
            // The decoder keeps its own reference to the data, so the packet can be emptied at
            // once, whatever the result, and used for the next frame.
            av_packet_unref(pkt.get());
            // Invalid data is passed over, so one damaged frame does not stop the rest of the
            // file; other errors end the decoding.
            if (r < 0 && r != AVERROR_INVALIDDATA) {
                *error = AvError("decoder", r);
                return false;
            }
            if (!Receive(codec.get(), frame.get(), out, error))
                return false;
        }
        // A short read ends the loop. A file of exactly 2 MiB takes a third pass that reads
        // nothing and then stops.
        if (got < chunk.size())
            break;
    }
    if (codec) {
        // The null packet marks the end of the stream. A decoder may hold pictures back to put
        // them in display order, and the last ones come out only after this.
        avcodec_send_packet(codec.get(), nullptr);
        return Receive(codec.get(), frame.get(), out, error);
    }
    *error = "the record file holds no picture";
    return false;
}

bool DecodeMediaFile(const std::string& path, CGrayOut& out, std::string* error)
{
    AVFormatContext* raw = nullptr;
    int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        *error = AvError(path, r);
        return false;
    }
    // Ownership starts here because a failed open has already freed the context.
    std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
    avformat_find_stream_info(fmt.get(), nullptr);
    const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        *error = path + " holds no picture";
        return false;
    }
    // The parameters belong to the format context, which is declared before the decoder and so
    // outlives it.
    const AVCodecParameters* par = fmt->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    avh::CodecPtr codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), par) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        *error = path + ": no decoder for its pictures";
        return false;
    }
    avh::FramePtr frame(av_frame_alloc());
    avh::PacketPtr pkt(av_packet_alloc());
    if (!frame || !pkt) {
        *error = "out of memory";
        return false;
    }
    while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
        // Packets of other streams, such as sound, are dropped; the drain below then simply finds
        // nothing new.
        if (pkt->stream_index == stream) {
            r = avcodec_send_packet(codec.get(), pkt.get());
            if (r < 0 && r != AVERROR_INVALIDDATA) {
                av_packet_unref(pkt.get());
                *error = AvError("decoder", r);
                return false;
            }
        }
        av_packet_unref(pkt.get());
        if (!Receive(codec.get(), frame.get(), out, error))
            return false;
    }
    avcodec_send_packet(codec.get(), nullptr);
    return Receive(codec.get(), frame.get(), out, error);
}

}  // namespace

// Calls the function in the order in which pictures leave the decoder. A false result can follow
// pictures already delivered, since an error may come in the middle of the file.
bool ForEachPicture(const std::string& path, const std::function<void(const GrayPicture&)>& each,
                    std::string* error)
{
    CGrayOut out(each);
    if (IsRecordFile(path))
        return DecodeRecordFile(path, out, error);
    return DecodeMediaFile(path, out, error);
}

bool WindowRect(Display* display, unsigned long window, Rect* out)
{
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, window, &attrs) == 0)
        return false;
    int x = 0, y = 0;
    Window child = 0;
    // A window's own x and y are relative to its parent, which may be a window manager's frame, so
    // its top left corner is translated to root coordinates instead.
    if (!XTranslateCoordinates(display, window, attrs.root, 0, 0, &x, &y, &child))
        return false;
    *out = Rect{x, y, attrs.width, attrs.height};
    return true;
}

// Reads a rectangle in root coordinates, or the whole screen when it is empty. The picture can be
// smaller than asked: x = -10 with width 100 gives 90 columns, starting at screen column 0.
bool GrabRoot(Display* display, Rect rect, GrayPicture* out, std::string* error)
{
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int sw = DisplayWidth(display, screen), sh = DisplayHeight(display, screen);
    if (rect.width <= 0 || rect.height <= 0)
        rect = Rect{0, 0, sw, sh};
    // XGetImage fails for a rectangle that reaches beyond the root window, so it is cut to the
    // screen first.
    const int x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
    const int x1 = std::min(sw, rect.x + rect.width), y1 = std::min(sh, rect.y + rect.height);
    if (x1 <= x0 || y1 <= y0) {
        *error = "the rectangle lies off the screen";
        return false;
    }
    XImage* image = XGetImage(display, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr) {
        *error = "the X server gave no picture of the screen";
        return false;
    }
    out->width = x1 - x0;
    out->height = y1 - y0;
    out->pixels.resize(static_cast<size_t>(out->width) * size_t(out->height));
    const unsigned long rm = image->red_mask, gm = image->green_mask, bm = image->blue_mask;
    auto level = [](unsigned long px, unsigned long mask) {
        // Without a set bit in the mask, the search for its lowest bit below would not end.
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const unsigned long max = mask >> shift;
        // Stretches a channel of any depth to 0-255: with five bits, 16 becomes 16 * 255 / 31 =
        // 131.
        return static_cast<int>(((px & mask) >> shift) * 255 / max);
    };
    // With these masks and the low byte first, memory holds blue, green, red and a spare byte, as
    // LumaOfBgra expects. Other layouts go pixel by pixel with the same weights, so equal colours
    // give equal grey.
    const bool bgra = image->bits_per_pixel == 32 && rm == 0xFF0000 && gm == 0xFF00 && bm == 0xFF &&
                      image->byte_order == LSBFirst;
    if (bgra) {
        std::vector<uint8_t> luma = LumaOfBgra(reinterpret_cast<const uint8_t*>(image->data), out->width,
                                               out->height, image->bytes_per_line);
        out->pixels.swap(luma);
    } else {
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x) {
                const unsigned long px = XGetPixel(image, x, y);
                const int r = level(px, rm), g = level(px, gm), b = level(px, bm);
                out->pixels[static_cast<size_t>(y) * size_t(out->width) + size_t(x)] =
                    static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
            }
    }
    XDestroyImage(image);
    return true;
}

// The pixels come from the root window, so whatever covers the window is in the picture and parts
// off the screen are cut away.
bool GrabWindow(Display* display, unsigned long window, GrayPicture* out, std::string* error)
{
    Rect rect;
    if (!WindowRect(display, window, &rect)) {
        *error = "no such window";
        return false;
    }
    return GrabRoot(display, rect, out, error);
}

// Result i belongs to rects[i], given in root coordinates as WindowRect returns them. One grab
// serves all of them, so the codes come from the same moment; an empty rectangle searches the
// whole screen.
std::vector<std::optional<FrameCode>> ShownCodes(const std::vector<Rect>& rects, Display* display)
{
    std::vector<std::optional<FrameCode>> codes(rects.size());
    if (display == nullptr) {
        // The connection is opened at the first call without a display and then kept for later
        // ones.
        static Display* own = XOpenDisplay(nullptr);
        display = own;
    }
    if (display == nullptr)
        return codes;
    // Waits until the server has handled what this connection sent before, so that drawing
    // requested on it is done before the grab.
    XSync(display, False);
    GrayPicture screen;
    std::string error;
    if (!GrabRoot(display, Rect{}, &screen, &error))
        return codes;
    for (size_t i = 0; i < rects.size(); ++i)
        codes[i] = ReadCode(screen.View(), rects[i]);
    return codes;
}

}  // namespace framecode
