/*
 * Draws decoded pictures into an X window in software. Render takes the frame's planes, swaps in
 * an adjusted copy when the colour is not neutral, fits the picture into the window, scales it
 * into a window-sized image, lets the draw callback paint over that and finally puts the image.
 * Init has to open the display before Render can succeed, and Uninit drops what depends on it. The
 * colour settings are shared between threads under m_colorLock; the other state has no lock of its
 * own.
 */
#include "hwPlay/Render/GDIRender.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>

#include "api/HwPlayLog.h"
#include "hwPlay/Render/PictureAlloc.h"
#include "hwPlay/Render/XImageBuffer.h"

// The drawing target of this renderer: the window-sized image before it is
// put, with a small plain font like a window's default one.
class CGDIRender::CTarget : public CDrawTarget {
public:
    // Borrows both objects; Render creates the target on its stack, so a callback must not keep
    // the pointer after it returns.
    CTarget(CXImageBuffer& image, CGDIRender& render) : m_image(image), m_render(render) {}
    int Width() const override { return m_image.Width(); }
    int Height() const override { return m_image.Height(); }
    bool DrawText(int left, int top, int right, int bottom, const char* text,
                  uint32_t argb) override
    {
        OsdBitmap bitmap;
        if (!m_render.OverlayFont().Rasterise(text, &bitmap))
            return false;
        if (!m_image.IsBgrx())  // X, R, G, B in memory: swap the colour's bytes
            argb = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
        // The text starts at the rectangle's top left corner and is cut off at its edges; it is
        // neither wrapped nor centred.
        BlendOsdBitmap(bitmap, left, top, left, top, right, bottom, argb, m_image.Pixels(),
                       m_image.Stride(), m_image.Width(), m_image.Height());
        return true;
    }
    int TextWidth(const char* text) override
    {
        // Measuring rasterises the text, but the font keeps its last bitmap, so drawing the same
        // text right afterwards costs only a copy.
        OsdBitmap bitmap;
        return m_render.OverlayFont().Rasterise(text, &bitmap) ? bitmap.width : 0;
    }

private:
    CXImageBuffer& m_image;
    CGDIRender& m_render;
};

COsdFont& CGDIRender::OverlayFont()
{
    // Loaded when text is first drawn: most pictures have none.
    if (!m_fontTried) {
        // Set before loading, so a missing font is looked for and logged once, not for each text.
        // Uninit clears it, which allows another try.
        m_fontTried = true;
        if (!m_font.Load("sans-serif", 13, 700))
            HwPlayWriteLog(2, "CGDIRender::Render", "No font for the overlay text");
    }
    return m_font;
}

// Constructor and destructor are defined here because unique_ptr needs the complete CXImageBuffer,
// which the header only declares.
CGDIRender::CGDIRender() : m_image(std::make_unique<CXImageBuffer>()) {}

CGDIRender::~CGDIRender()
{
    Uninit();
}

bool CGDIRender::Init(const RenderParams& params)
{
    m_drawCallback = params.drawCallback;
    m_drawUser = params.drawUser;
    // A repeated Init keeps an open connection and just takes over the new callback and watches
    // the window.
    if (!m_x.IsOpen() && !m_x.Open()) {
        HwPlayWriteLog(2, "CGDIRender::Init", "Cannot open the X display");
        return false;
    }
    m_x.WatchWindow(m_window);
    return true;
}

bool CGDIRender::NeedsRedraw()
{
    return m_x.TakeExposed();
}

bool CGDIRender::WatchRedraw(std::function<void()> wake)
{
    return m_x.WatchReadable(std::move(wake));
}

void CGDIRender::StopWatching()
{
    m_x.StopWatching();
}

void CGDIRender::Uninit()
{
    // Makes the next WindowGeometry ask the server instead of trusting an answer from the old
    // connection.
    m_infoValid = false;
    // The image was prepared on this display, so it goes before the connection is closed.
    m_image->Release();
    if (m_sws) {
        sws_freeContext(m_sws);
        m_sws = nullptr;
    }
    m_font.Release();
    m_fontTried = false;
    m_x.Close();
}

void CGDIRender::SetColor(int brightness, int contrast, int saturation, int hue)
{
    const int values[4] = {std::clamp(brightness, 0, 100), std::clamp(contrast, 0, 100),
                           std::clamp(saturation, 0, 100), std::clamp(hue, 0, 100)};
    const SoftColor color = SoftColorFromValues(values[0], values[1], values[2], values[3]);
    // The values and the factors derived from them change under one lock, so GetColor and Render
    // cannot see a half-made update.
    std::lock_guard<std::mutex> guard(m_colorLock);
    std::copy(values, values + 4, m_values);
    m_color = color;
}

