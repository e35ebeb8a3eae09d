// bench_extract: the day probe (Quorbin_IsDateExitRecord over every day of
// a month) against one day load; raw extraction of a whole day of every
// channel of the benchmark disk image against `cp` of the same bytes, both
// warm; and the record-to-AVI conversion of whole records against
// `ffmpeg -c copy` of the same video to AVI in one ffmpeg run, with the
// start of an ffmpeg process taken off; all measured in the same run.
// Usage: bench_extract [IMAGE] (default: bench-image/bench.img of the build
// tree; make it with the target quorbin_bench_image). The last day of the
// image is extracted.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Corsane.h"
#include "BenchSupport.h"
#include "Quorbin.h"
#include "hwPlay/AVIConver.h"

namespace {

namespace fs = std::filesystem;

double Seconds(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

struct Done {
    std::mutex lock;
    std::condition_variable wake;
    int result = 0;
};

void OnProgress(int value, void* user)
{
    auto* d = static_cast<Done*>(user);
    if (value != 10000 && value != -88 && value != -1)
        return;
    std::lock_guard<std::mutex> guard(d->lock);
    d->result = value;
    d->wake.notify_all();
}

int Wait(Done* d)
{
    std::unique_lock<std::mutex> guard(d->lock);
    d->wake.wait(guard, [d] { return d->result != 0; });
    return d->result;
}

uint64_t TreeBytes(const fs::path& dir, std::vector<fs::path>* records)
{
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".h264") {
            total += e.file_size();
            records->push_back(e.path());
        }
    return total;
}

// The video payloads of a record file as one H.264 elementary stream.
bool ElementaryStream(const fs::path& record, const fs::path& out)
{
    FILE* es = std::fopen(out.c_str(), "wb");
    if (es == nullptr)
        return false;
    const bool read = AppendVideoPayloads(record, es) >= 0;
    return std::fclose(es) == 0 && read;
}

// Raw extraction of `span` of every channel into `folder`; seconds, or -1.
double Extract(const DISK_FILE_TIMESPAN& span, const fs::path& folder)
{
    fs::create_directories(folder);
    Done done;
    const auto t0 = std::chrono::steady_clock::now();
    if (Quorbin_ExtractFile(0, 0xFFFF, 0, &span, folder.c_str(), OnProgress, &done) != 1 ||
        Wait(&done) != 10000)
        return -1;
    return Seconds(t0);
}

// One ffmpeg process copying every stream into an AVI file of its own;
// seconds, or -1.
double FfmpegCopy(const std::vector<fs::path>& streams, const fs::path& folder,
                  const char* level = "error")
{
    std::string cmd = std::string("ffmpeg -nostdin -v ") + level + " -y";
    for (const fs::path& es : streams)
        cmd += " -f h264 -i '" + es.string() + "'";
    for (size_t i = 0; i < streams.size(); ++i)
        cmd += " -map " + std::to_string(i) + ":v -c copy '" +
               (folder / ("ffmpeg" + std::to_string(i) + ".avi")).string() + "'";
    const auto t0 = std::chrono::steady_clock::now();
    return std::system(cmd.c_str()) == 0 ? Seconds(t0) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string image = BenchImagePath(argc, argv);
    if (image.empty())
        return 1;
    const std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const fs::path work = tmp + "/bench_extract_" + std::to_string(getpid());
    fs::create_directories(work);
    setenv("QUORBIN_DRIVES", image.c_str(), 1);
    DISK_FILE_DATE day{};
    if (!Quorbin_Init(0, 0) || !Quorbin_Refresh(true) || !Quorbin_GetFileLastDate(0, &day)) {
        std::fprintf(stderr, "the benchmark image does not load\n");
        return 1;
    }

    // One day load on a fresh start, then, on another fresh start (no day
    // loaded), the day probe over the month of that day.
    auto t0 = std::chrono::steady_clock::now();
    if (!Quorbin_LoadDiskFileByDate(0, day)) {
        std::fprintf(stderr, "the last day does not load\n");
        return 1;
    }
    const double load = Seconds(t0);
    Quorbin_Unit();
    if (!Quorbin_Init(0, 0) || !Quorbin_Refresh(true)) {
        std::fprintf(stderr, "the benchmark image does not load again\n");
        return 1;
    }
    int probed = 0, found = 0;
    t0 = std::chrono::steady_clock::now();
    for (uint16_t d = 1; d <= 31; ++d) {
        const DISK_FILE_DATE probe{day.year, day.month, static_cast<uint16_t>(d)};
        ++probed;
        found += Quorbin_IsDateExitRecord(0, probe) ? 1 : 0;
    }
    const double probe = Seconds(t0);
    std::printf("day probe of %d days of %04d-%02d (%d with records): %.4f s; one day load: "
                "%.4f s; ratio probe/load %.2f\n",
                probed, day.year, day.month, found, probe, load, load > 0 ? probe / load : 0.0);
    if (!Quorbin_LoadDiskFileByDate(0, day)) {
        std::fprintf(stderr, "the last day does not load\n");
        return 1;
    }

    // Raw extraction of the whole day of every channel: once to warm the
    // image's pages, then timed; cp then copies what it wrote, from the
    // page cache as well.
    const DISK_FILE_TIMESPAN span{{day.year, day.month, day.day, 0, 0, 0, 0},
                                  {day.year, day.month, day.day, 23, 59, 59, 0}};
    if (Extract(span, work / "warm") < 0) {
        std::fprintf(stderr, "extraction failed\n");
        return 1;
    }
    fs::remove_all(work / "warm");
    const double extract = Extract(span, work / "out");
    if (extract < 0) {
        std::fprintf(stderr, "extraction failed\n");
        return 1;
    }
    std::vector<fs::path> records;
    const uint64_t bytes = TreeBytes(work / "out", &records);
    const std::string cp = "cp -r '" + (work / "out").string() + "' '" + (work / "cp").string() + "'";
    t0 = std::chrono::steady_clock::now();
    if (std::system(cp.c_str()) != 0)
        return 1;
    const double copy = Seconds(t0);
    const double mib = bytes / 1048576.0;
    std::printf("raw extraction of a whole day, %zu records: %.1f MiB in %.3f s (%.0f MiB/s); "
                "cp of the same bytes: %.3f s (%.0f MiB/s); speed extraction/cp %.2f\n",
                records.size(), mib, extract, mib / extract, copy, mib / copy, copy / extract);
    fs::remove_all(work / "cp");

    // AVI conversion of the first record of every channel.
    if (records.empty())
        return 1;
    std::sort(records.begin(), records.end());
    std::vector<fs::path> sources, streams;
    for (const fs::path& r : records) {
        const fs::path folder = r.parent_path().filename();
        bool seen = false;
        for (const fs::path& s : sources)
            seen = seen || s.parent_path().filename() == folder;
        if (seen)
            continue;
        const fs::path es = work / ("es" + std::to_string(sources.size()) + ".h264");
        if (!ElementaryStream(r, es))
            return 1;
        sources.push_back(r);
        streams.push_back(es);
    }
    uint64_t sourceBytes = 0;
    t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < sources.size(); ++i) {
        AVIConver conv;
        const fs::path avi = work / ("ours" + std::to_string(i) + ".avi");
        if (!conv.Init(sources[i].c_str(), avi.c_str(), nullptr, nullptr) || !conv.Start())
            return 1;
        conv.Join();
        if (conv.Result() != 0) {
            std::fprintf(stderr, "conversion failed\n");
            return 1;
        }
        sourceBytes += fs::file_size(sources[i]);
    }
    const double ours = Seconds(t0);
    // The start of an ffmpeg process: the same command on one picture.
    const fs::path tiny = work / "tiny.h264";
    {
        FILE* out = std::fopen(tiny.c_str(), "wb");
        FILE* in = std::fopen(streams.front().c_str(), "rb");
        std::vector<char> head(64 * 1024);
        const size_t n = in != nullptr ? std::fread(head.data(), 1, head.size(), in) : 0;
        if (out != nullptr)
            std::fwrite(head.data(), 1, n, out);
        if (in != nullptr)
            std::fclose(in);
        if (out != nullptr)
            std::fclose(out);
    }
    double start = 1e9;
    for (int i = 0; i < 3; ++i)
        start = std::min(start, FfmpegCopy({tiny}, work, "fatal"));  // a cut last picture
    const double theirs = FfmpegCopy(streams, work);
    if (start < 0 || theirs < 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const double net = std::max(1e-3, theirs - start);
    std::printf("AVI conversion of %zu whole records (%.1f MiB): %.3f s; ffmpeg -c copy of the "
                "same video in one run: %.3f s less %.3f s of process start = %.3f s; "
                "time ours/ffmpeg %.2f\n",
                sources.size(), sourceBytes / 1048576.0, ours, theirs, start, net, ours / net);
    Quorbin_Unit();
    fs::remove_all(work);
    return 0;
}
