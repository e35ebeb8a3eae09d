// Listings of files and clusters on the debug print.
#pragma once

#include <cstdint>

struct ydt_driver;

// The files that start from cluster from on (every channel, or one), one
// line each under a table head, at most max of them. The number listed.
int ydt_list_files(ydt_driver* pdp, uint32_t from, uint32_t max);
int ydt_list_files_of_channel(ydt_driver* pdp, uint8_t ch, uint32_t from, uint32_t max);
// The files of every driver of types 0, 1, 3 and 4.
int ydt_list_drivers(void);
// One cluster's directory item and index byte. 0, or the read error.
int ydt_print_cluster(ydt_driver* pdp, uint32_t clus);
// Copies one cluster's sectors into a host file. 0; 5 cluster out of
// range; 3 read failed; 4 the file cannot be written.
int ydt_dump_cluster(ydt_driver* pdp, uint32_t clus, const char* path);
