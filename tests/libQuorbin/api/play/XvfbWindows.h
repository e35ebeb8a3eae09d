// An Xvfb server of the test program's own and plain windows on it, for the
// plays that draw with the library's own renderers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct _XDisplay;

class CXvfbWindows {
public:
    CXvfbWindows() = default;
    ~CXvfbWindows();
    CXvfbWindows(const CXvfbWindows&) = delete;
    CXvfbWindows& operator=(const CXvfbWindows&) = delete;

    // Starts the server, points DISPLAY at it and maps count windows of
    // width x height side by side in rows as wide as the screen (1024
    // pixels). False with the reason in *why when Xvfb cannot start.
    bool Start(int count, int width, int height, std::string* why);
    // The connection the windows were made on.
    _XDisplay* Connection() const { return m_dpy; }
    // The X window id (an XID).
    unsigned long Id(int i) const { return m_windows[static_cast<size_t>(i)]; }
    // Distinct colours among the window's pixels (sampled every 4th pixel).
    int Colours(int i);
    // The window's pixels, row by row (empty when it cannot be read).
    std::vector<unsigned long> Pixels(int i);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Paints the window in its grey background again.
    void Clear(int i);
    // The same, and the window is told it was exposed.
    void ExposeWindow(int i);
    // Writes the whole screen as an image file (any format ImageMagick
    // knows by the name); false when it cannot.
    bool Screenshot(const std::string& path);

private:
    pid_t m_pid = -1;
    _XDisplay* m_dpy = nullptr;
    std::vector<unsigned long> m_windows;
    std::string m_display;
    int m_width = 0, m_height = 0;
};
