// The read-only export jobs: every frame of a span handed to the caller,
// and the info frames of one day and channel as text or parsed records.
#include <cstring>

#include "api/CDisk.h"
#include "api/CDiskFileReader.h"
#include "api/CDiskManager.h"
#include "hwPlay/GPSRMCParse.h"
#include "api/CDiskManagerSpan.h"
#include "storage/CChannelDayFiles.h"
#include "storage/FSFileEx.h"
#include "storage/LibLog.h"

namespace {
// Bytes per read, and the size of the buffers below: m_block for the frame job and a local block
// for each info job.
constexpr uint32_t kBlock = 64 * 1024;
// These two numbers stand next to the video subtypes in the type argument of the frame callback,
// so changing them changes what callers receive.
constexpr int kFrameInfo = 11;
constexpr int kFrameAudio = 10;
}  // namespace

// Starts the frame job on the thread and fields that ExtractFile also uses, so either job keeps
// the other from starting. The fields are filled before StartJob because the new thread reads them
// without a lock.
bool CDiskManager::ExtractFrameInfo(int disk, uint32_t channelMask, uint32_t type,
                                    const DISK_FILE_TIMESPAN* span, DiskFrameCallback cb,
                                    void* user)
{
    if (span == nullptr || m_jobBusy.load())
        return false;
    m_jobThread.Close();  // the finished thread of the previous job
    m_disk = disk;
    m_channelMask = channelMask;
    m_type = type;
    m_span = *span;
    m_frameCallback = cb;
    m_user = user;
    return StartJob(m_jobThread, m_jobBusy, ProcExtractFrameInfo, this);
}

// Walks the low 16 bits of the channel mask in ascending order, one channel after another on this
// thread; higher bits are ignored.
uint32_t CDiskManager::ProcExtractFrameInfo(void* self)
{
    auto* m = static_cast<CDiskManager*>(self);
    m->m_block.resize(kBlock);
    for (int n = 0; n < 16 && !m->Cancelled(); ++n)
        if (m->m_channelMask & (1u << n))
            m->ExtractChannelFrameInfo(n);
    // The callback and user are copied before the busy flag drops, since from then on another
    // caller may start a job and overwrite the fields. The closing call has channel -1, type -1
    // and no frame; a cancelled job makes no such call.
    const DiskFrameCallback cb = m->m_frameCallback;
    void* const user = m->m_user;
    const bool cancelled = m->Cancelled();
    m->m_jobBusy.store(false);
    if (!cancelled && cb != nullptr && user != nullptr)
        cb(-1, -1, nullptr, 0, user);
    return 0;
}

// Turns the parser's frame type into the callback's number: 11 for info, 10 for audio, the subtype
// for video. A frame of another type repeats the number of the frame before it, so lastType is
// updated even when nothing is sent. A null user pointer suppresses the callback just as a null
// callback does.
void CDiskManager::SendFrame(int channel, const H264_PARSER_FRAME* f, int* lastType)
{
    int type = *lastType;
    if (f->type == H264_PARSER_TYPE_INFO)
        type = kFrameInfo;
    else if (f->type == H264_PARSER_TYPE_AUDIO)
        type = kFrameAudio;
    else if (f->type == H264_PARSER_TYPE_VIDEO)
        type = static_cast<int>(f->subtype);
    *lastType = type;
    if (m_frameCallback == nullptr || m_user == nullptr)
        return;
    LibWriteLog(0, "CDiskManager::ExtractChannelFrameInfo",
                "H264_PARSER_GetNextFrame channelNo:%d, ntype:%d", channel, type);
    m_frameCallback(channel, type, f->frame, f->frameLength, m_user);
}

