// 16 engine ports playing a 704x576 record stream at speed level 0 and at
// the highest level: pictures per second per port, CPU per picture and peak
// memory, beside the ffmpeg program decoding the same H.264 in one thread
// in the same run. Usage: bench_ports [record file] (without one, a stream
// of the test pattern is encoded here).
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "BenchSupport.h"
#include "Corsane.h"
#include "CorsaneWriter.h"
#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/Render/PcmRender.h"
#include "hwPlay/Render/VideoRender.h"

namespace {

// The port numbers 0 to kPorts - 1 also index g_pictures, so one constant must size both the array
// and the loops.
constexpr int kPorts = 16;
constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kSeconds = 12;
constexpr double kRunSeconds = 4.0;

// Atomic because pictures may be counted on other threads while RunPorts adds the counters up.
std::atomic<long> g_pictures[kPorts];

// Counts the pictures it is given and draws nothing.
class CCountingRender : public CVideoRender {
public:
    explicit CCountingRender(int port) : m_port(port) {}
    bool Init(const RenderParams&) override { return true; }
    void Uninit() override {}
    bool Render(const AVFrame*) override
    {
        ++g_pictures[m_port];
        return true;
    }
    void SetColor(int, int, int, int) override {}
    void GetColor(int*, int*, int*, int*) override {}
    bool SetOsdFont(uint32_t, uint32_t) override { return true; }

private:
    int m_port;
};

// Encodes the test pattern into records, a sound record after each picture. False when libx264 is
// missing or does not open, when a record cannot be written, or when no picture came out.
bool EncodeStream(std::vector<uint8_t>* out)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 25};
    ctx->gop_size = 25;
    // Without B-frames packets leave the encoder in picture order, so the count of packets written
    // also gives each picture's time.
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return false;
    }
    CCorsaneWriter writer(out);
    const uint32_t start = CorsaneTimeStamp(CorsaneTime{2024, 5, 1, 12, 0, 0});
    // One byte a sample at 8000 Hz makes 320 bytes 40 ms of sound, the length of one picture at 25
    // a second.
    std::vector<uint8_t> alaw(320, 0xD5);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame, 0);
    int written = 0;
    bool ok = true;
    // Takes every packet that is ready, possibly none. The count in written carries on across
    // calls, and a failed record clears ok, which ends this loop and the encoding loop.
    auto drain = [&] {
        AVPacket* pkt = av_packet_alloc();
        while (ok && avcodec_receive_packet(ctx, pkt) >= 0) {
            // Whole seconds only: packets 0 to 24 get start, packet 25 gets start + 1.
            const CorsaneTime t = CorsaneTimeFromStamp(start + written / 25);
            ok = (pkt->flags & AV_PKT_FLAG_KEY)
                     ? writer.KeyFrame(t, H264_PARSER_CODING_H264, 0, 25, kWidth, kHeight, pkt->data,
                                       static_cast<size_t>(pkt->size))
                     : writer.VideoFrame(t, pkt->data, static_cast<size_t>(pkt->size));
            ok = ok && writer.AudioFrame(t, H264_PARSER_CODING_G711A, 1, 16, 8000, alaw.data(),
                                         alaw.size());
            ++written;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    };
    for (int i = 0; ok && i < kSeconds * 25; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; drawing into it
        // without this could change a picture not yet encoded.
        av_frame_make_writable(frame);
        FillTestPattern(frame, i);
        frame->pts = i;
        avcodec_send_frame(ctx, frame);
        drain();
    }
    // A null frame tells the encoder that no more pictures come, so that the drain after it gets
    // those still held back.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ok && written > 0;
}

// The video payloads of the stream as one H.264 byte stream.
int ExtractVideo(const std::vector<uint8_t>& stream, std::vector<uint8_t>* h264)
{
    H264_PARSER_HANDLE parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    int frames = 0;
    if (!parser)
        return 0;
    if (H264_PARSER_InputData(parser, stream.data(), static_cast<uint32_t>(stream.size())) ==
        H264_PARSER_OK) {
        while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser)) {
            if (f->type == H264_PARSER_TYPE_VIDEO && f->payloadLength) {
                h264->insert(h264->end(), f->payload, f->payload + f->payloadLength);
                ++frames;
            }
        }
    }
    H264_PARSER_Destroy(parser);
    return frames;
}

// User plus system time in seconds. RUSAGE_CHILDREN counts only children that have ended and been
// waited for, so main reads it after std::system returns.
double CpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct RunResult {
    double fps = 0;      // pictures per second per port
    double cpuMs = 0;    // CPU per picture
    long pictures = 0;
};

