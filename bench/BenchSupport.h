// Pieces the benchmark programs share.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// Uses $DISPLAY when set, else starts an Xvfb of its own and points
// $DISPLAY at it (software GL).
bool StartXvfb();
// Ends the Xvfb StartXvfb started, if any.
void StopXvfb();

// The benchmark image: the first argument, else the one the build target
// quorbin_bench_image makes; "" (with a message) when it is missing.
std::string BenchImagePath(int argc, char** argv);

struct AVFrame;
// Draws picture i of a moving test pattern into a YUV 4:2:0 frame.
void FillTestPattern(AVFrame* frame, int i);

// Appends the video payloads of a record file to `es` as one elementary
// stream; the number of pictures appended, -1 when the file cannot be read.
long AppendVideoPayloads(const std::filesystem::path& record, std::FILE* es);
