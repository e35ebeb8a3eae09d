#include "storage/FSFileEx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Corsane.h"
#include "file/ydt_move.h"
#include "storage/LibLog.h"
#include "storage/OSCritSection.h"
#include "storage/Packet.h"

namespace {

constexpr uint32_t kWindowBytes = 32768;
constexpr uint32_t kSector = 512;
constexpr uint32_t kRefineChunk = 32768;
constexpr uint64_t kStepBack = 0x100000;
constexpr int64_t kRefineSpan = 1800;          // seconds either side of the target
constexpr uint64_t kRefineMaxPixels = 460800;  // larger pictures are not refined
// A local file's first dated frame lies near its start; a file that shows
// none within this many bytes is no record file.
constexpr uint64_t kInfoScanBytes = 16u << 20;

}  // namespace

CFSFileEx::CFSFileEx() = default;

CFSFileEx::~CFSFileEx()
{
    if (IsOpen())
        Close();
    ReleaseWindow();
}

bool CFSFileEx::IsOpen() const { return m_disk != 0 ? m_handle != nullptr : m_localOpen; }

void CFSFileEx::ReleaseWindow()
{
    delete m_window;
    m_window = nullptr;
    m_windowData = nullptr;
    m_windowStart = kNoWindow;
    m_windowLength = 0;
}

bool CFSFileEx::RefreshLength()
{
    ydt_dir_item first;
    if (ydt_handle_first_item(m_handle, &first) != 0 || m_handle->driver == nullptr)
        return false;
    m_length = ydt_file_sectors(m_handle->driver, &first) * kSector;
    return true;
}

bool CFSFileEx::RefreshPosition()
{
    uint32_t sectors = 0;
    if (ydt_file_tell(m_handle, &sectors) != 0)
        return false;
    m_position = static_cast<uint64_t>(sectors) * kSector;
    m_windowStart = kNoWindow;
    return true;
}

bool CFSFileEx::Open(int disk, int part, uint32_t firstCluster, int flag)
{
    if (flag != 0 || m_disk == 0)
        return false;
    COSAutoLock lock(&RecordFileLock());
    if (m_handle == nullptr) {
        FILEHANDLE h = nullptr;
        if (ydt_file_open(&h, 0, 0) != 0 || h == nullptr)
            return false;
        try {
            m_window = new CPacket(kWindowBytes);
        } catch (const std::bad_alloc&) {
            ydt_file_close(h);
            return false;
        }
        m_handle = h;
        m_windowData = m_window->Data();
        m_windowLength = kWindowBytes;
        m_position = 0;
        m_windowStart = kNoWindow;
        m_length = 0;
        m_endLimit = 0;
        m_write = 0;
    }
    if (ydt_file_goto_clus(m_handle, disk, part, firstCluster) != 0 || !RefreshLength() ||
        !RefreshPosition()) {
        // The handle is no longer on a file: the object is closed again.
        Close();
        return false;
    }
    m_fileDisk = disk;
    m_filePart = part;
    m_fileCluster = firstCluster;
    m_readFailLogged = false;
    return true;
}

bool CFSFileEx::OpenPath(const char* path, int flag)
{
    if (flag != 0)
        return false;
    COSAutoLock lock(&RecordFileLock());
    if (m_disk != 0 && m_handle != nullptr)
        Close();
    ReleaseWindow();
    m_disk = 0;
    m_write = 0;
    m_localOpen = m_file.Open(path, FS_OPEN_READ);
    return m_localOpen;
}

bool CFSFileEx::Close()
{
    COSAutoLock lock(&RecordFileLock());
    if (m_disk == 0) {
        m_file.Close();
        m_localOpen = false;
        return true;
    }
    if (m_handle == nullptr || m_window == nullptr) {
        ReleaseWindow();
        return false;
    }
    const int r = ydt_file_close(m_handle);
    m_handle = nullptr;
    ReleaseWindow();
    return r == 0;
}

