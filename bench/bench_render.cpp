// Frames per second and CPU per frame of both video renderers drawing into
// an X11 window of the picture's size, beside ffmpeg converting the same
// pictures to BGRA (its swscale path) in the same run; then the CPU per
// picture of render type 1 (EGL) against type 0 (XPutImage), and the
// GL_RENDERER that drew.
//
// Uses $DISPLAY when set, else starts an Xvfb of its own.
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <GLES2/gl2.h>

#include "BenchSupport.h"
#include "hwPlay/Render/VideoRender.h"


namespace {

double CpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A YUV 4:2:0 picture the caller frees, or null when its buffer cannot be had. Luma runs
// diagonally from 16 to 235; chroma wraps at 256, so at width 1280 column 639 of the first chroma
// plane holds 127. Rows may be padded, which is why every index goes through linesize.
AVFrame* MakeFrame(int w, int h)
{
    AVFrame* f = av_frame_alloc();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(f, 64) < 0)
        return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(16 + (x + y) % 220);
    for (int i = 1; i < 3; ++i)
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
                f->data[i][y * f->linesize[i] + x] = static_cast<uint8_t>(i == 1 ? x : y);
    return f;
}

struct Result {
    double fps = 0;
    double cpuMs = 0;
};

std::string g_glRenderer = "(none)";

// Draws two pictures in turn, so that every picture uploads new planes.
Result RunRenderer(Display* dpy, uint32_t type, AVFrame* frame, int frames, bool adjust)
{
    // The clone shares the frame's planes until av_frame_make_writable copies them; only then can
    // the pattern be drawn without changing the caller's picture. If cloning fails, the frame
    // itself serves as both pictures.
    AVFrame* other = av_frame_clone(frame);
    if (other != nullptr && av_frame_make_writable(other) == 0)
        FillTestPattern(other, 1);
    AVFrame* const pictures[2] = {frame, other != nullptr ? other : frame};
    Result r;
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0,
                                     static_cast<unsigned>(frame->width),
                                     static_cast<unsigned>(frame->height), 0, 0, 0);
    XMapWindow(dpy, win);
    XSync(dpy, False);
    std::unique_ptr<CVideoRender> render(CreateVideoRender(type));
    render->SetWindow(win);
    // When Init fails the result stays all zero, which the table shows as 0 fps and main turns
    // into a ratio of 0.
    if (render->Init(RenderParams{})) {
        if (type == 1) {
            // The renderer's context is current on this thread after Init.
            const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            if (name != nullptr)
                g_glRenderer = name;
        }
        if (adjust)
            render->SetColor(60, 55, 70, 45);
        // Drawn before the clocks are read, so that first-picture costs stay out of the figures.
        RenderFrame(render.get(), frame);  // warm-up
        const double t0 = Now(), c0 = CpuSeconds();
        int drawn = 0;
        for (int i = 0; i < frames; ++i)
            drawn += RenderFrame(render.get(), pictures[i % 2]) ? 1 : 0;
        const double t = Now() - t0, c = CpuSeconds() - c0;
        // Only pictures that RenderFrame reports as drawn count: 200 drawn in 0.5 s with 0.1 s of
        // CPU give 400 fps and 0.5 ms.
        if (drawn > 0) {
            r.fps = drawn / t;
            r.cpuMs = c * 1000.0 / drawn;
        }
        render->Uninit();
    }
    XDestroyWindow(dpy, win);
    XSync(dpy, False);
    av_frame_free(&other);
    return r;
}

