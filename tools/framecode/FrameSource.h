// Where the frame codes come from: picture files and video files through
// FFmpeg, record files (the raw record format of clips and exports) through
// the record-stream parser, and the X screen as a screenshot sees it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FrameCode.h"

// Xlib's display, without Xlib's macros in every file that includes this.
typedef struct _XDisplay Display;

namespace framecode {

// A grey picture that owns its pixels.
struct GrayPicture {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    GrayView View() const { return GrayView{pixels.data(), width, height, width}; }
};

// Calls each with every picture of the file in order (one for a still: PNG,
// PPM, BMP, JPEG; every decoded picture of a video: an H.264 or H.265
// elementary stream, AVI, or a record file). False with a message when the
// file cannot be read or decoded; pictures already handed over stay handed.
bool ForEachPicture(const std::string& path, const std::function<void(const GrayPicture&)>& each,
                    std::string* error);

// The rectangle of the root window as a screenshot sees it (the window
// manager's frames and any dimming included), clipped to the screen; the
// whole screen when the rectangle is empty.
bool GrabRoot(Display* display, Rect rect, GrayPicture* out, std::string* error);
// The rectangle a window covers on the screen, grabbed from the root window.
bool GrabWindow(Display* display, unsigned long window, GrayPicture* out, std::string* error);
// Where a window lies on the screen.
bool WindowRect(Display* display, unsigned long window, Rect* out);

// The codes shown in each rectangle of the screen, read from one grab of the
// root window: for each rectangle the code when exactly one lies whole in
// it, none otherwise. Without a display, a connection of its own to the
// server $DISPLAY names, kept for the program's life.
std::vector<std::optional<FrameCode>> ShownCodes(const std::vector<Rect>& rects, Display* display = nullptr);

}  // namespace framecode
