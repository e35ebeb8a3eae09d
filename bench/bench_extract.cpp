// bench_extract: raw extraction of one channel's day from the benchmark
// disk image against `cp` of the same bytes, and the record-to-AVI
// conversion of one file against `ffmpeg -c copy` of the same video to AVI,
// all measured in the same run. Usage: bench_extract [IMAGE] (default:
// bench-image/bench.img of the build tree; make it with the target
// quorbin_bench_image). The last day of the image is extracted.
#include <sys/stat.h>
#include <unistd.h>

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
    const bool read = AppendVideoPayloads(record, es);
    return std::fclose(es) == 0 && read;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string image = BenchImagePath(argc, argv);
    if (image.empty())
        return 1;
    const std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const fs::path work = tmp + "/bench_extract_" + std::to_string(getpid());
    fs::create_directories(work / "out");
    setenv("QUORBIN_DRIVES", image.c_str(), 1);
    DISK_FILE_DATE day{};
    if (!Quorbin_Init(0, 0) || !Quorbin_Refresh(true) || !Quorbin_GetFileLastDate(0, &day) ||
        !Quorbin_LoadDiskFileByDate(0, day)) {
        std::fprintf(stderr, "the benchmark image does not load\n");
        return 1;
    }

    // Raw extraction of channel 0, then cp of the bytes it wrote.
    const DISK_FILE_TIMESPAN span{{day.year, day.month, day.day, 0, 0, 0, 0},
                                  {day.year, day.month, day.day, 23, 59, 59, 0}};
    Done done;
    auto t0 = std::chrono::steady_clock::now();
    if (Quorbin_ExtractFile(0, 1, 0, &span, (work / "out").c_str(), OnProgress, &done) != 1 ||
        Wait(&done) != 10000) {
        std::fprintf(stderr, "extraction failed\n");
        return 1;
    }
    const double extract = Seconds(t0);
    std::vector<fs::path> records;
    const uint64_t bytes = TreeBytes(work / "out", &records);
    const std::string cp = "cp -r '" + (work / "out").string() + "' '" + (work / "cp").string() + "'";
    t0 = std::chrono::steady_clock::now();
    if (std::system(cp.c_str()) != 0)
        return 1;
    const double copy = Seconds(t0);
    std::printf("raw extraction: %.1f MiB in %.3f s (%.1f MiB/s); cp: %.3f s; ratio %.2f\n",
                bytes / 1048576.0, extract, bytes / 1048576.0 / extract, copy, extract / copy);

    // AVI conversion of the first record against ffmpeg -c copy.
    if (records.empty())
        return 1;
    const fs::path record = records.front();
    const fs::path es = work / "video.h264";
    if (!ElementaryStream(record, es))
        return 1;
    AVIConver conv;
    t0 = std::chrono::steady_clock::now();
    if (!conv.Init(record.c_str(), (work / "ours.avi").c_str(), nullptr, nullptr) ||
        !conv.Start())
        return 1;
    conv.Join();
    const double ours = Seconds(t0);
    if (conv.Result() != 0) {
        std::fprintf(stderr, "conversion failed\n");
        return 1;
    }
    const std::string ff = "ffmpeg -nostdin -v error -y -f h264 -i '" + es.string() +
                           "' -c copy '" + (work / "ffmpeg.avi").string() + "'";
    t0 = std::chrono::steady_clock::now();
    if (std::system(ff.c_str()) != 0)
        return 1;
    const double theirs = Seconds(t0);
    std::printf("AVI conversion of %.1f MiB: %.3f s; ffmpeg -c copy: %.3f s; ratio %.2f\n",
                fs::file_size(record) / 1048576.0, ours, theirs, ours / theirs);
    Quorbin_Unit();
    fs::remove_all(work);
    return 0;
}
