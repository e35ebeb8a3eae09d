// Pieces the benchmark programs share.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Uses $DISPLAY when set, else starts an Xvfb of its own and points
// $DISPLAY at it (software GL).
bool StartXvfb();
// Ends the Xvfb StartXvfb started, if any.
void StopXvfb();

// The benchmark image: the first argument, else the one the build target
// quorbin_bench_image makes; "" (with a message) when it is missing or
// its recording has not finished (no manifest beside it).
std::string BenchImagePath(int argc, char** argv);

struct AVFrame;
// Draws picture i of a moving test pattern into a YUV 4:2:0 frame.
void FillTestPattern(AVFrame* frame, int i);

// Appends the video payloads of a record file to `es` as one elementary
// stream; the number of pictures appended, -1 when the file cannot be read.
long AppendVideoPayloads(const std::filesystem::path& record, std::FILE* es);

// Children and the cost of this process (BenchProcess.cpp: no library
// needed, the benches of Tavrin2 use it too).

// CPU seconds (user and system) of this process so far.
double ProcessCpuSeconds();
// Peak resident memory of this process (VmHWM) in MiB, since its start or
// the last ResetPeakMemory; -1 when it cannot be read.
double PeakMemoryMiB();
void ResetPeakMemory();

// What the children of one RunChildren did.
struct ChildRun {
    double wall = 0;  // seconds from the first start to the last end
    double cpu = 0;   // their CPU seconds, summed
    bool ok = false;  // every one ran and exited with 0
};
// Runs the commands ($PATH searched) all at once and waits for them all;
// their standard output is dropped, their errors too when quiet.
ChildRun RunChildren(const std::vector<std::vector<std::string>>& commands, bool quiet = false);
// One child.
ChildRun RunChild(const std::vector<std::string>& command, bool quiet = false);
// Whether $PATH holds an executable `program`.
bool OnPath(const std::string& program);