void CDiskManager::ExtractChannelFrameInfo(int channel)
{
    const bool pictures = m_type == 3;
    // Lives outside the per-file lambda, so the last type carries over from one file of the
    // channel to the next.
    int lastType = kFrameInfo;
    ForEachSpanFile(channel, pictures, [&](const SpanDay& day, const DISK_FILE_INFO& info,
                                           uint32_t fs, uint32_t fe) {
        CFSFileEx file;
        if (!file.Open(info.disk, info.partition, info.firstCluster, 0))
            return;
        if (pictures) {
            file.Close();
            return;
        }
        // True when the file runs on past the day's window, so that frame times must be checked;
        // otherwise it is read to its end.
        const bool part = day.to < fe;
        LibWriteLog(0, "CDiskManager::ExtractChannelFrameInfo",
                    part ? "Capture the middle part of the video file"
                         : "Read the entire video file");
        // Splits hhmmss into its parts: 93015 gives 93015 / 10000 = 9, 93015 / 100 % 100 = 30 and
        // 93015 % 100 = 15.
        ydt_datetime at{uint32_t(day.day.year), day.day.month, day.day.day, 0,
                        day.from / 10000, day.from / 100 % 100, day.from % 100, 0};
        // Seeks only when the window opens after the file starts. A file whose start point cannot
        // be found is skipped and the job goes on with the next.
        if (day.from > fs && !file.SeekDateTime(at, CFSFileEx::kSeekKeyPicture)) {
            file.Close();
            return;
        }
        // The parser is shared by all files of the job, so it is reset to keep the tail of one
        // file from running into the next.
        H264_PARSER_Reset(m_parser, 1, H264_PARSER_STREAM_PLAY);
        bool past = false;
        while (!past && !Cancelled()) {
            const uint32_t n = file.Read(m_block.data(), kBlock);
            if (n == 0 || H264_PARSER_InputData(m_parser, m_block.data(), n) != 0)
                break;
            // Drains the frames of this block before the next is fed in. The end second is
            // included: with day.to 101500, a frame at 10:15:00 is sent and one at 10:15:01 ends
            // the file. Frames with year 0 carry no usable time and are sent unchecked.
            while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(m_parser)) {
                if (part && f->year != 0 &&
                    f->hour * 10000 + f->minute * 100 + f->second > day.to) {
                    past = true;
                    break;
                }
                SendFrame(channel, f, &lastType);
            }
        }
        file.Close();
        LibWriteLog(0, "CDiskManager::ExtractChannelFrameInfo", "ExtractFile get next File");
    });
}

// Fills a free slot and starts its thread with the slot itself as context; the slots are members
// of the manager, so the pointer stays valid while the job runs. With all four busy it returns
// false and nothing is queued.
bool CDiskManager::StartSlot(ExportJobSlot* slots, int disk, int channel, DISK_FILE_DATE day,
                             void* callback, void* user, OSThreadRoutine routine)
{
    // The first free slot: a finished job leaves its slot free.
    for (int i = 0; i < kSlots; ++i) {
        ExportJobSlot& slot = slots[i];
        if (slot.busy.load())
            continue;
        // The old thread must be closed before the slot's thread object is used again.
        slot.thread.Close();
        slot.disk = disk;
        slot.channel = channel;
        slot.day = day;
        slot.callback = callback;
        slot.user = user;
        return StartJob(slot.thread, slot.busy, routine, &slot);
    }
    return false;
}

// The callback travels as a void pointer. The routine chosen here decides the type it is cast back
// to, so the two must be changed together.
bool CDiskManager::ExportInfoData(int disk, int channel, DISK_FILE_DATE day,
                                  DiskInfoTextCallback cb, void* user)
{
    return StartSlot(m_textSlots, disk, channel, day, reinterpret_cast<void*>(cb), user,
                     ProcExportInfoData);
}

bool CDiskManager::ExportInfoFrame(int disk, int channel, DISK_FILE_DATE day,
                                   DiskInfoCallback cb, void* user)
{
    return StartSlot(m_frameSlots, disk, channel, day, reinterpret_cast<void*>(cb), user,
                     ProcExportInfoFrame);
}