// Reads the window at the sector holding at. On failure the window is
// marked empty, so that no later read takes bytes from a half-filled buffer.
bool CFSFileEx::FillWindow(uint64_t at)
{
    m_windowStart = kNoWindow;
    const uint64_t sector = at / kSector;
    uint32_t now = 0;
    if (sector > UINT32_MAX || ydt_file_tell(m_handle, &now) != 0)
        return false;
    if (now != sector && ydt_file_moveto_len(m_handle, static_cast<uint32_t>(sector)) != 0)
        return false;
    if (ydt_file_tell(m_handle, &now) != 0 || now != sector)
        return false;
    if (ydt_file_read(m_handle, m_windowData, m_windowLength / kSector) != 0) {
        ReadFailed(sector * kSector);
        return false;
    }
    m_windowStart = sector * kSector;
    return true;
}

void CFSFileEx::ReadFailed(uint64_t at)
{
    if (m_readFailLogged)
        return;
    m_readFailLogged = true;
    LibWriteLog(2, "CFSFileEx::Read",
                "read error in the file of disk %d part %d cluster %u at byte %llu of %llu",
                m_fileDisk, m_filePart, m_fileCluster, static_cast<unsigned long long>(at),
                static_cast<unsigned long long>(m_length));
}

uint32_t CFSFileEx::ReadDisk(unsigned char* buf, uint32_t count)
{
    if (m_window == nullptr || m_handle == nullptr || count == 0)
        return 0;
    if (m_endLimit != 0) {
        if (m_position >= m_endLimit)
            return 0;
        count = static_cast<uint32_t>(std::min<uint64_t>(count, m_endLimit - m_position));
    }
    if (m_position + count >= m_length && !RefreshLength())
        return 0;
    if (m_position >= m_length)
        return 0;

    // Large aligned reads go straight into the caller's buffer.
    if (count > m_windowLength / 2 && m_position % kSector == 0 && count % kSector == 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, m_length - m_position));
        const uint64_t sector = m_position / kSector;
        uint32_t now = 0;
        if (sector > UINT32_MAX || ydt_file_tell(m_handle, &now) != 0)
            return 0;
        if (now != sector && ydt_file_moveto_len(m_handle, static_cast<uint32_t>(sector)) != 0)
            return 0;
        m_windowStart = kNoWindow;
        if (ydt_file_read(m_handle, buf, n / kSector) != 0) {
            ReadFailed(m_position);
            return 0;
        }
        m_position += n;
        return n;
    }

    if (m_windowStart == kNoWindow || m_position < m_windowStart ||
        m_position >= m_windowStart + m_windowLength) {
        if (!FillWindow(m_position))
            return 0;
    }
    uint32_t done = 0;
    for (;;) {
        if (m_position >= m_length)
            return done;
        const uint64_t windowEnd = m_windowStart + m_windowLength;
        const uint64_t tail = windowEnd > m_length ? windowEnd - m_length : 0;
        const uint64_t offset = m_position - m_windowStart;
        const uint64_t available = m_windowLength - offset - tail;
        const uint32_t want = count - done;
        if (available >= want) {
            std::memcpy(buf + done, m_windowData + offset, want);
            m_position += want;
            return count;
        }
        std::memcpy(buf + done, m_windowData + offset, static_cast<size_t>(available));
        done += static_cast<uint32_t>(available);
        m_position += available;
        if (tail != 0)
            return done;
        // The handle stands at the window's end: read the next one.
        if (ydt_file_read(m_handle, m_windowData, m_windowLength / kSector) != 0) {
            ReadFailed(windowEnd);
            m_windowStart = kNoWindow;
            return done;
        }
        m_windowStart = windowEnd;
        m_position = m_windowStart;
    }
}

