// Render type 1: EGL and OpenGL ES 2 on the window. The YUV planes are
// textures; a shader converts them and applies brightness, contrast,
// saturation and hue; the picture is letterboxed into the window's current
// size; the draw callback draws the overlay text with the OSD font.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hwPlay/Render/OsdFont.h"
#include "hwPlay/Render/VideoRender.h"
#include "platform/X11Display.h"

class d3d9Render : public CVideoRender {
public:
    d3d9Render();
    ~d3d9Render() override;

    bool Init(const RenderParams& params) override;
    void Uninit() override;
    bool Render(const AVFrame* frame) override;
    void SetColor(int brightness, int contrast, int saturation, int hue) override;
    void GetColor(int* brightness, int* contrast, int* saturation, int* hue) override;
    bool SetOsdFont(uint32_t height, uint32_t weight) override;
    bool NeedsRedraw() override;
    bool WatchRedraw(std::function<void()> wake) override;
    void StopWatching() override;
    void ReleaseResources() override;
    bool CreateResources() override;
    bool ResetDevice() override;
    int CheckDeviceStatus() override;

    // Colour factors the shader gets: brightness, contrast, saturation,
    // hue shift.
    void GetColorFactors(float factors[4]);

private:
    class CTarget;

    bool CreateDevice();  // opens the EGL display on first use, one renderer at a time
    bool createResources();
    void DestroyDevice();
    bool CreateOsdFont();
    bool BuildPrograms();
    void BuildAdjustProgram();
    bool UploadPlanes(const FramePlanes& planes);
    void UploadPlane(unsigned texture, unsigned format, int width, int height, int bytesPerPixel,
                     const uint8_t* data, int stride);
    bool DrawOsdText(int left, int top, int right, int bottom, const char* text, uint32_t argb);
    void ClearToBlack();

    CX11Display m_x;
    uint32_t m_port = 0;
    VideoDrawCallback m_drawCallback = nullptr;
    void* m_drawUser = nullptr;
    DeviceStatusCallback m_statusCallback = nullptr;
    void* m_statusTarget = nullptr;

    void* m_eglDisplay = nullptr;  // EGLDisplay
    void* m_config = nullptr;      // EGLConfig
    void* m_context = nullptr;     // EGLContext
    void* m_surface = nullptr;     // EGLSurface
    bool m_broken = false;      // a swap or make-current failed: reset needed
    std::atomic<bool> m_hasDevice{false};  // read by the control thread
    int m_lastStatus = kDeviceOk;

    unsigned m_yuvProgram = 0;    // with colour adjustment: built when first needed
    bool m_adjustTried = false;   // its build was tried (it may have failed)
    unsigned m_plainProgram = 0;  // without: drawn while the colour values are neutral
    int m_filter = 0;             // the planes' filter: nearest when drawn 1:1
    unsigned m_osdProgram = 0;
    unsigned m_textures[3] = {0, 0, 0};
    unsigned m_osdTexture = 0;
    int m_textureSize[3][2] = {};
    std::vector<uint8_t> m_upload;

    int m_clientWidth = 0;
    int m_clientHeight = 0;
    int m_picWidth = 0;
    int m_picHeight = 0;
    int m_picRect[4] = {0, 0, 0, 0};  // left, top, right, bottom in window pixels

    std::mutex m_colorLock;
    int m_values[4] = {50, 50, 50, 50};
    float m_factors[4] = {1.0f, 1.0f, 1.0f, 0.0f};

    std::mutex m_osdLock;  // the font against the overlay drawing
    COsdFont m_font;
    uint32_t m_fontHeight = 20;
    uint32_t m_fontWeight = 800;
};
