// The user-data area of a partition: a ring of 16-byte items (card
// numbers and the like) beside the directory, with its two marks kept in
// the partition parameter block (ud_first_item, ud_last_item). Index 0 is
// never used: after the last index the ring continues at 1.
#pragma once

#include <cstdint>

struct ydt_driver;

#define YDT_UD_DATA_BYTES 12
#define YDT_UD_ITEMS_PER_SECTOR 32
#define YDT_UD_ANY_COLUMN 255

struct ydt_ud_item {
    uint8_t card[10];  // 20 decimal digits as nibbles, low nibble first; 0xF a wildcard
    uint8_t column;
    uint8_t generation;  // low byte of the ring generation at writing
    uint32_t first_cluster;  // owner; 0 in an empty item
};
static_assert(sizeof(ydt_ud_item) == 16);

// Zeroes the whole user-data area of the driver's partition. 0, or 1 when
// the area does not fit the partition or a write fails.
int init_ud_area(const ydt_driver* pdp);

// 1 when the driver's area (offset, item size and count) lies inside the
// partition's data area and can be addressed; every operation below
// answers 2 otherwise.
int ud_area_usable(const ydt_driver* pdp);
// 1 when the area lies inside the reserved clusters of the partition.
int ud_area_in_reserved(const ydt_driver* pdp);

// Writes an item at the last-item mark, advances the mark, repairs the
// head and saves the parameter block. 0; 4 read or write failure; 10 a
// mark outside the ring.
int ud_add_item(ydt_driver* pdp, uint32_t first, const uint8_t* data, uint32_t* out);
// 0 and the first 12 bytes of the item at index when it belongs to first;
// 10 for index 0 or beyond the ring, or another owner (the head repair then
// runs on a partition in use); 4 unreadable.
int ud_get_item(ydt_driver* pdp, uint32_t index, uint32_t first, uint8_t* out);
// 0 when the file's items from index match the n patterns (12-byte
// entries, n 1-255), else 10; 4 on a read failure.
int ud_match_card(ydt_driver* pdp, const uint8_t* patterns, uint32_t n, uint32_t first,
                  uint32_t index);
// Clears items of files the ring has overwritten and moves the first-item
// mark past them. 0; 4; 10 a mark outside the ring.
int ud_check_item(ydt_driver* pdp);
// Moves the first-item mark past empty items. 0, 4 or 10.
int restore_ud_area(ydt_driver* pdp);
// True when the item matches the pattern (column 255 any, nibble 0xF any).
int ud_item_matches(const uint8_t* item, const uint8_t* pattern);

void ud_print_card(const uint8_t* item);
void ud_dump(ydt_driver* pdp);
void ud_dump_all(void);