uint32_t CFSFileEx::Read(void* buf, uint32_t count)
{
    if (buf == nullptr)
        return 0;
    COSAutoLock lock(&RecordFileLock());
    if (m_disk == 0) {
        if (!m_localOpen)
            return 0;
        if (m_endLimit != 0) {
            const uint64_t at = m_file.GetPosition();
            if (at >= m_endLimit)
                return 0;
            count = static_cast<uint32_t>(std::min<uint64_t>(count, m_endLimit - at));
        }
        return m_file.Read(buf, count);
    }
    return ReadDisk(static_cast<unsigned char*>(buf), count);
}

uint64_t CFSFileEx::Tell()
{
    COSAutoLock lock(&RecordFileLock());
    if (m_disk == 0)
        return m_file.GetPosition();
    return m_position;
}

uint32_t CFSFileEx::GetLengthKB()
{
    COSAutoLock lock(&RecordFileLock());
    if (m_disk == 0)
        return static_cast<uint32_t>(std::min<uint64_t>(m_file.GetLength() / 1024, UINT32_MAX));
    uint32_t kb = 0;
    if (m_handle == nullptr || ydt_get_file_info2(m_handle, nullptr, nullptr, &kb) != 0)
        return 0;
    return kb;
}

int64_t CFSFileEx::SeekDisk(int64_t offset, uint32_t origin)
{
    if (m_window == nullptr || m_handle == nullptr)
        return -1;
    int64_t target = 0;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = static_cast<int64_t>(m_position) + offset;
        break;
    case 2:
        target = static_cast<int64_t>(m_length) + offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || static_cast<uint64_t>(target) > m_length)
        return -1;
    const uint64_t to = static_cast<uint64_t>(target);
    if (to == m_position)
        return target;
    if (m_windowStart != kNoWindow && to >= m_windowStart && to < m_windowStart + m_windowLength) {
        m_position = to;
        return target;
    }
    const uint64_t sector = to / kSector;
    if (sector > UINT32_MAX || ydt_file_moveto_len(m_handle, static_cast<uint32_t>(sector)) != 0)
        return -1;
    m_windowStart = kNoWindow;
    m_position = to;
    return target;
}

int64_t CFSFileEx::Seek(int64_t offset, uint32_t origin)
{
    COSAutoLock lock(&RecordFileLock());
    if (m_disk == 0) {
        if (!m_localOpen || origin > 2)
            return -1;
        return m_file.Seek(offset, origin);
    }
    return SeekDisk(offset, origin);
}

bool CFSFileEx::GetFileInfo(FSFileDescription* out)
{
    if (out == nullptr)
        return false;
    COSAutoLock lock(&RecordFileLock());
    if (m_disk == 0)
        return LocalFileInfo(out);
    if (m_handle == nullptr)
        return false;
    FSFileDescription d{};
    ydt_time start = 0, end = 0;
    uint32_t spc = 0;
    if (ydt_get_file_info(m_handle, &d.channel, &d.alarm, &d.stream_type, &d.AV) != 0 ||
        ydt_get_file_info2(m_handle, &start, &end, &d.length_kb) != 0 ||
        ydt_get_sectors_per_cluster(m_handle, &spc) != 0)
        return false;
    ydt_time_unpack(&d.start, start);
    ydt_time_unpack(&d.end, end);
    d.cluster_kb = spc / 2;
    *out = d;
    return true;
}

