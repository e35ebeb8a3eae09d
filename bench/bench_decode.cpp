// Decoding speed of CVideoDecode (software, threaded) beside the ffmpeg
// program decoding the same H.264 stream in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "BenchSupport.h"
#include "hwPlay/Decode/CVideoDecode.h"

namespace {

constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kFrames = 300;

// Makes the input in memory, so that encoding stays outside the measured time. The packets added
// belong to the caller, which must free them.
bool Encode(std::vector<AVPacket*>* packets)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 25};
    ctx->gop_size = 50;
    // Without B-frames the packets come out in display order.
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame, 0);
    // Takes packets until the encoder reports an error code, which covers both "needs more input"
    // and "end of stream". The packet allocated for that last attempt is freed.
    auto drain = [&] {
        for (;;) {
            AVPacket* pkt = av_packet_alloc();
            if (avcodec_receive_packet(ctx, pkt) < 0) {
                av_packet_free(&pkt);
                return;
            }
            packets->push_back(pkt);
        }
    };
    for (int i = 0; i < kFrames; ++i) {
        // The encoder may still hold a reference to the previous picture; this call then gives the
        // frame a buffer of its own before it is drawn over.
        av_frame_make_writable(frame);
        FillTestPattern(frame, i);
        // Counted in units of the time base, so picture 25 stands at one second.
        frame->pts = i;
        avcodec_send_frame(ctx, frame);
        drain();
    }
    // A null frame ends the input and makes the encoder hand over the pictures it has delayed.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return !packets->empty();
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main()
{
    av_log_set_level(AV_LOG_ERROR);
    std::vector<AVPacket*> packets;
    if (!Encode(&packets)) {
        std::fprintf(stderr, "bench_decode: libx264 encoding failed\n");
        return 1;
    }
    // mkstemp writes the final name into this array, so it cannot be a string constant.
    char path[] = "/tmp/bench_decode_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 1;
    // libx264 puts start codes and parameter sets in the packets by default, so writing them end
    // to end gives the raw stream that ffmpeg reads with -f h264.
    for (AVPacket* p : packets) {
        if (write(fd, p->data, size_t(p->size)) != p->size) {
            close(fd);
            unlink(path);
            return 1;
        }
    }
    close(fd);

    CVideoDecode dec;
    VideoDecodeParams params;
    params.width = kWidth;
    params.height = kHeight;
    if (!dec.Init(params))
        return 1;
    AVFrame* frame = av_frame_alloc();
    int decoded = 0;
    // The clock starts after Init, so setting up the decoder is not counted, whereas the ffmpeg
    // time includes its process start.
    auto start = std::chrono::steady_clock::now();
    for (AVPacket* p : packets) {
        dec.Send(p);
        while (dec.Recv(frame)) {
            ++decoded;
            // Releases the picture so that the same frame object can take the next one.
            av_frame_unref(frame);
        }
    }
    // Signals the end of the stream; the loop then collects the pictures still held back, without
    // which the count could fall short of kFrames.
    dec.Send(nullptr);
    while (dec.Recv(frame)) {
        ++decoded;
        av_frame_unref(frame);
    }
    double ours = Seconds(start);
    av_frame_free(&frame);

    std::string cmd = std::string("ffmpeg -nostdin -hide_banner -loglevel error -f h264 -i ") +
                      path + " -f null - 2>/dev/null";
    start = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    double ref = Seconds(start);
    unlink(path);
    for (AVPacket* p : packets)
        av_packet_free(&p);

    std::printf("decode %dx%d H.264, %d frames\n", kWidth, kHeight, kFrames);
    std::printf("  CVideoDecode: %d frames in %.3f s (%.1f fps)\n", decoded, ours, decoded / ours);
    // Without a usable ffmpeg there is nothing to compare with, and the result rests on the
    // picture count alone.
    if (rc != 0) {
        std::printf("  ffmpeg: not run (exit %d)\n", rc);
        return decoded == kFrames ? 0 : 1;
    }
    std::printf("  ffmpeg:       %d frames in %.3f s (%.1f fps, process start included)\n", kFrames,
                ref, kFrames / ref);
    // Above 1 means CVideoDecode was faster. With 300 frames in 0.5 s against 0.25 s, it is 600 /
    // 1200, or 0.50.
    std::printf("  speed ratio CVideoDecode/ffmpeg: %.2f\n", (decoded / ours) / (kFrames / ref));
    return decoded == kFrames ? 0 : 1;
}
