/*
 * Gives benchmarks a display, an image path, test pictures and a raw video stream. StartXvfb and
 * StopXvfb share the server's process id, and StartXvfb changes the environment, so it has to run
 * before anything connects to the display. The other functions keep no state between calls.
 */
#include "BenchSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "Corsane.h"
#include "XvfbServer.h"

namespace {
// Stays -1 while no server of our own is running, also when an existing DISPLAY was used.
pid_t g_xvfb = -1;
}

bool StartXvfb()
{
    if (getenv("DISPLAY"))
        return true;
    std::string display, why;
    if (!SpawnXvfb("1600x1200x24", false, &g_xvfb, &display, &why))
        return false;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return true;
}

void StopXvfb()
{
    StopXvfb(g_xvfb);
    // Forgets the process id, so a second call does not act on a process that has ended.
    g_xvfb = -1;
}

std::string BenchImagePath(int argc, char** argv)
{
    const char* build = std::getenv("QUORBIN_BINARY_DIR");
    const std::string image =
        argc > 1 ? argv[1]
                 : std::string(build != nullptr ? build : ".") + "/bench-image/bench.img";
    if (access(image.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "%s missing: build the target quorbin_bench_image\n", image.c_str());
        return "";
    }
    // The simulator writes the manifest once the image is whole: an image
    // without it is still being recorded, or its recording was cut short,
    // and holds no index yet.
    const std::string manifest = image.substr(0, image.rfind('.')) + ".json";
    // For bench.img this looks for bench.json; only whether it can be read is checked, not what it
    // holds.
    if (access(manifest.c_str(), R_OK) != 0) {
        std::fprintf(stderr,
                     "%s has no manifest %s: its recording is not finished; build the target "
                     "quorbin_bench_image again and let it end\n",
                     image.c_str(), manifest.c_str());
        return "";
    }
    return image;
}

void FillTestPattern(AVFrame* frame, int i)
{
    // Rows are stepped by linesize, which may be larger than the width. The cast keeps the low
    // eight bits: x 40 with y and i at 0 gives 400, stored as 144.
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] =
                static_cast<uint8_t>((x * x + y * 3 + i * 5) >> 2);
    // The two chroma planes have half the width and half the height.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < frame->height / 2; ++y)
            for (int x = 0; x < frame->width / 2; ++x)
                frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(x * p + y + i);
}

long AppendVideoPayloads(const std::filesystem::path& record, std::FILE* es)
{
    std::FILE* in = std::fopen(record.c_str(), "rb");
    if (in == nullptr)
        return -1;
    long pictures = 0;
    H264_PARSER_HANDLE p = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    std::vector<uint8_t> block(1 << 16);
    size_t n;
    // A frame may span two blocks, so the parser is kept across reads, and the frames it has ready
    // are taken after each block.
    while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
        H264_PARSER_InputData(p, block.data(), static_cast<uint32_t>(n));
        while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(p))
            if (f->type == H264_PARSER_TYPE_VIDEO && f->subtype != H264_PARSER_SUBTYPE_PENDING) {
                std::fwrite(f->payload, 1, f->payloadLength, es);
                ++pictures;
            }
    }
    H264_PARSER_Destroy(p);
    std::fclose(in);
    return pictures;
}