// The date comes from the file's first dated frame, the times of day from
// its name ("hhmmss_hhmmss..."). The file is read from its start whatever
// the position was, so that the date and the length are those of the whole
// file; it is left at offset 0.
bool CFSFileEx::LocalFileInfo(FSFileDescription* out)
{
    if (!m_localOpen)
        return false;
    H264_PARSER_HANDLE parser = H264_PARSER_Create(H264_PARSER_STREAM_SEARCH);
    if (parser == nullptr)
        return false;
    m_file.Seek(0, 0);
    std::vector<uint8_t> piece(4096);
    bool found = false;
    uint32_t year = 0, month = 0, day = 0;
    uint64_t scanned = 0;
    while (!found && scanned < kInfoScanBytes) {
        const uint32_t n = m_file.Read(piece.data(), static_cast<uint32_t>(piece.size()));
        if (n == 0)
            break;
        scanned += n;
        if (H264_PARSER_InputData(parser, piece.data(), n) != H264_PARSER_OK)
            break;
        while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser)) {
            if (f->year != 0 || f->month != 0 ||
                (f->type == H264_PARSER_TYPE_VIDEO && f->subtype == H264_PARSER_SUBTYPE_KEY)) {
                year = f->year;
                month = f->month;
                day = f->day;
                found = true;
                break;
            }
        }
    }
    H264_PARSER_Destroy(parser);
    const uint64_t length = m_file.GetLength();
    m_file.Seek(0, 0);
    if (!found)
        return false;

    const char* path = m_file.GetFilePath();
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    int t[6] = {};
    if (std::sscanf(name, "%02d%02d%02d_%02d%02d%02d", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]) != 6)
        return false;
    for (int i = 0; i < 6; i += 3) {
        if (t[i] < 0 || t[i] > 23 || t[i + 1] < 0 || t[i + 1] > 59 || t[i + 2] < 0 || t[i + 2] > 59)
            return false;
    }
    FSFileDescription d{};
    d.start = {year, month, day, 0, static_cast<uint32_t>(t[0]), static_cast<uint32_t>(t[1]),
               static_cast<uint32_t>(t[2]), 0};
    d.end = {year, month, day, 0, static_cast<uint32_t>(t[3]), static_cast<uint32_t>(t[4]),
             static_cast<uint32_t>(t[5]), 0};
    // A file that runs past midnight ends on the next day.
    if (ydt_datetime_diff(&d.end, &d.start) < 0)
        ydt_datetime_add(&d.end, &d.end, 86400);
    const uint64_t kb = length / 1024;
    d.length_kb = static_cast<uint32_t>(std::min<uint64_t>(kb, UINT32_MAX));
    *out = d;
    return true;
}

bool CFSFileEx::SeekDateTime(const ydt_datetime& time, int mode)
{
    FSFileDescription info{};
    const bool haveInfo = GetFileInfo(&info);
    ydt_datetime target = time;
    bool result = false;
    {
        COSAutoLock lock(&RecordFileLock());
        if (m_disk != 0) {
            if (m_window == nullptr || m_handle == nullptr)
                return false;
            SeekDisk(0, 0);
            ydt_time packed = 0;
            ydt_time_pack(&packed, &time);
            LibWriteLog(0, "CFSFileEx::SeekDateTime", "TimeSys2Date ---------%d %d",
                        static_cast<int>(YDT_TIME_MIN(packed)), static_cast<int>(YDT_TIME_SEC(packed)));
            result = ydt_file_moveto_time(m_handle, packed) == 0 && RefreshLength() &&
                     RefreshPosition();
            if (mode != 1 && mode != kSeekKeyPicture)
                return result;
        } else {
            if (!m_localOpen || !haveInfo)
                return false;
            // The time of day on the file's date; a file running past
            // midnight takes the early hours on its next day.
            target.year = info.start.year;
            target.month = info.start.month;
            target.day = info.start.day;
            const int64_t s = ydt_datetime_seconds(&info.start);
            const int64_t e = ydt_datetime_seconds(&info.end);
            int64_t t = ydt_datetime_seconds(&target);
            if (t < s && e - s < 86400 && t + 86400 <= e) {
                ydt_datetime_add(&target, &target, 86400);
                t += 86400;
            }
            double fraction = 0.0;
            if (e > s)
                fraction = std::clamp(static_cast<double>(t - s) / static_cast<double>(e - s), 0.0, 1.0);
            const uint64_t bytes = static_cast<uint64_t>(info.length_kb) * 1024;
            const int64_t offset = static_cast<int64_t>(static_cast<double>(bytes) * fraction);
            result = m_file.Seek(offset, 0) >= 0;
        }
    }
    if (result && haveInfo && m_write == 0 && ydt_datetime_diff(&target, &info.start) > 0 &&
        ydt_datetime_diff(&info.end, &target) > 0) {
        Refine(info, target, mode == kSeekKeyPicture);
    }
    return result;
}

