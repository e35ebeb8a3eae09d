// The engine's AVI writer: H.264/HEVC video chunks as they come, G.711
// audio expanded to 16-bit PCM, an idx1 index kept in memory and spilled to
// a side file (output path + ".idx") past kAviIndexInMemory entries.
#pragma once

#include <cstdint>

#include "Corsane.h"

constexpr int kAviHeaderBytes = 2048;
constexpr int kAviIndexInMemory = 30000;
// The largest audio payload a record frame carries.
constexpr uint32_t kAviMaxAudioSamples = 4096;

struct AviWriter;

// Creates the output and reserves its header area; null on failure.
AviWriter* AviCreate(const char* path);
// One whole record frame (header and payload). 0 written or buffered, -1
// refused (bad arguments, no key frame yet, an audio coding without an
// expansion, a payload over the bounds, a failed write).
int AviWriteFrame(AviWriter* writer, const uint8_t* data, uint32_t size,
                  const H264_PARSER_FRAME* frame);
// Writes the headers and the index, closes the file and frees the writer
// in every case. codec 0 H.264, 1 HEVC. 0, or -1 when no video was written
// or any write failed.
int AviClose(AviWriter* writer, uint32_t codec);
