// Helpers of the job tests: temporary folders, whole files, running the
// FFmpeg tools on a produced file, walking an AVI file's chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string MakeTempDir();
void RemoveTree(const std::string& dir);
std::vector<uint8_t> ReadWhole(const std::string& path);
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes);
// Runs a shell command; its standard output (and error when asked).
std::string Run(const std::string& command, int* status, bool withStderr = false);

// The result of `ffprobe -count_frames` on one stream: "" when absent.
struct ProbeStream {
    std::string codec;
    std::string frameRate;  // r_frame_rate
    int frames = -1;        // nb_read_frames
    int sampleRate = 0;
    int bitsPerSample = 0;
};
bool Probe(const std::string& path, ProbeStream* video, ProbeStream* audio);
// ffmpeg decodes the whole file without a single error line.
bool DecodesToEnd(const std::string& path, std::string* errors);

// Walks the chunks of the movi list and checks idx1 against them: every
// chunk on an even offset, every index entry naming the chunk at its offset
// with its id and length, in order. The number of entries, or -1 with a
// reason.
int CheckAviIndex(const std::vector<uint8_t>& avi, std::string* why);