// A search that found its target's second already begun in the bytes fed
// reads again from further back; false when the file cannot be positioned.
bool CFSFileEx::StepBack(H264_PARSER_HANDLE parser, uint64_t* feedStart)
{
    const uint64_t back = *feedStart > kStepBack ? *feedStart - kStepBack : 0;
    if (Seek(static_cast<int64_t>(back), 0) < 0)
        return false;
    H264_PARSER_Reset(parser, 1, H264_PARSER_STREAM_SEARCH);
    *feedStart = back;
    return true;
}

// Moves near the target with a parser and read buffer of its own: to the
// entry point 1-2 seconds before it, or with toKey to the key picture of its
// second. Runs without the lock between its reads; the position stays where
// it began unless something was found.
void CFSFileEx::Refine(const FSFileDescription& info, const ydt_datetime& time, bool toKey)
{
    H264_PARSER_HANDLE parser = H264_PARSER_Create(H264_PARSER_STREAM_SEARCH);
    if (parser == nullptr)
        return;
    std::vector<uint8_t> buf;
    try {
        buf.resize(kRefineChunk);
    } catch (const std::bad_alloc&) {
        H264_PARSER_Destroy(parser);
        return;
    }
    const uint64_t origin = Tell();
    uint64_t foundAt = 0;
    const bool found = toKey ? FindKey(parser, buf.data(), info, time, &foundAt)
                             : FindEntry(parser, buf.data(), info, time, &foundAt);
    H264_PARSER_Destroy(parser);
    if (!found || Seek(static_cast<int64_t>(foundAt), 0) < 0)
        Seek(static_cast<int64_t>(origin), 0);
}

// The entry point 1-2 seconds before the target, from the present position.
bool CFSFileEx::FindEntry(H264_PARSER_HANDLE parser, uint8_t* buf, const FSFileDescription& info,
                          const ydt_datetime& time, uint64_t* foundAt)
{
    ydt_datetime adjusted = time;
    ydt_datetime_add(&time, &adjusted, -2);

    uint64_t feedStart = Tell();  // file offset of stream offset 0 in the parser
    bool havePrevious = false;
    int64_t previous = 0;
    bool found = false, giveUp = ydt_datetime_diff(&info.start, &adjusted) > 0;
    while (!found && !giveUp) {
        const uint32_t n = Read(buf, kRefineChunk);
        if (n == 0 || H264_PARSER_InputData(parser, buf, n) != H264_PARSER_OK)
            break;  // the end of the file, or a read error
        while (const H264_PARSER_FRAME* f = H264_PARSER_SeekHelper(parser)) {
            if (f->type != H264_PARSER_TYPE_VIDEO)
                continue;
            const ydt_datetime ft{f->year, f->month, f->day, 0, f->hour, f->minute, f->second, 0};
            const int64_t d = ydt_datetime_diff(&ft, &adjusted);
            if (d >= kRefineSpan || d <= -kRefineSpan || ydt_datetime_diff(&ft, &info.end) > 0 ||
                static_cast<uint64_t>(f->width) * f->height > kRefineMaxPixels) {
                giveUp = true;
                break;
            }
            if ((d >= -1 && d <= 0) || (d >= 1 && havePrevious && previous <= -2)) {
                found = true;
                *foundAt = feedStart + f->streamOffset;
                break;
            }
            if (d >= 1) {
                // Past the target already: start again further back. Each
                // step starts before the last one, so this ends.
                giveUp = feedStart == 0 || !StepBack(parser, &feedStart);
                havePrevious = false;
                break;
            }
            previous = d;
            havePrevious = true;
        }
    }
    return found;
}

