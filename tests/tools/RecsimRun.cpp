/*
 * Turns a scenario into a recording on disk and reads parts of it back for checks. RunScenario
 * makes a folder, runs the recorder into it and parses the manifest; TinyRun keeps one such result
 * for all its callers. A failure is reported through ok and error, so callers check ok before they
 * use the manifest or the paths built from it.
 */
#include "RecsimRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Recorder.h"

namespace recsimtest {

CScenario Tiny()
{
    CScenario s;
    s.name = "tiny";
    s.year = 2025;
    s.month = 12;
    s.day = 31;
    s.startHour = 10;
    s.days = 1;
    s.channels = 2;
    s.filesPerDay = 2;
    s.fileSeconds = 3;
    s.gapSeconds = 57;
    s.width = 352;
    s.height = 288;
    s.fps = 25;
    s.gop = 1;  // intra pictures at a low quantiser: files of several clusters
    s.qp = 4;
    s.noise = 25;
    s.alarmEvery = 2;
    s.alarmKinds = "A";
    s.picturesPerDay = 1;
    s.route = {{22.5431, 114.0579}, {22.5531, 114.0679}};
    s.speedKmh = 36;
    s.diskMiB = 1024;
    s.backup = true;
    return s;
}

namespace {

// Removes the output folders when the program ends.
struct Folders {
    std::vector<std::string> dirs;
    ~Folders()
    {
        // The overload with an error code does not throw, which matters in a destructor at program
        // end.
        std::error_code ec;
        for (const std::string& d : dirs)
            std::filesystem::remove_all(d, ec);
    }
};

Folders& TempFolders()
{
    static Folders folders;
    return folders;
}

}  // namespace

Run RunScenario(const CScenario& s)
{
    Run r;
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/recsim-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        r.error = "mkdtemp";
        return r;
    }
    r.dir = tmpl;
    // Registered before the recorder runs, so that the folder of a failed run is removed too.
    TempFolders().dirs.push_back(r.dir);
    CRecorderOutput out;
    r.ok = RunRecorder(s, r.dir, &out, &r.error);
    if (r.ok) {
        std::ifstream f(out.manifest);
        r.manifest = nlohmann::json::parse(f);
    }
    return r;
}

const Run& TinyRun()
{
    static const Run run = RunScenario(Tiny());
    return run;
}

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t size)
{
    std::vector<uint8_t> out(size);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    ssize_t n = ::pread(fd, out.data(), size, static_cast<off_t>(offset));
    ::close(fd);
    // A short read, as at the end of the file, gives an empty vector rather than a partly filled
    // one.
    if (n != static_cast<ssize_t>(size))
        return {};
    return out;
}

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace recsimtest
