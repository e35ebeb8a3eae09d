/*
 * Holds the process-wide settings and formats event text into a fixed buffer, which goes to the
 * sink if one is set.
 */
#include "file/ydt_settings.h"

#include <cstdarg>
#include <cstdio>

uint64_t g_pack_interval_ms = 3600000;
int32_t g_search_age_limit = 0;

namespace {
ydt_event_sink g_event_sink = nullptr;
}

int ydt_set_pack_interval(uint32_t seconds)
{
    if (seconds < 60)
        return 0;
    // Widened before multiplying, since the product outgrows 32 bits above 4294967 seconds.
    g_pack_interval_ms = static_cast<uint64_t>(seconds) * 1000u;
    return 0;
}

int ydt_set_search_age_limit(int32_t seconds)
{
    g_search_age_limit = seconds;
    return 0;
}

ydt_event_sink ydt_set_event_sink(ydt_event_sink sink)
{
    // The return value is the new sink, not the replaced one.
    g_event_sink = sink;
    return sink;
}

int ydt_event_log(const char* tag, const char* fmt, ...)
{
    if (fmt == nullptr)
        return 0;
    char text[YDT_EVENT_TEXT_SIZE] = {};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (g_event_sink != nullptr)
        g_event_sink(tag, text);
    return 0;
}
