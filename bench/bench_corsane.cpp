// bench_corsane: splitting a record file into frames, against `cp` of the
// same bytes in the same run. Usage: bench_corsane [MiB] (default 256).
//
// The stream is what a 704x576 channel at 25 fps writes: a key frame and an
// info frame each second, 24 pictures and 8 audio frames between them.
#include "Corsane.h"
#include "CorsaneWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

std::vector<uint8_t> Payload(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> p(n);
    for (auto& b : p) b = uint8_t(0x10 + rng() % 0xF0);
    p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 1, p[4] = 0x65;
    return p;
}

long PeakRssKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

} // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string src = dir + "/bench_corsane_" + std::to_string(getpid()) + ".h264";
    const std::string dst = src + ".copy";

    // Write the record file in one-second blocks.
    std::mt19937 rng(1);
    const auto key = Payload(rng, 60000), pic = Payload(rng, 12000);
    std::vector<uint8_t> audio(320, 0x55);
    FILE* out = std::fopen(src.c_str(), "wb");
    if (!out) {
        std::perror(src.c_str());
        return 1;
    }
    size_t written = 0, frames = 0;
    for (uint32_t t = CorsaneTimeStamp({2026, 6, 15, 0, 0, 0}); written < (mib << 20); ++t) {
        std::vector<uint8_t> block;
        CCorsaneWriter w(&block);
        const CorsaneTime now = CorsaneTimeFromStamp(t);
        bool ok = w.KeyFrame(now, 2, 0, 25, 704, 576, key.data(), key.size());
        ok = ok && w.InfoFrame(now, 0, "GPS:$GPRMC,120000,A,4807.038,N,01131.000,E,022.4,084.4,150626,,;SPEED:40;");
        for (int i = 0; ok && i < 24; ++i) {
            ok = w.VideoFrame(now, pic.data(), pic.size());
            if (ok && i % 3 == 0) ok = w.AudioFrame(now, 14, 1, 16, 8000, audio.data(), audio.size());
        }
        if (!ok || std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
            std::fprintf(stderr, "cannot write the record file\n");
            std::fclose(out);
            std::remove(src.c_str());
            return 1;
        }
        written += block.size();
        frames += 34;
    }
    std::fclose(out);

    // Reference: cp of the same bytes (the file is in the page cache now).
    auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(("cp " + src + " " + dst).c_str());
    const double cpSeconds = Seconds(t0);
    std::remove(dst.c_str());

    // Parse: read in 64 KiB pieces as the play threads do, take every frame.
    t0 = std::chrono::steady_clock::now();
    FILE* in = std::fopen(src.c_str(), "rb");
    H264_PARSER_HANDLE parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    std::vector<uint8_t> piece(65536);
    size_t got = 0, n;
    uint64_t payloadBytes = 0;
    while (in && parser && (n = std::fread(piece.data(), 1, piece.size(), in)) > 0) {
        if (H264_PARSER_InputData(parser, piece.data(), uint32_t(n)) != H264_PARSER_OK) break;
        while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser)) {
            payloadBytes += f->payloadLength;
            ++got;
        }
    }
    const double parseSeconds = Seconds(t0);
    if (in) std::fclose(in);
    H264_PARSER_Destroy(parser);
    std::remove(src.c_str());

    const double mb = double(written) / (1 << 20);
    std::printf("record file        %.0f MiB, %zu frames (%zu parsed, %llu payload bytes)\n", mb,
                frames, got, static_cast<unsigned long long>(payloadBytes));
    std::printf("parse, 64 KiB     %8.1f MiB/s  %8.3f s\n", mb / parseSeconds, parseSeconds);
    std::printf("cp (reference)    %8.1f MiB/s  %8.3f s%s\n", mb / cpSeconds, cpSeconds,
                rc ? "  (cp failed)" : "");
    std::printf("parse / cp time    %.2f\n", parseSeconds / cpSeconds);
    std::printf("peak memory        %ld KiB\n", PeakRssKb());
    return got == frames ? 0 : 1;
}
