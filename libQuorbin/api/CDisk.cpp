/*
 * Keeps an index of one disk's recordings by day and channel, and the time range they span.
 * InitDisk works out the range from the mounted partitions, while LoadDiskFileByDate searches a
 * day and files each record in m_days under yyyymmdd * 100 + channel. The date and channel walks
 * step through the sorted keys with one cursor each, so they see only loaded days, and the finder
 * calls pass on to the CChannelDayFiles of one key. m_dayLock guards the map and the cursors, and
 * RecordFileLock guards the work on the disk structures.
 */
#include "api/CDisk.h"

#include "disk/ydt_driver.h"
#include "disk/ydt_mount.h"
#include "file/ydt_time.h"
#include "file/ydt_time_chart.h"
#include "file/ydt_search.h"
#include "storage/CChannelDayFiles.h"
#include "storage/LibLog.h"
#include "storage/OSCritSection.h"

#include <algorithm>
#include <vector>

namespace {
constexpr char kInit[] = "CDisk::InitDisk";

// A negative n means that the format has no leading number. The format has to match this choice,
// since the arguments are passed on unchecked.
void LogRange(const char* format, int n, ydt_time a, ydt_time b)
{
    if (n < 0)
        LibWriteLog(0, kInit, format, YDT_TIME_YEAR(a), YDT_TIME_MON(a), YDT_TIME_DAY(a),
                    YDT_TIME_HOUR(a), YDT_TIME_MIN(a), YDT_TIME_SEC(a), YDT_TIME_YEAR(b),
                    YDT_TIME_MON(b), YDT_TIME_DAY(b), YDT_TIME_HOUR(b), YDT_TIME_MIN(b),
                    YDT_TIME_SEC(b));
    else
        LibWriteLog(0, kInit, format, n, YDT_TIME_YEAR(a), YDT_TIME_MON(a), YDT_TIME_DAY(a),
                    YDT_TIME_HOUR(a), YDT_TIME_MIN(a), YDT_TIME_SEC(a), YDT_TIME_YEAR(b),
                    YDT_TIME_MON(b), YDT_TIME_DAY(b), YDT_TIME_HOUR(b), YDT_TIME_MIN(b),
                    YDT_TIME_SEC(b));
}
}  // namespace

namespace {
constexpr uint32_t kSearchItems = 12000;  // per channel and day
constexpr uint32_t kDayTypeMask = 51;
constexpr uint8_t kDayStreamArgument = 2;

ydt_time DayTime(DISK_FILE_DATE day, int h, int m, int s)
{
    return ydt_time_make(day.year, day.month, day.day, h, m, s);
}

// The record of a search item as the day index keeps it; false when the
// load skips it (a video of another stream type).
bool RecordOf(const ydt_file_info_v2& item, int streamType, DISK_FILE_INFO* out)
{
    // The stream type is in the low four bits, so 0x21 passes for stream type 1. Items with av 0
    // are kept whatever their stream.
    if (item.av != 0 && (item.type_stream & 0x0F) != static_cast<uint32_t>(streamType))
        return false;
    *out = DISK_FILE_INFO{};
    out->av = item.av;
    out->kind = item.alarm;
    out->lengthKB = item.length_kb;
    out->startHour = static_cast<uint16_t>(YDT_TIME_HOUR(item.start_time));
    out->startMinute = static_cast<uint16_t>(YDT_TIME_MIN(item.start_time));
    out->startSecond = static_cast<uint16_t>(YDT_TIME_SEC(item.start_time));
    out->endHour = static_cast<uint16_t>(YDT_TIME_HOUR(item.end_time));
    out->endMinute = static_cast<uint16_t>(YDT_TIME_MIN(item.end_time));
    out->endSecond = static_cast<uint16_t>(YDT_TIME_SEC(item.end_time));
    const bool startsAtMidnight = out->startHour == 0 && out->startMinute == 0 && out->startSecond == 0;
    const bool endsAtMidnight = out->endHour == 0 && out->endMinute == 0 && out->endSecond == 0;
    // The record holds times of day without a date, so an end at 00:00:00 would sort before its
    // start. A file from 23:30:00 to midnight therefore ends at 23:59:59, while one that also
    // starts at midnight is left alone.
    if (!startsAtMidnight && endsAtMidnight) {
        out->endHour = 23;
        out->endMinute = 59;
        out->endSecond = 59;
    }
    // Disk, partition and first cluster together locate the file on disk again.
    out->firstCluster = item.first_cluster;
    out->disk = item.disk_no;
    out->partition = item.part_no;
    return true;
}
}  // namespace

