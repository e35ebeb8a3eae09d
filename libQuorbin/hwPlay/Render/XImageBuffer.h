// A window-sized 32-bit image put into a window with XPutImage, through
// MIT-SHM when the server offers it.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

class CX11Display;

class CXImageBuffer {
public:
    CXImageBuffer() = default;
    ~CXImageBuffer();
    CXImageBuffer(const CXImageBuffer&) = delete;
    CXImageBuffer& operator=(const CXImageBuffer&) = delete;

    // Sizes the image for a window of this visual and depth; the visual must
    // be true colour with 8-bit red, green and blue at 32 bits a pixel.
    bool Prepare(CX11Display& x, Visual* visual, int depth, int width, int height);
    void Release();

    uint8_t* Pixels() const;
    int Stride() const;
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Byte order of the pixels in memory is B, G, R, X (true for
    // little-endian images); false for the reverse order.
    bool IsBgrx() const { return m_bgrx; }
    bool UsesShm() const { return m_shm; }

    // Puts the whole image at (0, 0) and waits until the server is done
    // with it. False on an X error.
    bool Put(unsigned long window);

    // Tests switch shared memory off to exercise the plain path.
    static void AllowShm(bool allow);
    // Images released with the guard after their pixels changed.
    static uint64_t GuardFaults();

private:
    bool CreateShm(Visual* visual, int depth);
    bool CreatePlain(Visual* visual, int depth);

    CX11Display* m_x = nullptr;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shmInfo{};
    bool m_shm = false;
    bool m_bgrx = true;
    std::vector<uint8_t> m_plain;
    GC m_gc = nullptr;
    unsigned long m_gcWindow = 0;
    Visual* m_visual = nullptr;
    int m_depth = 0;
    int m_width = 0;
    int m_height = 0;
};
