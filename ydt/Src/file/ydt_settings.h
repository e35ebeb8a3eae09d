// Process-wide settings of the file system and its event log. Plain
// globals: set during start-up or refresh, before searches and handles run.
#pragma once

#include <cstdint>

// Packing interval of a file being written, in milliseconds (default one hour).
extern uint64_t g_pack_interval_ms;
// Files starting at least this many seconds before now are left out (0: off).
extern int32_t g_search_age_limit;

// Below 60 seconds the interval keeps its value. Returns 0.
int ydt_set_pack_interval(uint32_t seconds);
int ydt_set_search_age_limit(int32_t seconds);

typedef void (*ydt_event_sink)(const char* tag, const char* text);
// Stores the sink (null: events are formatted and dropped); returns it.
ydt_event_sink ydt_set_event_sink(ydt_event_sink sink);

// Longest event text, terminating zero included.
#define YDT_EVENT_TEXT_SIZE 68
// Formats into YDT_EVENT_TEXT_SIZE bytes (cut to fit) and hands the text to
// the sink. Returns 0.
int ydt_event_log(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