// The files of one channel on a day, as the day load files them; stops
// early when take answers false.
namespace {
template <class Take>
void SearchDay(int disk, int channel, DISK_FILE_DATE day, int streamType, Take take)
{
    std::vector<ydt_file_info_v2> items(kSearchItems);
    uint32_t count = kSearchItems;
    {
        // The lock ends with this block, before take is called, so the callbacks can lock
        // m_dayLock without holding both.
        COSAutoLock core(&RecordFileLock());
        ydt_search_files(static_cast<uint8_t>(channel), DayTime(day, 0, 0, 0),
                         DayTime(day, 23, 59, 59), &count, items.data(), 0xFFFFFFFFu, 0,
                         kDayTypeMask, kDayStreamArgument);
    }
    // Keeps the loop inside the buffer whatever count the search hands back.
    count = std::min(count, kSearchItems);
    for (uint32_t i = 0; i < count; ++i) {
        // The search runs over every mounted disk: keep this disk's files.
        DISK_FILE_INFO record;
        if (items[i].disk_no == disk && RecordOf(items[i], streamType, &record) &&
            !take(items[i], record))
            return;
    }
}
}  // namespace

CDisk::CDisk(int index, bool newDisk) : m_index(index), m_newDisk(newDisk) {}

// CleanUp does nothing on a disk that was not initialised, yet a day can be loaded without
// InitDisk, so the loop frees what is left. After a full CleanUp the map is empty and nothing is
// deleted twice.
CDisk::~CDisk()
{
    CleanUp();
    for (auto& [key, files] : m_days)
        delete files;
}

// Turns 5 March 2026 into 20260305, and a date out of range into 0, which the callers treat as
// invalid. The day is only compared with 31, not with the length of the month.
uint32_t CDisk::DayOf(DISK_FILE_DATE day)
{
    if (day.year < 1 || day.year > 9999 || day.month < 1 || day.month > 12 || day.day < 1 ||
        day.day > 31)
        return 0;
    return static_cast<uint32_t>(day.year) * 10000 + day.month * 100u + day.day;
}

// Succeeds once until CleanUp is called. An unreadable partition table is only logged: the disk
// still counts as initialised, with both ends of the range at 0.
bool CDisk::InitDisk()
{
    if (m_inited || m_index < 0)
        return false;
    LibWriteLog(0, kInit, "Init disk %d ..", m_index);
    COSAutoLock core(&RecordFileLock());
    ydt_part_entry table[4] = {};
    if (ydt_read_partitions(m_index, table, 4) != 0) {
        LibWriteLog(0, kInit, "ydt_read_partitions diskNo:%d Failed", m_index);
    } else {
        for (int p = 0; p < 4; ++p) {
            if (table[p].count == 0)
                continue;
            ydt_driver* pdp = get_pdp(m_index, p);
            // One partition without a driver doesn't stop the others from adding to the range.
            if (pdp == nullptr) {
                LibWriteLog(0, kInit, "get_pdp failed DiskNo:%d Part:%d..", m_index, p);
                continue;
            }
            LogRange("part:%d pdb startTime:%04d:%02d:%02d-%02d:%02d:%02d..endTime:%04d:%02d:%02d-"
                     "%02d:%02d:%02d",
                     p, pdp->start_time1, pdp->end_time1);
            // Has to run before the sections are read below, because it fills them.
            ydt_build_time_chart(pdp);
            // The range is the earliest real start and the latest real end
            // over the blocks' ranges and every segment of the chart.
            const ydt_time starts[2] = {pdp->start_time1, pdp->start_time2};
            const ydt_time ends[2] = {pdp->end_time1, pdp->end_time2};
            for (int i = 0; i < 2; ++i) {
                // 0 stands for no time. A start needs the test, or 0 would win as the earliest; an
                // end doesn't, as 0 is never the later one.
                if (starts[i] != 0 && (m_firstTime == 0 || starts[i] < m_firstTime))
                    m_firstTime = starts[i];
                if (ends[i] > m_lastTime)
                    m_lastTime = ends[i];
            }
            // There are two sections more than collisions, so one collision gives three. The
            // second loop condition keeps the index inside the array if the count is too high.
            const uint32_t segments = ydt_chart_collisions(pdp) + 2;
            for (uint32_t i = 0; i < segments && i < YDT_TIME_SECTIONS; ++i) {
                const ydt_time_section& s = pdp->time_sections[i];
                LogRange("pdb->pss[%d] startTime:%04d:%02d:%02d-%02d:%02d:%02d..endTime:%04d:%02d:"
                         "%02d-%02d:%02d:%02d",
                         static_cast<int>(i), s.start_time, s.end_time);
                if (s.start_time != 0 && (m_firstTime == 0 || s.start_time < m_firstTime))
                    m_firstTime = s.start_time;
                if (s.end_time > m_lastTime)
                    m_lastTime = s.end_time;
            }
        }
        LogRange("init disk Time Range startTime:%04d:%02d:%02d-%02d:%02d:%02d..endTime:%04d:%02d:"
                 "%02d-%02d:%02d:%02d",
                 -1, m_firstTime, m_lastTime);
    }
    m_inited = true;
    return true;
}