RunResult RunPorts(const std::vector<uint8_t>& stream, int level)
{
    CPlayPortTable table;
    for (int port = 0; port < kPorts; ++port) {
        table.SetRenderFactories(
            [port](uint32_t) -> CVideoRender* { return new CCountingRender(port); },
            [](int) -> CAudioRender* { return new CPcmRender("quorbin_bench_no_device"); });
        table.Open(port, nullptr, 0, 4u << 20);
        table.Start(port);
        for (int i = 0; i < level; ++i)
            table.Faster(port);
        // The counters are global, so the second run would otherwise start from the first one's
        // totals.
        g_pictures[port] = 0;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> feeders;
    for (int port = 0; port < kPorts; ++port) {
        // Everything but port is captured by reference, which holds because the feeders are joined
        // before those locals go.
        feeders.emplace_back([&, port] {
            size_t at = 0;
            while (!stop) {
                // The last piece is shorter: a stream of 100000 bytes goes in as 65536 and 34464,
                // and then at is 0 again. The modulo needs a stream that is not empty, which main
                // has made sure of.
                const uint32_t n = static_cast<uint32_t>(std::min<size_t>(65536, stream.size() - at));
                // Refused input leaves at where it was, so the same piece is offered again after
                // the pause and the stream keeps its order.
                if (table.InputData(port, stream.data() + at, n))
                    at = (at + n) % stream.size();  // the stream again from its start
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Warm-up: the first key frames set the ports up.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long before = 0;
    for (auto& p : g_pictures)
        before += p;
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kRunSeconds));
    long after = 0;
    for (auto& p : g_pictures)
        after += p;
    // The sleep may last longer than asked, so the rate uses the measured time, not kRunSeconds.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Read before the feeders are stopped, so that winding down is not counted. It is the whole
    // process's time, the feeders' work included.
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    stop = true;
    for (auto& t : feeders)
        t.join();
    RunResult r;
    r.pictures = after - before;
    // 6400 pictures in 4 s over 16 ports are 100 a second per port; with 3.2 s of CPU each cost
    // 0.5 ms.
    r.fps = r.pictures / elapsed / kPorts;
    r.cpuMs = r.pictures ? cpu * 1000.0 / r.pictures : 0;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_QUIET);
    std::vector<uint8_t> stream;
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (!EncodeStream(&stream)) {
        std::fprintf(stderr, "bench_ports: libx264 encoding failed\n");
        return 1;
    }
    std::vector<uint8_t> h264;
    const int frames = ExtractVideo(stream, &h264);
    // A file that cannot be read ends here too, as its stream is empty. Further down frames is a
    // divisor.
    if (frames == 0) {
        std::fprintf(stderr, "bench_ports: no video frames in the stream\n");
        return 1;
    }
    char path[] = "/tmp/bench_ports_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, h264.data(), h264.size()) != static_cast<ssize_t>(h264.size())) {
        if (fd >= 0) {
            close(fd);
            unlink(path);
        }
        return 1;
    }
    close(fd);

    std::printf("%d ports, %s, %d pictures a loop, %.0f s a run\n", kPorts,
                argc > 1 ? argv[1] : "704x576 H.264 test pattern", frames, kRunSeconds);
    // Elements of a braced list are evaluated left to right, so the run at level 0 finishes before
    // the one at level 5 starts.
    RunResult runs[2] = {RunPorts(stream, 0), RunPorts(stream, 5)};

    const double child0 = CpuSeconds(RUSAGE_CHILDREN);
    const std::string cmd = std::string("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 "
                                        "-f h264 -i ") + path + " -f null - 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    const double refMs = (CpuSeconds(RUSAGE_CHILDREN) - child0) * 1000.0 / frames;
    unlink(path);

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    for (int i = 0; i < 2; ++i) {
        std::printf("  level %d: %.1f pictures/s per port (%ld in all), %.2f ms CPU per picture",
                    i ? 5 : 0, runs[i].fps, runs[i].pictures, runs[i].cpuMs);
        if (rc == 0 && refMs > 0)
            std::printf(", %.2f x ffmpeg -threads 1", runs[i].cpuMs / refMs);
        std::printf("\n");
    }
    if (rc == 0)
        std::printf("  ffmpeg -threads 1: %.2f ms CPU per picture\n", refMs);
    else
        std::printf("  ffmpeg: not run (exit %d)\n", rc);
    std::printf("  peak memory: %.1f MiB\n", ru.ru_maxrss / 1024.0);
    // The exit code asks only for pictures in both runs; a missing ffmpeg does not fail the
    // benchmark.
    return runs[0].pictures > 0 && runs[1].pictures > 0 ? 0 : 1;
}
