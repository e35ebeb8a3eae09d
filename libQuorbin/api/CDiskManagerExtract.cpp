// The extraction job: record files of a span copied into a dated folder tree
// with an index.dat that a local backup folder reader opens, optionally
// converted to AVI, or the pictures of the span as JPEG files.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "api/CDisk.h"
#include "api/CDiskFileReader.h"
#include "api/CDiskManager.h"
#include "hwPlay/CPlayPortTable.h"
#include "api/CDiskManagerSpan.h"
#include "storage/CChannelDayFiles.h"
#include "storage/FSFileEx.h"
#include "storage/LibLog.h"

namespace {

// Bytes per read, and the size of m_block, which the copy routines share on the job thread.
constexpr uint32_t kBlock = 64 * 1024;

// Letter placed in brackets in a record's file name. Kind 0 and anything outside 1 to 8 give R, so
// the index stays inside the table.
const char* KindTag(int kind)
{
    static const char* const kTags[] = {"R", "A", "M", "C", "H", "I", "S", "F", "N"};
    return kind >= 1 && kind <= 8 ? kTags[kind] : "R";
}

// Creates one level only, so callers go from the top down. A directory that already exists counts
// as success, which lets later files and channels reuse the tree.
bool MakeDir(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string Printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* fmt, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, which can exceed the buffer. A
    // result of 3000 is cut to the 2047 characters actually stored; a formatting error gives an
    // empty string.
    return n < 0 ? std::string() : std::string(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
}

// Closes out; false when anything written to it failed.
bool Finish(FILE* out, bool ok)
{
    // Buffered data may reach the disk only at the flush or close, so a full disk can show up here
    // first. The file is closed even when ok is already false.
    if (std::fflush(out) != 0 || std::ferror(out))
        ok = false;
    if (std::fclose(out) != 0)
        ok = false;
    return ok;
}

}  // namespace

// Checks the request and the free space on the caller's thread, then hands the copying to the job
// thread. The busy flag is tested before the arguments, so a bad span passed during a running job
// returns 0, not -1.
int CDiskManager::ExtractFile(int disk, uint32_t channelMask, uint32_t type,
                              const DISK_FILE_TIMESPAN* span, const char* folder,
                              DiskExtractProgress cb, void* user)
{
    if (m_jobBusy.load())
        return 0;
    if (span == nullptr || folder == nullptr || *folder == '\0')
        return -1;
    const uint32_t kindSelect = type == 3 ? 0 : 3;
    uint64_t total = 0;
    if (!QueryTotalFileSize(disk, channelMask, *span, kindSelect, &total))
        return -1;
    struct statvfs vfs;
    if (statvfs(folder, &vfs) != 0)
        return -2;
    // Widened before multiplying so that large volumes do not overflow: 500000 blocks of 4096
    // bytes give 2000000 KB. Free space exactly equal to the total is enough.
    const uint64_t freeKB = uint64_t(vfs.f_bavail) * vfs.f_frsize / 1024;
    LibWriteLog(0, "CDiskManager::ExtractFile",
                "QueryTotalFileSize Ret:%d RecordSize:%llu TotalSize:%llu", 1,
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(freeKB));
    if (freeKB < total)
        return -3;
    // Tested again because the size query takes time in which another caller may have started a
    // job, whose thread and fields must not be touched.
    if (m_jobBusy.load())
        return 0;
    m_jobThread.Close();  // the finished thread of the previous job
    m_disk = disk;
    m_channelMask = channelMask;
    m_type = type;
    m_span = *span;
    m_folder = folder;
    m_progress = cb;
    m_user = user;
    m_totalKB = total;
    m_doneBytes = 0;
    // The fields above must be complete before this call, as the new thread reads them without a
    // lock.
    return StartJob(m_jobThread, m_jobBusy, ProcExtractFiles, this) ? 1 : 0;
}

// Runs the selected channels among the low 16 mask bits in turn, adding up their counts, and turns
// the totals into one final progress value.
uint32_t CDiskManager::ProcExtractFiles(void* self)
{
    auto* m = static_cast<CDiskManager*>(self);
    LibWriteLog(0, "ProcExtractFiles", "m_ExtractChannelMask %u", m->m_channelMask);
    m->m_block.resize(kBlock);
    bool found = false;
    int written = 0;
    int failed = 0;
    for (int n = 0; n < 16 && !m->Cancelled(); ++n) {
        if (!(m->m_channelMask & (1u << n)))
            continue;
        LibWriteLog(0, "ProcExtractFiles", "m_ExtractChannelMask diskManager %d", n);
        if (m->ExtractChannelFiles(n, &written, &failed))
            found = true;
    }
    // Closed before the final call so that the caller finds a complete index. The null pointer
    // makes the next job open the index of its own folder.
    if (m->m_indexFile != nullptr) {
        std::fclose(m->m_indexFile);
        m->m_indexFile = nullptr;
    }
    // The job is over before its final call, so that the caller may start
    // the next one from it. Nothing after a cancel: the library is closing.
    const DiskExtractProgress cb = m->m_progress;
    // Copied while the job still owns the fields; a job started after the busy flag drops would
    // overwrite them.
    void* const user = m->m_user;
    const bool cancelled = m->Cancelled();
    m->m_jobBusy.store(false);
    // One failure outweighs any number of successes: nine files written and one failed give
    // kExtractFailed. Otherwise 10000 means all were copied, and -88 that the span held no files.
    if (!cancelled && cb != nullptr && user != nullptr)
        cb(failed > 0 || (found && written == 0) ? kExtractFailed : written > 0 ? 10000 : -88,
           user);
    return 0;
}

// Reports progress as a whole percentage, rounded down: 1536 KB of 4096 KB gives 37. Bytes are
// summed before the division, so blocks smaller than 1 KB are not lost. Once the count passes the
// estimated total, calls are dropped and the caller never sees more than 100.
void CDiskManager::AddDone(uint64_t bytes)
{
    m_doneBytes += bytes;
    if (m_progress == nullptr || m_user == nullptr || m_totalKB == 0)
        return;
    const uint64_t doneKB = m_doneBytes / 1024;
    if (doneKB > m_totalKB)
        return;
    m_progress(static_cast<int>(double(doneKB) / double(m_totalKB) * 100.0), m_user);
}

// Copies the picture without its 16-byte header, which only serves to find the length. On failure
// or cancel the partial file is removed.
bool CDiskManager::CopyPicture(CFSFileEx& file, const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb+");
    if (out == nullptr)
        return false;
    unsigned char header[16];
    // The seek to the end yields the file's length. A file of 16 bytes or less has no picture and
    // fails, which also keeps the subtraction below from wrapping around.
    const int64_t length = file.Seek(0, 2);
    bool ok = length > 16 && file.Seek(0, 0) == 0 && file.Read(header, 16) == 16;
    uint64_t left = ok ? PictureLength(header, uint64_t(length) - 16) : 0;
    while (ok && left > 0 && !Cancelled()) {
        const uint32_t n =
            file.Read(m_block.data(), static_cast<uint32_t>(std::min<uint64_t>(left, kBlock)));
        if (n == 0)
            break;
        left -= n;
        ok = std::fwrite(m_block.data(), 1, n, out) == n;
        AddDone(n);
    }
    ok = Finish(out, ok && !Cancelled());
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

// Copies from the file's current position to its end, so a seek made by the caller decides where
// the copy begins.
bool CDiskManager::CopyWhole(CFSFileEx& file, const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb+");
    if (out == nullptr)
        return false;
    bool ok = true;
    while (ok && !Cancelled()) {
        const uint32_t n = file.Read(m_block.data(), kBlock);
        if (n == 0)
            break;
        ok = std::fwrite(m_block.data(), 1, n, out) == n;
        LibWriteLog(0, "CDiskManager::ExtractChannelFiles",
                    "ExtractedSize: %llu, ExtractCallUser: %llu",
                    static_cast<unsigned long long>((m_doneBytes + n) / 1024),
                    static_cast<unsigned long long>(m_totalKB));
        AddDone(n);
    }
    // A read that failed ends the copy short of the file's end: the file
    // would not hold what its name says.
    ok = ok && !file.HasReadFailed();
    ok = Finish(out, ok && !Cancelled());
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

// Copies frame by frame from the current position until a frame is later than to, an hhmmss
// number. The parser is needed because only frames carry times; what is written is the frames it
// returns, not the raw blocks.
bool CDiskManager::CopyUntil(CFSFileEx& file, const std::string& path, uint32_t to)
{
    FILE* out = std::fopen(path.c_str(), "wb+");
    if (out == nullptr)
        return false;
    H264_PARSER_Reset(m_parser, 1, H264_PARSER_STREAM_PLAY);
    bool ok = true;
    bool past = false;
    while (ok && !past && !Cancelled()) {
        const uint32_t n = file.Read(m_block.data(), kBlock);
        if (n == 0)
            break;
        // Data the parser refuses fails the whole copy, unlike in the frame job, which just leaves
        // that file.
        if (H264_PARSER_InputData(m_parser, m_block.data(), n) != H264_PARSER_OK) {
            ok = false;
            break;
        }
        while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(m_parser)) {
            // The end second is kept: with to at 103000, a frame at 10:30:00 is written and one at
            // 10:30:01 stops the copy. Frames with year 0 are written without a check.
            if (f->year != 0 && f->hour * 10000 + f->minute * 100 + f->second > to) {
                past = true;
                break;
            }
            if (std::fwrite(f->frame, 1, f->frameLength, out) != f->frameLength) {
                ok = false;
                break;
            }
            AddDone(f->frameLength);
        }
    }
    ok = ok && !file.HasReadFailed();
    ok = Finish(out, ok && !Cancelled());
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

// Receives the converter's progress; only 10000 (done) and -1 (failed) end the wait, other values
// are ignored. The result is set before the flag, both under the lock, so the waiting thread sees
// them together.
void CDiskManager::OnAviProgress(int value, void* self)
{
    auto* m = static_cast<CDiskManager*>(self);
    if (value != 10000 && value != -1)
        return;
    std::lock_guard<std::mutex> guard(m->m_aviLock);
    m->m_aviResult = value == 10000 ? 0 : -1;
    m->m_aviFinished = true;
    m->m_aviWake.notify_all();
}

bool CDiskManager::ConvertAndWait(const std::string& source, const std::string& target)
{
    {
        // Reset before the conversion starts, since its callback may arrive before ConvertToAvi
        // returns. The lock is released first, because a callback made on this same thread would
        // otherwise deadlock.
        std::lock_guard<std::mutex> guard(m_aviLock);
        m_aviFinished = false;
        m_aviResult = -1;
    }
    if (!PlayPortTable().ConvertToAvi(source.c_str(), target.c_str(), 2, OnAviProgress, this))
        return false;
    // The conversion reads a local file and always ends; its callback must
    // not outlive this wait, so even a cancel waits for it.
    std::unique_lock<std::mutex> lock(m_aviLock);
    // The flag is tested before sleeping, so a conversion that has already finished is not missed,
    // and a spurious wake-up does not end the wait.
    m_aviWake.wait(lock, [this] { return m_aviFinished; });
    return m_aviResult == 0;
}

// Copies the channel's files of the span and returns whether there were any, copied or not. The
// counters belong to the whole job and are added to, not reset. A failed file does not stop the
// ones after it.
bool CDiskManager::ExtractChannelFiles(int channel, int* written, int* failed)
{
    const DISK_FILE_DATETIME& s = m_span.start;
    const DISK_FILE_DATETIME& e = m_span.end;
    const uint32_t spanEnd = uint32_t(e.hour) * 10000 + e.minute * 100u + e.second;
    const bool pictures = m_type == 3;
    bool found = false;
    ForEachSpanFile(channel, pictures, [&](const SpanDay& day, const DISK_FILE_INFO& info,
                                           uint32_t fs, uint32_t fe) {
        found = true;
        // What could not be copied is named in the log; the job fails.
        auto fail = [&](uint32_t from, uint32_t to) {
            ++*failed;
            LibWriteLog(2, "CDiskManager::ExtractChannelFiles",
                        "channel %d, %04d-%02d-%02d %06u-%06u not copied", channel + 1,
                        day.day.year, day.day.month, day.day.day, from, to);
        };
        const char* tag = KindTag(info.kind);
        // The top folder is named after the span, so all channels and days of a job share it.
        // Channel index 0 on 1 March of a span to 2 March goes to
        // 2024_03_01_2024_03_02/2024_03_01/01/ under the chosen folder.
        const std::string top =
            Printed("%s/%04d_%02d_%02d_%04d_%02d_%02d/", m_folder.c_str(), s.year, s.month,
                   s.day, e.year, e.month, e.day);
        const std::string dayDir =
            Printed("%s%04d_%02d_%02d/", top.c_str(), day.day.year, day.day.month,
                   day.day.day);
        const std::string chDir = Printed("%s%02d/", dayDir.c_str(), channel + 1);
        if (!MakeDir(top) || !MakeDir(dayDir) || !MakeDir(chDir)) {
            LibWriteLog(2, "CDiskManager::ExtractChannelFiles", "cannot create %s",
                        chDir.c_str());
            fail(fs, fe);
            return;
        }
        // Opened at the first record file and kept open for the rest of the job, so a span without
        // records leaves no index. Append mode keeps the lines of an earlier extraction into the
        // same folder.
        if (!pictures && m_indexFile == nullptr) {
            m_indexFile = std::fopen((top + "index.dat").c_str(), "a+");
            if (m_indexFile == nullptr) {
                LibWriteLog(2, "CDiskManager::ExtractChannelFiles", "cannot open %sindex.dat",
                            top.c_str());
                fail(fs, fe);
                return;
            }
        }
        CFSFileEx file;
        if (!file.Open(info.disk, info.partition, info.firstCluster, 0)) {
            fail(fs, fe);
            return;
        }
        if (pictures) {
            const std::string path = Printed("%s%02d%02d%02d.jpg", chDir.c_str(),
                                            info.startHour, info.startMinute,
                                            info.startSecond);
            if (CopyPicture(file, path))
                ++*written;
            else
                fail(fs, fe);
            file.Close();
            return;
        }
        // The name states the time asked for, not the slightly earlier key picture the data may
        // begin with. For a file from 100000 to 110000, a window of 101500 to 120000 gives
        // 101500_110000.
        uint32_t nameStart = fs;
        uint32_t nameEnd = fe;
        bool ok;
        // Both copies start at the key picture at or before the first
        // second asked: the file opens with a picture that decodes.
        ydt_datetime at{uint32_t(day.day.year), day.day.month, day.day.day, 0,
                        day.from / 10000, day.from / 100 % 100, day.from % 100, 0};
        std::string path;
        // The window closes before the file does, so the copy must stop at a frame time. With the
        // file above and a span ending that day at 10:30:00, the name becomes 101500_103000.
        if (day.to < fe) {
            LibWriteLog(0, "CDiskManager::ExtractChannelFiles", "export part file");
            nameStart = day.from > fs ? day.from : fs;
            nameEnd = spanEnd;
            path = Printed("%s%06u_%06u[%s].h264", chDir.c_str(), nameStart, nameEnd, tag);
            // No seek is needed when the window opens at or before the file's start. A failed seek
            // leaves ok false, and the copy is not begun.
            ok = day.from <= fs || file.SeekDateTime(at, CFSFileEx::kSeekKeyPicture);
            ok = ok && CopyUntil(file, path, day.to);
        } else {
            LibWriteLog(0, "CDiskManager::ExtractChannelFiles", "export all file");
            if (day.from > fs)
                nameStart = day.from;
            path = Printed("%s%06u_%06u[%s].h264", chDir.c_str(), nameStart, nameEnd, tag);
            ok = day.from <= fs || file.SeekDateTime(at, CFSFileEx::kSeekKeyPicture);
            ok = ok && CopyWhole(file, path);
        }
        file.Close();
        if (!ok) {
            fail(nameStart, nameEnd);
            return;
        }
        // The raw copy is whole: the folder lists it.
        if (std::fprintf(m_indexFile, "/%04d_%02d_%02d/%02d/%06u_%06u[%s].h264\n",
                         day.day.year, day.day.month, day.day.day, channel + 1, nameStart,
                         nameEnd, tag) < 0 ||
            std::fflush(m_indexFile) != 0) {
            // The line is flushed for each file, so a write error is charged to the file it
            // belongs to. The copy itself stays in the folder.
            LibWriteLog(2, "CDiskManager::ExtractChannelFiles", "index.dat not written");
            fail(nameStart, nameEnd);
            return;
        }
        // The conversion works from the finished raw copy, which stays beside the AVI. If it
        // fails, only the AVI is removed: the raw file and its index line remain, yet the file
        // counts as failed.
        if (m_type == 1) {
            const std::string avi =
                Printed("%s%06u_%06u.avi", chDir.c_str(), nameStart, nameEnd);
            if (!ConvertAndWait(path, avi)) {
                LibWriteLog(2, "CDiskManager::ExtractChannelFiles", "no AVI from %s",
                            path.c_str());
                std::remove(avi.c_str());
                fail(nameStart, nameEnd);
                return;
            }
        }
        // Reached only when every step succeeded, so each source file counts once, as written or
        // as failed.
        ++*written;
    });
    return found;
}