// Deletes the day files that the map owns, so pointers from FindDayFiles must not be used
// afterwards. The range goes back to 0 because InitDisk only ever widens it.
bool CDisk::CleanUp()
{
    std::lock_guard<std::recursive_mutex> guard(m_dayLock);
    if (!m_inited)
        return false;
    for (auto& [key, files] : m_days)
        delete files;
    m_days.clear();
    m_loadedDays.clear();
    m_inited = false;
    m_firstTime = m_lastTime = 0;
    return true;
}

// Creates the entry with its first file, so a key in the map means that there is at least one
// file. The date and channel walks rely on this.
void CDisk::AddDayFile(uint32_t key, uint32_t hhmmss, const DISK_FILE_INFO& file)
{
    std::lock_guard<std::recursive_mutex> guard(m_dayLock);
    CChannelDayFiles*& files = m_days[key];
    if (files == nullptr)
        files = new CChannelDayFiles(key);
    files->AddFile(hhmmss, &file);
}

// Returns true for a valid day without files as well. The loaded mark is kept per day and not per
// stream type, so a second call returns at once whatever streamType it passes.
bool CDisk::LoadDiskFileByDate(DISK_FILE_DATE day, int streamType)
{
    const uint32_t d = DayOf(day);
    if (d == 0)
        return false;
    if (IsLoadDiskFileByDate(day))
        return true;
    for (int channel = 0; channel < 16; ++channel)
        SearchDay(m_index, channel, day, streamType, [&](const ydt_file_info_v2& item, const DISK_FILE_INFO& record) {
            // The key uses the file's own start date, not the day asked for. YDT_TIME_YEAR counts
            // from 2000, hence the addition. The result has to equal the d * 100 + channel that
            // the lookups use.
            const uint32_t key = DayChannelKey(int(YDT_TIME_YEAR(item.start_time)) + 2000,
                                               int(YDT_TIME_MON(item.start_time)),
                                               int(YDT_TIME_DAY(item.start_time)), item.channel);
            // The time becomes one number, so 09:05:30 is 90530.
            AddDayFile(key, record.startHour * 10000u + record.startMinute * 100u + record.startSecond,
                       record);
            return true;
        });
    std::lock_guard<std::recursive_mutex> guard(m_dayLock);
    // Set only after all 16 channels have been searched, and for an empty day too, so that day
    // isn't searched again.
    m_loadedDays.insert(d);
    return true;
}

bool CDisk::IsLoadDiskFileByDate(DISK_FILE_DATE day)
{
    const uint32_t d = DayOf(day);
    std::lock_guard<std::recursive_mutex> guard(m_dayLock);
    return d != 0 && m_loadedDays.count(d) != 0;
}

// A loaded day is answered from the index. Any other day is searched on disk up to the first
// match, and nothing is stored.
bool CDisk::IsDateExitRecord(DISK_FILE_DATE day, int streamType)
{
    const uint32_t d = DayOf(day);
    if (d == 0)
        return false;
    if (IsLoadDiskFileByDate(day)) {
        std::lock_guard<std::recursive_mutex> guard(m_dayLock);
        // Finds the first key at or after the day's channel 0, for example 2026030500. It belongs
        // to the day only if dividing by 100 gives the day back.
        auto it = m_days.lower_bound(d * 100);
        return it != m_days.end() && it->first / 100 == d;
    }
    // The day load's own search and filters: a day reported here loads at
    // least one file.
    bool found = false;
    for (int channel = 0; channel < 16 && !found; ++channel)
        SearchDay(m_index, channel, day, streamType, [&](const ydt_file_info_v2&, const DISK_FILE_INFO&) {
            found = true;
            return false;
        });
    return found;
}

