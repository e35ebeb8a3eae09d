// The walk over the files of a job's span, shared by the extraction and
// the frame export.
#pragma once

#include "api/CDisk.h"
#include "api/CDiskFileReader.h"
#include "api/CDiskManager.h"
#include "storage/CChannelDayFiles.h"

// Answers false only when the disk is unknown or the span yields no days. A cancelled walk still
// answers true, so callers that care must test Cancelled() themselves.
template <class Take>
bool CDiskManager::ForEachSpanFile(int channel, bool pictures, Take take)
{
    CDisk* disk = CDiskFileReader::GetInstance()->FindDisk(m_disk);
    std::vector<SpanDay> days;
    if (disk == nullptr || !SpanDays(m_span, &days))
        return false;
    for (const SpanDay& day : days) {
        if (Cancelled())
            break;
        CChannelDayFiles* files =
            disk->FindDayFiles(DayChannelKey(day.day.year, day.day.month, day.day.day, channel));
        if (files == nullptr)
            continue;
        void* cursor = files->CreateFinder(!pictures);
        DISK_FILE_INFO info;
        for (bool more = files->GetFirst(cursor, &info); more && !Cancelled();
             more = files->GetNext(cursor, &info)) {
            // Times are packed as decimal HHMMSS, so plain comparison follows clock order:
            // 13:05:09 becomes 130509.
            const uint32_t fs = uint32_t(info.startHour) * 10000 + info.startMinute * 100u +
                                info.startSecond;
            const uint32_t fe =
                uint32_t(info.endHour) * 10000 + info.endMinute * 100u + info.endSecond;
            // Both ranges are half-open: for a window of 80000 to 90000, a file of 75000 to 80000
            // is dropped and one of 85959 to 91000 is kept. Pictures skip the test.
            if (!pictures && (fs >= fe || fs >= day.to || fe <= day.from))
                continue;
            take(day, info, fs, fe);
        }
    }
    return true;
}
