/*
 * Rebuilds one circular list per driver type from the flat g_driver table, choosing the work
 * driver first and then linking the others behind it. Type, error code, cycle_flag and the start
 * and end times decide the result, so a change to any of them shows in the rings after the next
 * ydt_fs_change.
 */
#include "disk/ydt_rings.h"

#include "disk/ydt_driver.h"
#include "file/ydt_settings.h"

uint32_t g_ydt_change_stamp;

namespace {

bool InRing(const ydt_driver& d, uint32_t t)
{
    return d.type == t && d.err_code == 0;
}

void InsertBefore(ydt_driver* at, ydt_driver* d)
{
    // When at is the head, the driver lands at the tail, because head->prev is the last element of
    // the circle.
    d->next = at;
    d->prev = at->prev;
    at->prev->next = d;
    at->prev = d;
}

void LogRing(ydt_driver* head)
{
    ydt_driver* d = head;
    do {
        ydt_time a = d->start_time1, b = d->end_time1;
        ydt_event_log("YDT1", "%d-%d %u/%u-%u:%u:%u ~ %u/%u-%u:%u:%u",
                      static_cast<int>(d->disk_no) + 1, static_cast<int>(d->part_no) + 1,
                      YDT_TIME_MON(a), YDT_TIME_DAY(a), YDT_TIME_HOUR(a), YDT_TIME_MIN(a),
                      YDT_TIME_SEC(a), YDT_TIME_MON(b), YDT_TIME_DAY(b), YDT_TIME_HOUR(b),
                      YDT_TIME_MIN(b), YDT_TIME_SEC(b));
        d = d->next;
    } while (d != head && d != nullptr);
}

}  // namespace

int ydt_fs_change(void)
{
    // Drivers that enter no ring keep these null links.
    for (ydt_driver& d : g_driver)
        d.prev = d.next = nullptr;
    for (uint32_t t = 0; t < YDT_DRIVER_TYPES; ++t) {
        ydt_driver* head = nullptr;
        ydt_driver* fresh = nullptr;
        uint32_t count = 0;
        for (ydt_driver& d : g_driver) {
            if (!InRing(d, t))
                continue;
            ++count;
            if (head == nullptr || head->end_time1 < d.end_time1)
                head = &d;
            if (d.cycle_flag == 0 && (fresh == nullptr || fresh->end_time1 < d.end_time1))
                fresh = &d;
        }
        // For types 0 and 4, a head with cycle_flag set gives way to the latest-ending driver
        // whose cycle_flag is 0.
        if ((t == 0 || t == 4) && head != nullptr && head->cycle_flag != 0 && fresh != nullptr)
            head = fresh;
        g_work_driver[t] = head;
        g_driver_count[t] = count;
        if (head == nullptr)
            continue;
        head->prev = head->next = head;
        for (ydt_driver& d : g_driver) {
            if (&d == head || !InRing(d, t))
                continue;
            ydt_driver* at = head->next;
            // With starts 10 and 30 behind the head, 20 goes before 30, while 40 walks round to
            // the head and becomes the tail. Equal starts keep table order.
            while (at != head && !(at->start_time1 > d.start_time1))
                at = at->next;
            InsertBefore(at, &d);
        }
        if (t == 0)
            LogRing(head);
    }
    ++g_ydt_change_stamp;
    return g_work_driver[0] == nullptr ? 7 : 0;
}