// Starts the walk at the smallest loaded day. On failure the cursor is 0, so a following
// GetFileNextDate starts from the beginning of the map.
bool CDisk::GetFileFirstDate(DISK_FILE_DATE* out)
{
    std::lock_guard<std::recursive_mutex> guard(m_dayLock);
    m_dateCursor = 0;
    if (out == nullptr || m_days.empty())
        return false;
    m_dateCursor = m_days.begin()->first / 100;
    *out = DISK_FILE_DATE{static_cast<int32_t>(m_dateCursor / 10000),
                          static_cast<uint16_t>(m_dateCursor % 10000 / 100),
                          static_cast<uint16_t>(m_dateCursor % 100)};
    return true;
}

bool CDisk::GetFileNextDate(DISK_FILE_DATE* out)
{
    if (out == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_dayLock);
    // Jumps over the remaining channels of the current day: from 20260305 the search goes on at
    // 2026030600. At the end the cursor stays put, so a later day loaded afterwards is still
    // found.
    auto it = m_days.lower_bound((m_dateCursor + 1) * 100);
    if (it == m_days.end())
        return false;
    m_dateCursor = it->first / 100;
    *out = DISK_FILE_DATE{static_cast<int32_t>(m_dateCursor / 10000),
                          static_cast<uint16_t>(m_dateCursor % 10000 / 100),
                          static_cast<uint16_t>(m_dateCursor % 100)};
    return true;
}

// Comes from the range that InitDisk found, not from the loaded days, so it works before any day
// is loaded but fails while the range is empty.
bool CDisk::GetFileLastDate(DISK_FILE_DATE* out)
{
    if (out == nullptr || m_lastTime == 0)
        return false;
    *out = DISK_FILE_DATE{static_cast<int32_t>(YDT_TIME_YEAR(m_lastTime) + 2000),
                          static_cast<uint16_t>(YDT_TIME_MON(m_lastTime)),
                          static_cast<uint16_t>(YDT_TIME_DAY(m_lastTime))};
    return true;
}

// Returns the lowest channel with files on a loaded day, or -1. The cursor doesn't remember the
// day, so the same day has to be passed to GetNextChannel.
int CDisk::GetFirstChannel(DISK_FILE_DATE day)
{
    std::lock_guard<std::recursive_mutex> guard(m_dayLock);
    m_channelCursor = -1;
    const uint32_t d = DayOf(day);
    auto it = d != 0 ? m_days.lower_bound(d * 100) : m_days.end();
    if (it != m_days.end() && it->first / 100 == d)
        m_channelCursor = static_cast<int>(it->first % 100);
    return m_channelCursor;
}

int CDisk::GetNextChannel(DISK_FILE_DATE day)
{
    const uint32_t d = DayOf(day);
    std::lock_guard<std::recursive_mutex> guard(m_dayLock);
    // At channel 99 the next key would be channel 0 of the following number, so the walk ends
    // here.
    if (d == 0 || m_channelCursor >= 99)
        return -1;
    auto it = m_days.lower_bound(d * 100 + static_cast<uint32_t>(m_channelCursor + 1));
    if (it == m_days.end() || it->first / 100 != d)
        return -1;
    m_channelCursor = static_cast<int>(it->first % 100);
    return m_channelCursor;
}

// The lock covers the lookup only. The pointer still belongs to the map and is valid until CleanUp
// or the destructor deletes it.
CChannelDayFiles* CDisk::FindDayFiles(uint32_t key) const
{
    std::lock_guard<std::recursive_mutex> guard(m_dayLock);
    auto it = m_days.find(key);
    return it != m_days.end() ? it->second : nullptr;
}

CChannelDayFiles* CDisk::DayIndex(int channel, DISK_FILE_DATE day) const
{
    const uint32_t d = DayOf(day);
    // The channel has two digits in the key; 100 would run over into the next day's keys.
    if (d == 0 || channel < 0 || channel > 99)
        return nullptr;
    return FindDayFiles(d * 100 + static_cast<uint32_t>(channel));
}

// Gives null when the day isn't loaded or the channel has no files on it; nothing is loaded here.
void* CDisk::CreateFileFinder(int channel, DISK_FILE_DATE day, int video)
{
    CChannelDayFiles* files = DayIndex(channel, day);
    return files != nullptr ? files->CreateFinder(video != 0) : nullptr;
}

// The finder comes from the files of one channel and day, so the same two values have to be passed
// here and to GetNextFile.
bool CDisk::GetFirstFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out)
{
    CChannelDayFiles* files = DayIndex(channel, day);
    return files != nullptr && files->GetFirst(finder, out);
}

bool CDisk::GetNextFile(void* finder, int channel, DISK_FILE_DATE day, DISK_FILE_INFO* out)
{
    CChannelDayFiles* files = DayIndex(channel, day);
    return files != nullptr && files->GetNext(finder, out);
}
