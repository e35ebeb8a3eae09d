// The handle table on the debug print.
#include "disk/ydt_driver.h"
#include "file/ydt_file.h"
#include "file/ydt_print.h"

namespace {

bool InUse(const ydt_file_entry* e)
{
    return e->file_flag != YDT_FILE_FREE;
}

}  // namespace

// Goes by the flag alone, so handles that an outdated stamp has made invalid are still shown. Free
// entries are only counted.
void ydt_dump_handles(void)
{
    int unused = 0;
    for (int i = 0; i < YDT_MAX_HANDLES; ++i) {
        // The index stays inside the table, so ydt_handle_at does not return null here and InUse
        // can read the entry directly.
        const ydt_file_entry* e = ydt_handle_at(i);
        if (!InUse(e)) {
            ++unused;
            continue;
        }
        const ydt_time t = e->clus_time;
        ydt_dprint("\033[1;35m ydt::file.c i=%d,chl=%d,alarm=%d,cmprType=%d,stream_type=%d,"
                   "clus_time=%d/%d/%d-%d:%d:%d\n \033[m",
                   i, e->channel, e->alarm, e->cmprType, e->stream_type,
                   static_cast<int>(YDT_TIME_YEAR(t)) + 2000, static_cast<int>(YDT_TIME_MON(t)),
                   static_cast<int>(YDT_TIME_DAY(t)), static_cast<int>(YDT_TIME_HOUR(t)),
                   static_cast<int>(YDT_TIME_MIN(t)), static_cast<int>(YDT_TIME_SEC(t)));
    }
    ydt_dprint("\033[1;35m handle_unused=%d, file:%s,line:%d\n \033[m", unused, __FILE__, __LINE__);
}

// Unlike the two listings, this checks the handle first, so a bad or outdated one yields only the
// invalid-handle line.
void ydt_print_handle(FILEHANDLE h)
{
    if (!ydt_handle_valid(h, __LINE__))
        return;
    // A writing handle can be without a driver when its type has no work driver. It then prints 0,
    // the same as disk 0.
    ydt_dprint("dev:%u\n", h->driver != nullptr ? h->driver->disk_no : 0u);
    ydt_dprint("alarm:%u,", h->alarm);
    ydt_dprint("channel:%u,", h->channel);
    ydt_dprint("stream_type:%u\n", h->stream_type);
    ydt_dprint("first_cluster:%u,", h->first_cluster);
    ydt_dprint("cur_cluster:%u,", h->cur_cluster);
    ydt_dprint("up_cluster:%u\n", h->up_cluster);
    ydt_dprint("cur_offset:%u,", h->cur_offset);
    ydt_dprint("curr_clus_num:%u,", h->curr_clus_num);
    ydt_dprint("total_clus_num:%u\n", h->total_clus_num);
    ydt_dprint("file_flag:%d\n", h->file_flag);
    ydt_dprint("cur_dir_info.first_cluster_no:%u, ", h->cur_dir_info.first_cluster_no);
    ydt_dprint("cur_dir_info.item_num:%u,", h->cur_dir_info.item_num);
    ydt_time_print(h->cur_dir_info.start_time);
}

// Reads the table without a stamp check, so outdated handles are listed as well.
void ydt_list_handles(void)
{
    for (int i = 0; i < YDT_MAX_HANDLES; ++i) {
        const ydt_file_entry* e = ydt_handle_at(i);
        if (InUse(e))
            ydt_dprint("%2d channel:%u file_flag:%d\n", i, e->channel, e->file_flag);
    }
}
