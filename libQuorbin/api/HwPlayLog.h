// The playback engine's own log writer: the same lines as the library log,
// with a switch and folder of its own that no export reaches.
#pragma once

#include <cstdint>
#include <string>

enum class HwErrorSource {
    System,  // errno values
    Egl,     // eglGetError() codes
    Va,      // VAStatus codes
};

void HwPlayWriteLog(int level, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void HwPlayWriteLine(int level, const char* text);
void HwPlaySetLog(bool enable, const char* folder);

// The readable name of an error code, without line ends; empty when the
// code is unknown to its source.
std::string HwPlayErrorText(HwErrorSource source, uint32_t code);

// Logs "[Dx函数: func], 发生错误：<text> (0x%08x)".
void HwPlayLogDxError(int level, const char* func, uint32_t code,
                      HwErrorSource source = HwErrorSource::System);
