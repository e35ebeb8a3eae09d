/*
 * Translates between raw sector buffers and the disk-level structures, and holds the per-disk
 * tables filled from them. Nothing here touches a drive: callers read or write the sectors and
 * pass the buffers in. The header check must succeed first, because it stores the header words
 * that the key parameter check compares against. Loaders and setters validate a whole record
 * before storing it, so a refused one leaves the table as it was.
 */
#include "disk/ydt_layout.h"

#include <cstring>

#include "file/ydt_print.h"

uint32_t g_disk_hw[YDT_MAX_DISK][YDT_MAX_PART];
ydt_key_param g_part_key_param[YDT_MAX_DISK][YDT_MAX_PART];
ydt_redund g_redund[YDT_MAX_DISK][YDT_MAX_PART];
uint64_t g_disk_cap_override[YDT_MAX_DISK];

namespace {

void Put32(uint8_t* p, uint32_t v)
{
    // Copying bytes avoids unaligned access, since the fields sit at arbitrary places in a byte
    // buffer.
    std::memcpy(p, &v, 4);
}

void Put64(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t Get64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Four entries of 64 bytes after the 56-byte head end at 312, which is YDT_PTABLE_BYTES.
const size_t kEntriesAt = 56;
const size_t kEntrySize = 64;

}  // namespace

int ydt_valid_disk(int disk)
{
    return disk >= 0 && disk < YDT_MAX_DISK;
}

int ydt_header_matches(const uint8_t* sector)
{
    // Seven bytes take in the terminator of the six-character text, so a longer version string
    // with the same beginning does not match.
    return std::memcmp(sector, YDT_VERSION_TEXT, 7) == 0 && sector[510] == 'K' &&
           sector[511] == 'Z';
}

int ydt_check_header(int disk, const uint8_t* sector)
{
    if (!ydt_valid_disk(disk) || !ydt_header_matches(sector))
        return 0;
    // The four words fill bytes 480 to 495, one per partition. They are stored after the match, so
    // a foreign sector cannot change the offsets in use.
    for (int i = 0; i < YDT_MAX_PART; ++i)
        g_disk_hw[disk][i] = Get32(sector + YDT_HEADER_WORDS_AT + 4 * i);
    return 1;
}

// Only word 0 is given; the words of partitions 1 to 3 stay 0 from the clearing.
void ydt_make_header(uint8_t* sector, uint32_t hw0)
{
    std::memset(sector, 0, YDT_SECTOR_SIZE);
    std::memcpy(sector, YDT_VERSION_TEXT, 7);
    Put32(sector + YDT_HEADER_WORDS_AT, hw0);
    sector[510] = 'K';
    sector[511] = 'Z';
}

void ydt_ptable_make_header(uint8_t* sector)
{
    // Clears the table's 312 bytes and leaves the rest of the sector buffer as the caller had it.
    // Entries must be set after this call, not before.
    std::memset(sector, 0, YDT_PTABLE_BYTES);
    Put32(sector + 36, 0);
    Put32(sector + 40, 3);
    Put32(sector + 44, YDT_MAGIC);
    Put32(sector + 48, 3);
    Put32(sector + 52, 1);
}

void ydt_ptable_set_entry(uint8_t* sector, int i, uint64_t start, uint64_t count)
{
    uint8_t* e = sector + kEntriesAt + kEntrySize * static_cast<size_t>(i);
    Put64(e, start);
    Put64(e + 8, count);
    Put32(e + 28, 24);
    Put32(e + 56, 1);
}

void ydt_ptable_clear_entry(uint8_t* sector, int i)
{
    uint8_t* e = sector + kEntriesAt + kEntrySize * static_cast<size_t>(i);
    Put64(e, 0);
    Put64(e + 8, 0);
}

void ydt_ptable_get_entry(const uint8_t* sector, int i, ydt_part_entry* out)
{
    const uint8_t* e = sector + kEntriesAt + kEntrySize * static_cast<size_t>(i);
    out->start = Get64(e);
    out->count = Get64(e + 8);
    // An empty entry gets start 0 whatever the sector holds, so stale starts do not reach callers.
    if (out->count == 0)
        out->start = 0;
}

int ydt_key_param_valid(const ydt_key_param* key)
{
    return key->magic == YDT_MAGIC && key->version >= 1;
}

int ydt_key_param_accept(const ydt_key_param* key, uint32_t hw)
{
    // With hw 0, dir_offset 2000 and index_offset 9000 pass, while equal offsets are refused
    // because both comparisons are strict.
    return key->part_sectors != 0 && ydt_key_param_valid(key) && hw < key->dir_offset &&
           key->dir_offset < key->index_offset;
}

int ydt_key_param_load(int disk, int part, const uint8_t* sector)
{
    if (!ydt_valid_disk(disk) || part < 0 || part >= YDT_MAX_PART)
        return 0;
    // The block is judged in a local copy, so a refusal keeps the previous table entry, including
    // a version that marks it as never loaded.
    ydt_key_param key;
    std::memcpy(&key, sector, sizeof key);
    if (!ydt_key_param_accept(&key, g_disk_hw[disk][part]))
        return 0;
    g_part_key_param[disk][part] = key;
    return 1;
}

void ydt_redund_defaults(ydt_redund* r)
{
    r->redund_part_param_nums = 5;
    r->redund_dir_nums = 10;
    r->redund_index_nums = 10;
    r->redund_lock_nums = 4;
    r->redund_mark_nums = 4;
    r->redund_face_param_nums = 4;
    r->redund_face_record_nums = 4;
    r->redund_face_pic_nums = 3;
    r->sys_recv_ratio_sectors = 1000;
    r->recv_clus_multiple = 2;
    r->face_lib_support_size = 512;
}

void ydt_redund_reset_all(void)
{
    for (auto& disk : g_redund)
        for (ydt_redund& r : disk)
            ydt_redund_defaults(&r);
}

namespace {
// Every record holds its defaults from the start.
struct RedundInit {
    // Runs during static initialisation. Without it the records would be all zero, which
    // ydt_redund_check refuses for the part, dir and index counts.
    RedundInit() { ydt_redund_reset_all(); }
} g_redund_init;
}  // namespace

namespace {

bool InRange(uint32_t v, uint32_t lo, uint32_t hi)
{
    return v >= lo && v <= hi;
}

int Fail(const char* what)
{
    // Returns 1 so that the caller can OR the results; the check goes on after a failure and
    // prints each bad field in one pass.
    ydt_dprint("\033[40;35m%s is error \033[0m \n", what);
    return 1;
}

}  // namespace

int ydt_redund_check(const ydt_redund* r)
{
    int bad = 0;
    if (!InRange(r->redund_part_param_nums, 1, 20))
        bad |= Fail("   part redund num");
    if (!InRange(r->redund_dir_nums, 1, 20))
        bad |= Fail("   dir redund num");
    if (!InRange(r->redund_index_nums, 1, 20))
        bad |= Fail("   index redund num");
    if (!InRange(r->redund_lock_nums, 0, 20))
        bad |= Fail("   lock file redund num");
    if (!InRange(r->redund_mark_nums, 0, 20))
        bad |= Fail("   mark file redund num");
    if (!InRange(r->redund_face_param_nums, 0, 20))
        bad |= Fail("   face param redund num");
    if (!InRange(r->redund_face_record_nums, 0, 20))
        bad |= Fail("   face record redund num");
    if (!InRange(r->redund_face_pic_nums, 0, 10))
        bad |= Fail("   face pic redund num");
    // Zero is accepted apart from the range: 0 and 32 pass, 31 and 10001 fail.
    if (r->face_lib_support_size != 0 && !InRange(r->face_lib_support_size, 32, 10000))
        bad |= Fail("   face lib support");
    if (r->sys_recv_ratio_sectors == 0)
        bad |= Fail("   recv ratio");
    if (r->recv_clus_multiple == 0)
        bad |= Fail("   recv clus multiple");
    return bad;
}

int ydt_set_redund(int disk, int part, const ydt_redund* r)
{
    if (!ydt_valid_disk(disk) || part < 0 || part >= YDT_MAX_PART || r == nullptr)
        return 1;
    // Printed before the check, so the log also shows the values of a refused record.
    ydt_dprint("\033[1;33m redund_part_param_nums:%d,redund_dir_nums:%d,redund_index_nums:%d,"
               "sys_recv_ratio_sectors:%d, recv_clus_multiple: %d \n \033[m",
               r->redund_part_param_nums, r->redund_dir_nums, r->redund_index_nums,
               r->sys_recv_ratio_sectors, r->recv_clus_multiple);
    ydt_dprint("\033[1;33m redund_face_param_nums:%d,redund_face_pic_nums:%d\n \033[m",
               r->redund_face_param_nums, r->redund_face_pic_nums);
    ydt_dprint("\033[1;33m sys_recv_ratio_sectors:%d,recv_clus_multiple:%d, face_lib_support_size:%d\n \033[m",
               r->sys_recv_ratio_sectors, r->recv_clus_multiple, r->face_lib_support_size);
    if (ydt_redund_check(r) != 0)
        return 1;
    g_redund[disk][part] = *r;
    return 0;
}

void ydt_pdp_block_get(const uint8_t* sector, ydt_pdp_block* out)
{
    std::memcpy(out, sector, sizeof *out);
}

void ydt_pdp_block_put(uint8_t* sector, const ydt_pdp_block* in)
{
    // Writes 336 bytes; the sector's remaining 176 keep what the buffer held, so a caller wanting
    // them preserved must read the sector first.
    std::memcpy(sector, in, sizeof *in);
}
