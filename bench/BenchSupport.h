// Pieces the benchmark programs share.
#pragma once

#include <cstdio>
#include <filesystem>

// Uses $DISPLAY when set, else starts an Xvfb of its own and points
// $DISPLAY at it (software GL).
bool StartXvfb();
// Ends the Xvfb StartXvfb started, if any.
void StopXvfb();

// Appends the video payloads of a record file to `es` as one elementary
// stream; false when the file cannot be read.
bool AppendVideoPayloads(const std::filesystem::path& record, std::FILE* es);
