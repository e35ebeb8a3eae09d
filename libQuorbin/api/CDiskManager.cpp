/*
 * Gives raw sector access, formatting, size queries and picture reads on the recorder disks, and
 * owns the threads of the background jobs. A size query splits its time span into days, looks up
 * each channel's day index and adds up the part of every file inside the span. Sector access and
 * formatting hold the core lock for the whole operation. Jobs share one cancel flag, while each
 * thread has its own busy flag that admits one job at a time.
 */
#include "api/CDiskManager.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>

#include "api/CDisk.h"
#include "api/CDiskFileReader.h"
#include "disk/ydt_buffer.h"
#include "disk/ydt_driver.h"
#include "disk/ydt_format.h"
#include "disk/ydt_fs_init.h"
#include "disk/ydt_rings.h"
#include "file/ydt_time.h"
#include "hwPlay/AVIConver.h"
#include "hwPlay/CPlayPortTable.h"
#include "storage/CChannelDayFiles.h"
#include "storage/FSFileEx.h"
#include "storage/IdePort.h"
#include "storage/LibLog.h"
#include "storage/OSCritSection.h"

namespace {
CDiskManager* g_manager = nullptr;

CDisk* FindDisk(int disk)
{
    return CDiskFileReader::GetInstance()->FindDisk(disk);
}

// February gains a day in leap years: 2000 has 29 because it divides by 400, while 2100 keeps 28.
bool ValidDate(int year, int month, int day)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March, which puts the leap day last. For 1970-01-01 y becomes 1969,
    // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The exact inverse over the same March-based years. Day 0 gives era 4, doe 135080, yoe 369, doy
// 306 and mp 10, hence day 1, month 1 and, with the January correction, year 1970.
DISK_FILE_DATE CivilFromDays(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    DISK_FILE_DATE out{};
    out.year = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
    out.month = static_cast<uint16_t>(m);
    out.day = static_cast<uint16_t>(d);
    return out;
}

// A packed decimal time that sorts like the time itself: 14:05:09 becomes 140509.
uint32_t Hms(uint32_t h, uint32_t m, uint32_t s)
{
    return h * 10000 + m * 100 + s;
}

// Unpacks it for arithmetic, as packed values cannot be subtracted: 140509 gives 14 * 3600 + 5 *
// 60 + 9 = 50709.
uint32_t Seconds(uint32_t hhmmss)
{
    return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100;
}
}  // namespace

CDiskManager* CDiskManager::GetInstance()
{
    if (g_manager == nullptr)
        g_manager = new CDiskManager();
    return g_manager;
}

void CDiskManager::ReleaseInstance()
{
    delete g_manager;
    g_manager = nullptr;
}

// Every slot gets a parser of its own, so jobs running at once on different slots do not share
// parsing state.
CDiskManager::CDiskManager()
{
    m_parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    for (int i = 0; i < kSlots; ++i) {
        m_textSlots[i].owner = this;
        m_frameSlots[i].owner = this;
        m_textSlots[i].parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
        m_frameSlots[i].parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    }
    // The port table makes its AVI jobs through this factory and needs to know only the
    // CAviConvertJob interface.
    PlayPortTable().SetAviJobFactory([]() -> CAviConvertJob* { return new AVIConver(); });
}

CDiskManager::~CDiskManager()
{
    // The threads must have ended before the parsers they may be using are destroyed.
    StopJobs();
    H264_PARSER_Destroy(m_parser);
    for (int i = 0; i < kSlots; ++i) {
        H264_PARSER_Destroy(m_textSlots[i].parser);
        H264_PARSER_Destroy(m_frameSlots[i].parser);
    }
}

// The flag is raised first, then a waiting job is woken to see it, then each thread is closed. It
// is lowered only after the last Close; earlier, a job still running could miss it, and left
// raised it would cancel the next job.
void CDiskManager::StopJobs()
{
    m_cancel.store(true, std::memory_order_release);
    m_aviWake.notify_all();
    m_jobThread.Close();
    for (int i = 0; i < kSlots; ++i) {
        m_textSlots[i].thread.Close();
        m_frameSlots[i].thread.Close();
    }
    m_cancel.store(false, std::memory_order_release);
}