// Wall seconds of one ffmpeg run over that many copies of the frame, -1 when it fails and 0 when
// the file cannot be opened. The clock starts after the file is written, so making it is not
// counted.
double TimeFfmpeg(AVFrame* frame, int frames)
{
    const std::string path = "/tmp/bench_render_" + std::to_string(getpid()) + ".yuv";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    for (int n = 0; n < frames; ++n) {
        // The rawvideo input expects no row padding, so rows go out one by one at the picture's
        // width; 704x576 makes 608256 bytes a picture.
        for (int y = 0; y < frame->height; ++y)
            std::fwrite(frame->data[0] + y * frame->linesize[0], 1, frame->width, f);
        for (int i = 1; i < 3; ++i)
            for (int y = 0; y < frame->height / 2; ++y)
                std::fwrite(frame->data[i] + y * frame->linesize[i], 1, frame->width / 2, f);
    }
    std::fclose(f);
    const std::string size = std::to_string(frame->width) + "x" + std::to_string(frame->height);
    const std::string cmd = "ffmpeg -v error -threads 1 -f rawvideo -pix_fmt yuv420p -s " + size +
                            " -i " + path + " -vf format=bgra -f null - 2>/dev/null";
    const double t0 = Now();
    const int rc = std::system(cmd.c_str());
    const double t = Now() - t0;
    unlink(path.c_str());
    return rc == 0 ? t : -1;
}

// ffmpeg reading the same raw pictures and converting them to BGRA; a run
// of one picture measures its start-up, which is taken off.
double RunFfmpeg(AVFrame* frame, int frames)
{
    const double one = TimeFfmpeg(frame, 1);
    const double all = TimeFfmpeg(frame, frames + 1);
    // The long run has one picture more than asked for, so the difference covers exactly frames:
    // 0.1 s and 0.6 s for 200 give 400 fps. 0 means no usable figure.
    return one >= 0 && all > one ? frames / (all - one) : 0;
}
}  // namespace

int main()
{
    // Comes before XOpenDisplay(nullptr), which takes the display's name from DISPLAY.
    if (!StartXvfb()) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    std::printf("%-9s %-22s %9s %11s %12s %9s\n", "size", "renderer", "fps", "cpu ms/fr",
                "ffmpeg fps", "ratio");
    const int sizes[3][2] = {{352, 288}, {704, 576}, {1280, 720}};
    struct Ratio {
        int w, h;
        double plain, adjusted;
    };
    std::vector<Ratio> ratios;
    for (const auto& s : sizes) {
        AVFrame* frame = MakeFrame(s[0], s[1]);
        const int frames = s[0] >= 1280 ? 100 : 200;
        const double ref = RunFfmpeg(frame, frames);
        struct {
            uint32_t type;
            bool adjust;
            const char* name;
        } const runs[] = {{0, false, "XPutImage"},
                          {0, true, "XPutImage colour adj"},
                          {1, false, "EGL"},
                          {1, true, "EGL colour adj"}};
        // Filled in the order of runs: 0 and 1 are type 0 plain and adjusted, 2 and 3 type 1
        // likewise. The ratios below rely on it, so a new or moved run must change those indices.
        Result results[4];
        int n = 0;
        for (const auto& run : runs) {
            const Result r = RunRenderer(dpy, run.type, frame, frames, run.adjust);
            results[n++] = r;
            std::printf("%4dx%-4d %-22s %9.1f %11.2f %12.1f %9.2f\n", s[0], s[1], run.name, r.fps,
                        r.cpuMs, ref, ref > 0 ? r.fps / ref : 0.0);
        }
        // 0.3 ms for type 1 against 0.6 ms for type 0 gives 0.5, so below 1 type 1 used less CPU.
        // A type 0 that drew nothing gives 0 instead of a division by zero.
        ratios.push_back({s[0], s[1], results[0].cpuMs > 0 ? results[2].cpuMs / results[0].cpuMs : 0,
                          results[1].cpuMs > 0 ? results[3].cpuMs / results[1].cpuMs : 0});
        av_frame_free(&frame);
    }
    std::printf("cpu ms/fr counts this process only (not the X server's share).\n");
    std::printf("GL_RENDERER: %s\n", g_glRenderer.c_str());
    for (const Ratio& r : ratios)
        std::printf("%4dx%-4d CPU per picture type 1 / type 0: %.2f (colour adjusted: %.2f)\n",
                    r.w, r.h, r.plain, r.adjusted);
    // The connection is closed while its server is still running; stopping the server comes last.
    XCloseDisplay(dpy);
    StopXvfb();
    return 0;
}
