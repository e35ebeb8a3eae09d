#pragma once

#include <string>

#include "CVideoCtx.h"

// Snapshot files of a channel's picture: "%s_ch%d%s" with the base path,
// the channel index and ".jpg" or ".bmp".
std::string SnapshotName(const std::string& base, int channel, bool jpeg);

// A 24-bit bottom-up BMP written by our own code.
bool WriteBmp(const std::string& path, const VideoPicture& pic);
// A JPEG through FFmpeg's encoder.
bool WriteJpeg(const std::string& path, const VideoPicture& pic);