bool CDiskManager::JobRunning() const
{
    if (m_jobBusy.load())
        return true;
    for (int i = 0; i < kSlots; ++i)
        if (m_textSlots[i].busy.load() || m_frameSlots[i].busy.load())
            return true;
    return false;
}

// The exchange lets one of two simultaneous callers through; the other gets false. On success busy
// stays set, and the routine has to clear it when it ends, or the slot accepts no further job.
bool CDiskManager::StartJob(COSThreadForH264Play& thread, std::atomic<bool>& busy,
                            OSThreadRoutine routine, void* context)
{
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true))
        return false;
    thread.Close();  // the finished thread of the previous job
    if (thread.Create(0, routine, context, 0, nullptr) != 0) {
        busy.store(false);
        return false;
    }
    return true;
}

bool CDiskManager::Read(int disk, uint16_t sectors, uint64_t lba, void* buf)
{
    if (buf == nullptr || sectors == 0)
        return false;
    // Through the cache's direct read: sectors the file system holds dirty
    // are seen as it will write them.
    COSAutoLock core(&RecordFileLock());
    return bread_multi_quiet(disk, sectors, lba, buf) == 0;
}

bool CDiskManager::Write(int disk, uint16_t sectors, uint64_t lba, const void* buf)
{
    if (buf == nullptr || sectors == 0)
        return false;
    // One lock spans the disk write and the cache update, so no cached sector can be written back
    // between them. The cache is touched only once the disk write has succeeded.
    COSAutoLock core(&RecordFileLock());
    if (ide_write_sectors(disk, sectors, lba, buf) != 0)
        return false;
    // A cached copy must not later write the old contents back.
    ydt_buffer_refresh(disk, sectors, lba, buf);
    return true;
}

bool CDiskManager::Format(int disk)
{
    ydt_time now = 0;
    ydt_time_now(&now);
    COSAutoLock core(&RecordFileLock());
    ydt_file_sys_init_new(now);
    const int r = ydt_format_disk(disk);
    ydt_set_driver_type(disk, 0, 0);
    ydt_fs_change();
    // Only the format itself decides the result; the driver type reset and the change notice
    // happen either way.
    return r == 0;
}

bool CDiskManager::Restore(int)
{
    return false;
}

// Checks both ends, then gives each day its part of the span as packed times. From 2024-03-05
// 22:00:00 to 2024-03-07 01:30:00 the list holds 220000 to 235959, 0 to 235959 and 0 to 13000. An
// end day before the start day yields an empty list and still true.
bool CDiskManager::SpanDays(const DISK_FILE_TIMESPAN& span, std::vector<SpanDay>* out)
{
    out->clear();
    const DISK_FILE_DATETIME& s = span.start;
    const DISK_FILE_DATETIME& e = span.end;
    if (!ValidDate(s.year, s.month, s.day) || !ValidDate(e.year, e.month, e.day) ||
        s.hour > 23 || s.minute > 59 || s.second > 59 || e.hour > 23 || e.minute > 59 ||
        e.second > 59)
        return false;
    const int64_t first = DaysFromCivil(s.year, s.month, s.day);
    const int64_t last = DaysFromCivil(e.year, e.month, e.day);
    const uint32_t startHms = Hms(s.hour, s.minute, s.second);
    const uint32_t endHms = Hms(e.hour, e.minute, e.second);
    for (int64_t d = first; d <= last; ++d) {
        SpanDay day{CivilFromDays(d), 0, 235959};
        if (d == first)
            day.from = startHms;
        if (d == last)
            day.to = endHms;
        out->push_back(day);
    }
    return true;
}