// The key picture at or before the first picture at or after the target's
// second. The entry points alone bracket it: the last one before the second
// (A) and the first one in or after it (B). Only the pictures from A to B
// are parsed whole, to see whether one of them lies in or after the second:
// then A, otherwise B.
bool CFSFileEx::FindKey(H264_PARSER_HANDLE parser, uint8_t* buf, const FSFileDescription& info,
                        const ydt_datetime& time, uint64_t* foundAt)
{
    uint64_t feedStart = Tell();  // file offset of stream offset 0 in the parser
    bool haveBefore = false, haveAfter = false, giveUp = false;
    uint64_t before = 0, after = 0;
    while (!haveAfter && !giveUp) {
        const uint32_t n = Read(buf, kRefineChunk);
        if (n == 0 || H264_PARSER_InputData(parser, buf, n) != H264_PARSER_OK)
            break;  // the end of the file, or a read error
        while (const H264_PARSER_FRAME* f = H264_PARSER_SeekHelper(parser)) {
            if (f->type != H264_PARSER_TYPE_VIDEO || f->year == 0)
                continue;
            const ydt_datetime ft{f->year, f->month, f->day, 0, f->hour, f->minute, f->second, 0};
            const int64_t d = ydt_datetime_diff(&ft, &time);
            if (d >= kRefineSpan || d <= -kRefineSpan || ydt_datetime_diff(&ft, &info.end) > 0) {
                giveUp = true;
                break;
            }
            if (d < 0) {
                haveBefore = true;
                before = feedStart + f->streamOffset;
                continue;
            }
            if (haveBefore || feedStart == 0) {
                haveAfter = true;
                after = feedStart + f->streamOffset;
                break;
            }
            // No entry point before the second among the bytes fed: start
            // again further back. Each step starts before the last one, so
            // this ends.
            giveUp = !StepBack(parser, &feedStart);
            break;
        }
    }
    bool found = false;
    if (!giveUp && haveAfter && !haveBefore) {
        // The file's first entry point already lies in or after the second.
        found = true;
        *foundAt = after;
    } else if (!giveUp && haveBefore && Seek(static_cast<int64_t>(before), 0) >= 0) {
        // Does a picture after A lie in the second before B does?
        H264_PARSER_Reset(parser, 1, H264_PARSER_STREAM_SEARCH);
        bool done = false;
        uint64_t fed = before;
        while (!done) {
            const uint32_t n = Read(buf, kRefineChunk);
            if (n == 0 || H264_PARSER_InputData(parser, buf, n) != H264_PARSER_OK)
                break;
            fed += n;
            while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser)) {
                const uint64_t at = before + f->streamOffset;
                if (haveAfter && at >= after) {
                    done = true;
                    break;
                }
                if (f->type != H264_PARSER_TYPE_VIDEO || f->year == 0)
                    continue;
                const ydt_datetime ft{f->year, f->month, f->day, 0, f->hour, f->minute, f->second, 0};
                if (ydt_datetime_diff(&ft, &time) >= 0) {
                    found = true;
                    *foundAt = before;
                    done = true;
                    break;
                }
            }
            if (haveAfter && fed >= after + kRefineChunk)
                break;  // B was never yielded whole: leave it to B below
        }
        if (!found && haveAfter) {
            found = true;
            *foundAt = after;
        }
    }
    return found;
}

char CFSFileEx::KindLetter(int kind)
{
    static const char kLetters[] = "RAMCHISFN";
    return kind >= 0 && kind <= 8 ? kLetters[kind] : '?';
}

uint32_t CFSFileEx::TypeMask(int type)
{
    static const uint32_t kMasks[] = {255, 2, 4, 6, 8, 16, 1};
    return type >= 0 && type <= 6 ? kMasks[type] : 0;
}
