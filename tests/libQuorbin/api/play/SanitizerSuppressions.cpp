// The font library and Mesa's software driver keep blocks past their last
// use; they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:swrast_dri.so\n";
}

// FFmpeg's frame threads and Mesa's driver (with its LLVM code) hand data
// over through atomics and futexes that ThreadSanitizer cannot see in the
// uninstrumented libraries.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libavutil.so\nrace:libavcodec.so\nrace:swrast_dri.so\nrace:libLLVM\n";
}