// Returns a mask, not a size: a set bit marks a requested channel without files on any day of the
// span. Only the low 16 bits are used, so the failure value 0xFFFFFFFF cannot be mistaken for a
// mask.
uint32_t CDiskManager::QueryChannelFileSize(int disk, uint32_t channelMask,
                                            const DISK_FILE_TIMESPAN* span)
{
    CDisk* d = FindDisk(disk);
    std::vector<SpanDay> days;
    if (d == nullptr || span == nullptr || !SpanDays(*span, &days))
        return 0xFFFFFFFFu;
    uint32_t result = 0;
    bool seen[16] = {};
    for (const SpanDay& day : days) {
        for (uint32_t n = 0; n < 16; ++n) {
            if (!(channelMask & (1u << n)))
                continue;
            const uint32_t key = DayChannelKey(day.day.year, day.day.month, day.day.day, int(n));
            // Once a channel has been seen, its bit stays clear. Channel 3 missing on the first
            // day sets bit 3, files on the second clear it, and a gap on the third changes
            // nothing.
            if (d->FindDayFiles(key) == nullptr && !seen[n]) {
                result |= 1u << n;
            } else {
                result &= ~(1u << n);
                seen[n] = true;
            }
        }
    }
    return result;
}

// Returns the KB of the file that fall between ws and we, both in seconds of the day. A file
// wholly inside counts in full. Otherwise the cut is found by seeking in the file, or estimated
// from the times when it cannot be opened or is a picture: 3600 KB from 10:00 to 11:00, wanted
// from 10:45, gives 3600 * 900 / 3600 = 900.
uint32_t CDiskManager::FileSpanSize(const DISK_FILE_INFO& file, const DISK_FILE_DATE& day,
                                    uint32_t ws, uint32_t we)
{
    const uint32_t fs = Seconds(Hms(file.startHour, file.startMinute, file.startSecond));
    const uint32_t fe = Seconds(Hms(file.endHour, file.endMinute, file.endSecond));
    const uint32_t length = file.lengthKB;
    if (ws > fe || we < fs)
        return 0;
    if (ws <= fs && we >= fe)
        return length;
    if (fe <= fs)
        return 0;
    CFSFileEx f;
    const bool opened = file.av != DISK_FILE_AV_PICTURE &&
                        f.Open(file.disk, file.partition, file.firstCluster, 0);
    auto positionAt = [&](uint32_t secs) -> uint64_t {
        ydt_datetime t{uint32_t(day.year), day.month, day.day, 0, secs / 3600, secs / 60 % 60,
                       secs % 60, 0};
        // A failed seek counts as offset 0, so a start that cannot be found keeps everything from
        // the file's beginning.
        return f.SeekDateTime(t, 0) ? f.Tell() / 1024 : 0;
    };
    const double span = double(fe - fs);
    uint64_t kb = 0;
    if (ws > fs && we >= fe) {
        // The position is capped at the length first, since the unsigned subtraction would
        // otherwise wrap to a huge value.
        kb = opened ? length - std::min<uint64_t>(length, positionAt(ws))
                    : uint64_t(length * ((fe - ws) / span));
    } else if (we < fe && ws <= fs) {
        kb = opened ? positionAt(we) : uint64_t(length * ((we - fs) / span));
    } else {
        if (opened) {
            const uint64_t a = positionAt(ws);
            const uint64_t b = positionAt(we);
            kb = b > a ? b - a : 0;
        } else {
            kb = uint64_t(length * ((we - ws) / span));
        }
    }
    if (opened)
        f.Close();
    // A seek position may lie beyond the recorded length, so no file ever adds more than its
    // lengthKB.
    return static_cast<uint32_t>(std::min<uint64_t>(kb, length));
}