uint32_t CDiskManager::ProcExportInfoData(void* context)
{
    auto* slot = static_cast<ExportJobSlot*>(context);
    slot->owner->ExportInfo(slot, false);
    // Cleared last, after every use of the slot: from here StartSlot may refill it for another
    // caller. The early returns in ExportInfo also come through here.
    slot->busy.store(false);
    return 0;
}

uint32_t CDiskManager::ProcExportInfoFrame(void* context)
{
    auto* slot = static_cast<ExportJobSlot*>(context);
    slot->owner->ExportInfo(slot, true);
    slot->busy.store(false);
    return 0;
}

void CDiskManager::ExportInfo(ExportJobSlot* slot, bool parsed)
{
    CDisk* disk = CDiskFileReader::GetInstance()->FindDisk(slot->disk);
    if (disk == nullptr || slot->channel < 0 || slot->channel > 99)
        return;
    CChannelDayFiles* files = disk->FindDayFiles(
        DayChannelKey(slot->day.year, slot->day.month, slot->day.day, slot->channel));
    if (files == nullptr)
        return;
    auto textCb = reinterpret_cast<DiskInfoTextCallback>(slot->callback);
    auto infoCb = reinterpret_cast<DiskInfoCallback>(slot->callback);
    // Each info job has its own block and parser because several run at once, and beside the job
    // thread that uses m_block.
    std::vector<uint8_t> block(kBlock);
    void* cursor = files->CreateFinder(true);
    DISK_FILE_INFO info;
    for (bool more = files->GetFirst(cursor, &info); more && !Cancelled();
         more = files->GetNext(cursor, &info)) {
        // Starts at zero for each file, so a file without info frames, or one that fails to open,
        // gets an end record with a zero date and second 4.
        DISK_FILE_DATETIME last{};
        CFSFileEx file;
        if (file.Open(info.disk, info.partition, info.firstCluster, 0)) {
            H264_PARSER_Reset(slot->parser, 1, H264_PARSER_STREAM_PLAY);
            while (!Cancelled()) {
                const uint32_t n = file.Read(block.data(), kBlock);
                if (n == 0 || H264_PARSER_InputData(slot->parser, block.data(), n) != 0)
                    break;
                while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(slot->parser)) {
                    if (f->type != H264_PARSER_TYPE_INFO || slot->callback == nullptr)
                        continue;
                    const char* text = reinterpret_cast<const char*>(f->payload);
                    if (!parsed) {
                        textCb(slot->channel, text, slot->user);
                        continue;
                    }
                    DISK_PLAY_INFO record;
                    std::memset(&record, 0, sizeof record);
                    CGPSRMCParse parser;
                    parser.ParseInfo(text, f->payloadLength, &record.gps, record.gsensor,
                                     record.info, record.status, &record.passenger,
                                     &record.speed);
                    // A speed within a millionth of zero counts as not given by the text, and the
                    // GPS speed takes its place.
                    if (record.speed < 0.000001f && record.speed > -0.000001f)
                        record.speed = record.gps.speed;
                    record.time.year = static_cast<int32_t>(f->year);
                    record.time.month = static_cast<uint16_t>(f->month);
                    record.time.day = static_cast<uint16_t>(f->day);
                    record.time.hour = static_cast<uint16_t>(f->hour);
                    record.time.minute = static_cast<uint16_t>(f->minute);
                    record.time.second = static_cast<uint16_t>(f->second);
                    last = record.time;
                    infoCb(slot->channel, &record, slot->user);
                }
            }
            file.Close();
        }
        // Only the parsed job marks file ends; the text job gets nothing between files.
        if (parsed && slot->callback != nullptr && !Cancelled()) {
            // The end of the file: a record no real G-sensor value gives.
            DISK_PLAY_INFO end;
            std::memset(&end, 0, sizeof end);
            end.gsensor[0] = end.gsensor[1] = end.gsensor[2] = -10000.0f;
            end.time = last;
            end.time.second = static_cast<uint16_t>(last.second + 4);
            infoCb(slot->channel, &end, slot->user);
        }
    }
}