void CGDIRender::GetColor(int* brightness, int* contrast, int* saturation, int* hue)
{
    std::lock_guard<std::mutex> guard(m_colorLock);
    if (brightness)
        *brightness = m_values[0];
    if (contrast)
        *contrast = m_values[1];
    if (saturation)
        *saturation = m_values[2];
    if (hue)
        *hue = m_values[3];
}

bool CGDIRender::SetOsdFont(uint32_t, uint32_t)
{
    return true;
}

void CGDIRender::AdjustCopy(const FramePlanes& src, const SoftColor& color)
{
    const int w = src.width, h = src.height;
    // Chroma sizes round up so that odd pictures keep their last column and row: a width of 5
    // needs 3 chroma samples.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Y, U and V one after another, padded for the scaler that reads them.
    const int ys = PictureStride(w), cs = PictureStride(cw);
    m_workStride[0] = ys;
    m_workStride[1] = m_workStride[2] = cs;
    m_work.resize(static_cast<size_t>(ys) * h + 2 * static_cast<size_t>(cs) * ch +
                  kPictureTailRoom);
    uint8_t* y = m_work.data();
    uint8_t* u = y + static_cast<size_t>(ys) * h;
    uint8_t* v = u + static_cast<size_t>(cs) * ch;
    // Offsets rather than pointers are kept, since a later resize may move the buffer; Render adds
    // them to m_work.data().
    m_workPlane[0] = 0;
    m_workPlane[1] = static_cast<size_t>(ys) * h;
    m_workPlane[2] = m_workPlane[1] + static_cast<size_t>(cs) * ch;
    for (int row = 0; row < h; ++row) {
        uint8_t* dst = y + static_cast<size_t>(row) * ys;
        std::memcpy(dst, src.plane[0] + static_cast<ptrdiff_t>(row) * src.stride[0], w);
        AdjustLumaRow(dst, w, color);
    }
    for (int row = 0; row < ch; ++row) {
        uint8_t* du = u + static_cast<size_t>(row) * cs;
        uint8_t* dv = v + static_cast<size_t>(row) * cs;
        // Interleaved pairs are split here, so the copy is planar whatever the source was and
        // Render can switch the pixel format to YUV420P.
        if (src.nv12) {
            const uint8_t* s = src.plane[1] + static_cast<ptrdiff_t>(row) * src.stride[1];
            for (int i = 0; i < cw; ++i) {
                du[i] = s[2 * i];
                dv[i] = s[2 * i + 1];
            }
        } else {
            std::memcpy(du, src.plane[1] + static_cast<ptrdiff_t>(row) * src.stride[1], cw);
            std::memcpy(dv, src.plane[2] + static_cast<ptrdiff_t>(row) * src.stride[2], cw);
        }
        AdjustChromaRow(du, dv, cw, 1, color);
    }
}

bool CGDIRender::Scale(const uint8_t* const planes[3], const int strides[3], int pixFmt,
                       int srcW, int srcH, int dstX, int dstY, int dstW, int dstH)
{
    const AVPixelFormat dstFmt = m_image->IsBgrx() ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;
    // Returns the same context while sizes and formats are unchanged. Otherwise it frees the old
    // one, so m_sws must take the result even when that is null.
    m_sws = sws_getCachedContext(m_sws, srcW, srcH, static_cast<AVPixelFormat>(pixFmt), dstW,
                                 dstH, dstFmt, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws)
        return false;
    // R = Y + 1.402 (V - 128), G = Y - 0.344 (U - 128) - 0.714 (V - 128),
    // B = Y + 1.772 (U - 128): samples taken as they are, no range expansion.
    const int* coeffs = sws_getCoefficients(SWS_CS_ITU601);
    // The two 1s mark source and destination as full range. Brightness 0 and 1 << 16, which is 1.0
    // in 16.16 fixed point, leave contrast and saturation alone.
    sws_setColorspaceDetails(m_sws, coeffs, 1, coeffs, 1, 0, 1 << 16, 1 << 16);
    // Output starts at the picture's corner inside the window image, at 4 bytes per pixel; the
    // full image stride then skips the side bars.
    uint8_t* dst[4] = {m_image->Pixels() + static_cast<ptrdiff_t>(dstY) * m_image->Stride() + dstX * 4,
                       nullptr, nullptr, nullptr};
    int dstStride[4] = {m_image->Stride(), 0, 0, 0};
    const int scaled = sws_scale(m_sws, planes, strides, 0, srcH, dst, dstStride);
    return scaled > 0;
}

