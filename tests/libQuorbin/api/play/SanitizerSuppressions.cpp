// libx265 keeps a few small blocks past x265_encoder_close; they are not
// ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}

// FFmpeg's frame threads (and x265's own) hand pictures over through
// atomics that ThreadSanitizer cannot see in the uninstrumented libraries.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libavutil.so\nrace:libavcodec.so\nrace:libx265.so\n";
}