// A kindSelect of 0 sums pictures alone, 0xFFFFFFFF both groups, and any other value just the
// files of the first finder.
bool CDiskManager::QueryTotalFileSize(int disk, uint32_t channelMask,
                                      const DISK_FILE_TIMESPAN& span, uint32_t kindSelect,
                                      uint64_t* totalKB)
{
    *totalKB = 0;
    CDisk* d = FindDisk(disk);
    std::vector<SpanDay> days;
    if (d == nullptr || !SpanDays(span, &days))
        return false;
    for (const SpanDay& day : days) {
        for (uint32_t n = 0; n < 16; ++n) {
            // After a cancel the loops run out without further work and the result is still true,
            // so the total is then a partial sum.
            if (!(channelMask & (1u << n)) || Cancelled())
                continue;
            CChannelDayFiles* files =
                d->FindDayFiles(DayChannelKey(day.day.year, day.day.month, day.day.day, int(n)));
            if (files == nullptr)
                continue;
            const uint32_t ws = Seconds(day.from), we = Seconds(day.to);
            DISK_FILE_INFO info;
            if (kindSelect != 0) {
                void* cursor = files->CreateFinder(true);
                for (bool ok = files->GetFirst(cursor, &info); ok;
                     ok = files->GetNext(cursor, &info))
                    *totalKB += FileSpanSize(info, day.day, ws, we);
            }
            if (kindSelect == 0 || kindSelect == 0xFFFFFFFFu) {
                void* cursor = files->CreateFinder(false);
                for (bool ok = files->GetFirst(cursor, &info); ok;
                     ok = files->GetNext(cursor, &info))
                    *totalKB += info.lengthKB;  // a picture is copied whole
            }
        }
    }
    return true;
}

// The length is taken from header bytes 12 to 15, lowest byte first: 00 10 01 00 gives 4096 +
// 65536 = 69632. Without the start bytes 0, 0, 1, 0xFE, or with a length below 2 or beyond the
// file, everything after the header counts as the picture.
uint64_t CDiskManager::PictureLength(const unsigned char header[16], uint64_t rest)
{
    if (header[0] != 0 || header[1] != 0 || header[2] != 1 || header[3] != 0xFE)
        return rest;
    const uint64_t length = uint64_t(header[12]) | uint64_t(header[13]) << 8 |
                            uint64_t(header[14]) << 16 | uint64_t(header[15]) << 24;
    return length >= 2 && length <= rest ? length : rest;
}

bool CDiskManager::GetPicBuff(int disk, int partition, uint32_t firstCluster, char* buf, int size,
                              int* outLen)
{
    if (buf == nullptr || size < 17 || outLen == nullptr)
        return false;
    *outLen = 0;
    CFSFileEx f;
    if (!f.Open(disk, partition, firstCluster, 0))
        return false;
    // The header first, then as much of the picture as the buffer holds.
    unsigned char header[16];
    const int64_t length = f.Seek(0, 2);
    // Reading the header leaves the position at byte 16, which is where the copy loop starts. A
    // file of 16 bytes or less holds no picture and fails.
    bool ok = length > 16 && f.Seek(0, 0) == 0 && f.Read(header, sizeof header) == sizeof header;
    const uint64_t picture = ok ? PictureLength(header, uint64_t(length) - 16) : 0;
    const uint64_t want = std::min<uint64_t>(picture, uint64_t(size));
    uint64_t copied = 0;
    while (ok && copied < want) {
        // Reads at most 64 KB at a time. A picture of 200000 bytes with a buffer of 150000 takes
        // reads of 65536, 65536 and 18928.
        const uint32_t n = f.Read(buf + copied,
                                  static_cast<uint32_t>(std::min<uint64_t>(want - copied, 64 * 1024)));
        if (n == 0)
            break;
        copied += n;
    }
    f.Close();
    if (!ok || copied == 0)
        return false;
    // A cut picture is still a success; the caller gets the copied length and the log tells of the
    // cut. This also covers a file that ended early.
    if (copied < picture)
        LibWriteLog(1, "CDiskManager::GetPicBuff", "picture of %llu bytes cut to %llu",
                    static_cast<unsigned long long>(picture),
                    static_cast<unsigned long long>(copied));
    *outLen = static_cast<int>(copied);
    return true;
}