bool CGDIRender::WindowGeometry(X11WindowInfo* info)
{
    // Asked of the server again when the window told of a change, and now
    // and then for what it does not tell (a parent unmapped).
    constexpr auto kRecheck = std::chrono::milliseconds(500);
    const auto now = std::chrono::steady_clock::now();
    // TakeWindowChanged stands first so that a pending change is consumed even when another
    // condition would force the query anyway. A failed query leaves m_infoValid false, and the
    // next call asks again.
    if (m_x.TakeWindowChanged() || !m_infoValid || m_infoWindow != m_window ||
        now - m_infoAt >= kRecheck) {
        m_infoValid = m_x.WindowInfo(m_window, &m_info);
        m_infoWindow = m_window;
        m_infoAt = now;
    }
    *info = m_info;
    return m_infoValid;
}

bool CGDIRender::Render(const AVFrame* frame)
{
    // False means the picture could not be drawn; a window that is hidden or too small counts as
    // success, as there is nothing to do.
    if (!m_enabled)
        return false;
    FramePlanes src;
    if (!GetFramePlanes(frame, &src))
        return false;
    if (!m_x.IsOpen())
        return false;
    // Taken before drawing, so an exposure that arrives later still shows up in NeedsRedraw.
    m_x.TakeExposed();  // this picture answers them

    SoftColor color;
    {
        // Working on a copy keeps the lock from being held through the scaling and the callback.
        std::lock_guard<std::mutex> guard(m_colorLock);
        color = m_color;
    }
    const uint8_t* planes[3] = {src.plane[0], src.plane[1], src.plane[2]};
    int strides[3] = {src.stride[0], src.stride[1], src.stride[2]};
    int pixFmt = src.nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    // Neutral colour skips the copy, and the scaler then reads the decoder's planes directly.
    if (!color.IsNeutral()) {
        AdjustCopy(src, color);
        for (int i = 0; i < 3; ++i) {
            planes[i] = m_work.data() + m_workPlane[i];
            strides[i] = m_workStride[i];
        }
        pixFmt = AV_PIX_FMT_YUV420P;
    }

    X11WindowInfo info;
    if (!WindowGeometry(&info))
        return false;
    const int cw = info.width, ch = info.height;
    if (cw < 2 || ch < 2 || !info.viewable)
        return true;  // nothing to draw into

    // Keep the picture's aspect ratio inside the window.
    const int W = src.width, H = src.height;
    int x = 0, y = 0, w = cw, h = ch;
    if (m_keepAspect) {
        // A 1920x1080 picture in an 800x600 window gives hFit 450, so h = 450 and y = 75. In
        // 800x300, 450 is too tall: wFit is 533, so w = 533 and x = 133. The 64-bit products avoid
        // overflow.
        const int hFit = static_cast<int>(static_cast<int64_t>(H) * cw / W);
        if (hFit > ch) {
            const int wFit = static_cast<int>(static_cast<int64_t>(W) * ch / H);
            if (wFit < cw) {
                x = (cw - wFit) / 2;
                w = wFit;
            }
        } else if (hFit < ch) {
            y = (ch - hFit) / 2;
            h = hFit;
        }
    }
    // A very long, thin picture can round down to no pixels at all in one direction.
    if (w < 1 || h < 1)
        return true;

    if (!m_image->Prepare(m_x, static_cast<Visual*>(info.visual), info.depth, cw, ch)) {
        HwPlayWriteLog(2, "CGDIRender::Render", "Window visual not supported, depth: %d",
                       info.depth);
        return false;
    }
    // Black bars (opaque, for windows with an alpha channel); the picture
    // covers the rest. Filled each time: the overlay may have drawn on them.
    uint8_t* pixels = m_image->Pixels();
    // On a little-endian machine both words put 0xFF in the alpha byte, which is the last in BGRA
    // and the first in ARGB.
    const uint32_t black = m_image->IsBgrx() ? 0xFF000000u : 0x000000FFu;
    for (int row = 0; row < ch; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(row) * m_image->Stride());
        if (row < y || row >= y + h) {
            std::fill(line, line + cw, black);
        } else {
            std::fill(line, line + x, black);
            std::fill(line + x + w, line + cw, black);
        }
    }
    if (!Scale(planes, strides, pixFmt, W, H, x, y, w, h))
        return false;

    // The callback runs before Put, so picture and overlay reach the window together. It gets the
    // size of the fitted picture, not of the window, followed by the source size.
    if (m_drawCallback) {
        CTarget target(*m_image, *this);
        m_drawCallback(m_port, &target, m_drawUser, w, h, W, H);
    }
    return m_image->Put(m_window);
}
