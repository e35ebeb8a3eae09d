/*
 * Lays out file slots day by day, then turns them into a list of record and picture jobs. A slot's
 * index in the first list becomes the slot number of its jobs, and each slot yields one record job
 * per channel. Pictures are inserted last, by slot number. The result follows slot order, not time
 * stamps, because a collision slot starts earlier than the slots before it.
 */
#include "Schedule.h"

#include <algorithm>
#include <cstring>

#include "CorsaneWriter.h"

int KindOfLetter(char c)
{
    // strchr also matches the terminating null, so '\0' is ruled out first; it would otherwise
    // give 11, one past the last letter.
    const char* p = c != '\0' ? std::strchr(RECSIM_KIND_LETTERS, c) : nullptr;
    return p != nullptr ? static_cast<int>(p - RECSIM_KIND_LETTERS) : 0;
}

std::vector<CRecordJob> BuildSchedule(const CScenario& s)
{
    struct Slot {
        uint32_t start;
        int seconds;
        int day;
        int kind;
        bool afterCollision;
    };
    std::vector<Slot> slots;
    CorsaneTime d0{s.year, s.month, s.day, 0, 0, 0};
    uint32_t day0 = CorsaneTimeStamp(d0);
    uint32_t first = static_cast<uint32_t>(s.startHour * 3600 + s.startMinute * 60 + s.startSecond);
    int alarms = 0;
    for (int d = 0; d < s.days; ++d) {
        uint32_t dayStart = day0 + static_cast<uint32_t>(d) * 86400;
        for (int k = 0; k < s.filesPerDay; ++k) {
            Slot slot{dayStart + first + static_cast<uint32_t>(k) * (s.fileSeconds + s.gapSeconds),
                      s.fileSeconds, d, 0, false};
            // With alarmEvery 3, slots k = 2, 5, 8 are alarms. The counter runs on across days, so
            // alarmKinds continues where it stopped.
            if (s.alarmEvery > 0 && (k + 1) % s.alarmEvery == 0)
                slot.kind = KindOfLetter(s.alarmKinds[alarms++ % s.alarmKinds.size()]);
            bool last = d == s.days - 1 && k == s.filesPerDay - 1;
            if (s.collision && last && s.filesPerDay > 1) {
                // The clock was set back two hours before the first slot of the day.
                slot.start = dayStart + first - 7200;
                slot.afterCollision = true;
            }
            slots.push_back(slot);
        }
        if (d == 0 && s.midnight)
            slots.push_back(Slot{day0 + 86400 - static_cast<uint32_t>(s.fileSeconds / 2),
                                 s.fileSeconds, 0, 0, false});
    }
    std::vector<CRecordJob> jobs;
    // An odd day count favours partition 0: of 3 days, days 0 and 1 go there and day 2 to
    // partition 1.
    int firstDayOfP1 = (s.days + 1) / 2;
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot& sl = slots[i];
        int part = s.partitions == 2 && sl.day >= firstDayOfP1 ? 1 : 0;
        for (int ch = 0; ch < s.channels; ++ch)
            jobs.push_back(CRecordJob{ch, sl.kind, false, sl.start, sl.seconds, part,
                                      sl.afterCollision, static_cast<int>(i)});
    }
    // Pictures: spread over the slots of each day, a few seconds into a slot.
    if (s.picturesPerDay > 0) {
        std::vector<CRecordJob> pics;
        for (int d = 0; d < s.days; ++d) {
            std::vector<size_t> daySlots;
            // A late slot can start after midnight yet still belong to day d; the calendar check
            // keeps pictures out of it.
            for (size_t i = 0; i < slots.size(); ++i)
                if (slots[i].day == d && !slots[i].afterCollision &&
                    slots[i].start / 86400 == (day0 / 86400) + static_cast<uint32_t>(d))
                    daySlots.push_back(i);
            for (int j = 0; j < s.picturesPerDay && !daySlots.empty(); ++j) {
                size_t si = daySlots[static_cast<size_t>(j) % daySlots.size()];
                // With 3 slots, picture 7 (j = 6) returns to slot 0 at second 2 + 6 / 3 = 4, so
                // pictures sharing a slot get different times.
                uint32_t t = slots[si].start + 2 +
                             static_cast<uint32_t>(j / static_cast<int>(daySlots.size()));
                int part = s.partitions == 2 && d >= firstDayOfP1 ? 1 : 0;
                for (int ch = 0; ch < s.channels; ++ch)
                    pics.push_back(CRecordJob{ch, slots[si].kind, true, t, 0, part, false,
                                              static_cast<int>(si)});
            }
        }
        // Each picture goes right after the record files of its slot.
        for (const CRecordJob& p : pics) {
            // Stopping at the first higher slot also passes pictures already inserted for this
            // slot, so they keep their order.
            auto at = std::find_if(jobs.begin(), jobs.end(), [&](const CRecordJob& j) {
                return j.slot > p.slot;
            });
            jobs.insert(at, p);
        }
    }
    return jobs;
}
