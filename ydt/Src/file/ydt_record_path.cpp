/*
 * Turns a file's directory record into path text, and its times and length into a data rate. The
 * handle form of the path looks the record up by the file's first cluster, then uses the same
 * builder as the record forms.
 */
#include "file/ydt_record_path.h"

#include <cstdio>

#include "disk/ydt_driver.h"
#include "file/ydt_print.h"
#include "file/ydt_search.h"

int ydt_record_path_build(const ydt_file_info* f, char* buf, size_t size)
{
    if (f == nullptr || buf == nullptr || size == 0)
        return 6;
    const ydt_time s = f->start_time, e = f->end_time;
    // Disk 2, part 1, channel 4 gives "/mnt/idec1/<date>/005/". The masks keep the disk within 32
    // letters and the part within 0 to 3. A path too long for buf is cut and terminated, and the
    // result is still 0.
    std::snprintf(buf, size,
                  "/mnt/ide%c%d/%04d-%02d-%02d/%03d/%02d.%02d.%02d-%02d.%02d.%02d[%c][@%x][%d].%s",
                  static_cast<char>('a' + (f->disk_no & 0x1F)), static_cast<int>(f->part_no & 3),
                  static_cast<int>(YDT_TIME_YEAR(s)) + 2000, static_cast<int>(YDT_TIME_MON(s)),
                  static_cast<int>(YDT_TIME_DAY(s)), f->channel + 1,
                  static_cast<int>(YDT_TIME_HOUR(s)), static_cast<int>(YDT_TIME_MIN(s)),
                  static_cast<int>(YDT_TIME_SEC(s)), static_cast<int>(YDT_TIME_HOUR(e)),
                  static_cast<int>(YDT_TIME_MIN(e)), static_cast<int>(YDT_TIME_SEC(e)),
                  ydt_kind_letter(f->alarm), f->first_cluster, 0, f->av != 0 ? "h264" : "jpg");
    return 0;
}

int ydt_record_path(FILEHANDLE h, char* buf, size_t size)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->cur_cluster == 0 || buf == nullptr || size == 0)
        return 6;
    ydt_file_info f{};
    int r = fill_file_info(h->driver, h->first_cluster, &f);
    if (r != 0)
        return r;
    return ydt_record_path_build(&f, buf, size) == 0 ? 0 : 6;
}

int ydt_file_rate(FILEHANDLE h, uint32_t byte_offset, int32_t divisor, uint32_t* out)
{
    if (!ydt_handle_valid(h, __LINE__))
        return 11;
    if (h->cur_cluster == 0 || out == nullptr)
        return 6;
    ydt_time s = 0, e = 0;
    uint32_t kb = 0;
    int r = ydt_get_file_info2(h, &s, &e, &kb);
    if (r != 0)
        return r;
    int64_t bytes;
    int64_t div;
    if (divisor >= 1) {
        // Widened first, since a length of 4 GB or more in bytes does not fit 32 bits.
        const int64_t length = static_cast<int64_t>(kb) * 1024;
        bytes = length > byte_offset ? length - byte_offset : 0;
        div = divisor;
    } else {
        bytes = byte_offset;
        // Widened before the sign change, because the lowest int32_t has no positive counterpart.
        // A divisor of 0 counts as 1.
        div = divisor == 0 ? 1 : -static_cast<int64_t>(divisor);
    }
    const int64_t secs = ydt_time_diff(e, s);
    // A file of 600 seconds with divisor 4 gives 150, so 3,000,000 bytes make a rate of 20,000.
    // One of 3 seconds gives 0 and ends in -1, which also keeps the division below from dividing
    // by zero.
    const int64_t per = secs > 0 ? secs / div : 0;
    if (per <= 0)
        return -1;
    const int64_t rate = bytes / per;
    *out = rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
    return 0;
}

int ydt_record_path_of(const ydt_file_info* info, char* buf, size_t size)
{
    int r = ydt_record_path_build(info, buf, size);
    if (r == 0)
        ydt_dprint("%s\n", buf);
    return r;
}
