/*
 * Draws decoded YUV pictures into an X11 window through EGL and OpenGL ES 2. Init opens the X
 * connection and the EGL display, then builds the context, window surface, shaders and textures.
 * Render checks the window, uploads the planes, draws one letterboxed quad, lets the draw callback
 * add text and swaps the buffers. A failed surface, make-current or swap sets m_broken, and the
 * status then stays "not reset" until ResetDevice and CreateResources have both run, in that
 * order. The colour values and the font have a lock each; the GL state has none, so the drawing
 * and the device calls must not overlap.
 */
#include "hwPlay/Render/d3d9Render.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "api/HwPlayLog.h"
#include "hwPlay/Render/GlesProgram.h"

#ifndef EGL_PLATFORM_X11_KHR
#define EGL_PLATFORM_X11_KHR 0x31D5
#endif

namespace {
// Opening and ending EGL displays is done one renderer at a time: the
// driver loads and builds its process-wide state then. Contexts, surfaces
// and programs belong to one renderer each and are made without it.
std::mutex& EglDisplayLock()
{
    // Constructed on first use, and once only even if two threads arrive together.
    static std::mutex lock;
    return lock;
}

// Column-major matrices for (Y, U, V) minus the offsets.
const GLfloat kLimitedRange[9] = {1.164f, 1.164f, 1.164f, 0.0f,   -0.392f,
                                  2.017f, 1.596f, -0.813f, 0.0f};
// Y passes unscaled here: with Y 0.5, U 0 and V 0.1 after the offsets, red is 0.5 + 1.402 * 0.1 =
// 0.640, green 0.5 - 0.714 * 0.1 = 0.429 and blue 0.5.
const GLfloat kFullRange[9] = {1.0f, 1.0f, 1.0f, 0.0f, -0.344136f, 1.772f, 1.402f, -0.714136f, 0.0f};
}  // namespace

// The drawing target of this renderer: the back buffer, with the OSD font.
class d3d9Render::CTarget : public CDrawTarget {
public:
    explicit CTarget(d3d9Render& render) : m_render(render) {}
    int Width() const override { return m_render.m_clientWidth; }
    int Height() const override { return m_render.m_clientHeight; }
    // Runs inside the draw callback, where Render already holds m_osdLock. Neither this nor
    // DrawOsdText may take that lock, since std::mutex is not recursive.
    bool DrawText(int left, int top, int right, int bottom, const char* text,
                  uint32_t argb) override
    {
        return m_render.DrawOsdText(left, top, right, bottom, text, argb);
    }
    // Measures by rasterising the whole text, so each call costs as much as preparing it for
    // drawing. Gives 0 without a font or when rasterising fails.
    int TextWidth(const char* text) override
    {
        OsdBitmap bitmap;
        return m_render.m_font.IsLoaded() && m_render.m_font.Rasterise(text, &bitmap) ? bitmap.width
                                                                                     : 0;
    }

private:
    d3d9Render& m_render;
};

d3d9Render::d3d9Render() = default;

d3d9Render::~d3d9Render()
{
    Uninit();
}

// m_window must be set before this. The font size is stored before createResources, which loads
// the font from it. After a failure the parts already opened stay open until Uninit.
bool d3d9Render::Init(const RenderParams& params)
{
    m_port = params.port;
    m_drawCallback = params.drawCallback;
    m_drawUser = params.drawUser;
    m_statusCallback = params.deviceStatus;
    m_statusTarget = params.deviceStatusTarget;
    {
        std::lock_guard<std::mutex> guard(m_osdLock);
        // Zero in either parameter selects the default, height 20 or weight 800.
        m_fontHeight = params.osdFontHeight ? params.osdFontHeight : 20;
        m_fontWeight = params.osdFontWeight ? params.osdFontWeight : 800;
    }
    m_picWidth = m_picHeight = 0;
    m_lastStatus = kDeviceOk;
    if (!m_x.IsOpen() && !m_x.Open()) {
        HwPlayWriteLog(2, "d3d9Render::Init", "Failed to create IDirect3D object");
        return false;
    }
    m_x.WatchWindow(m_window);
    if (!CreateDevice())
        return false;
    return createResources();
}

// Makes the context but no surface, and leaves nothing current; createResources does the rest. The
// split lets ResetDevice replace the context while the EGL display stays open.
bool d3d9Render::CreateDevice()
{
    X11WindowInfo attrs;
    if (!m_x.WindowInfo(m_window, &attrs)) {
        HwPlayWriteLog(2, "d3d9Render::Init", "Failed to create d3d9 device: no window 0x%lx",
                       m_window);
        return false;
    }
    m_clientWidth = attrs.width;
    m_clientHeight = attrs.height;
    // DestroyDevice keeps the display, so a reset skips this block and does not wait for other
    // renderers.
    if (m_eglDisplay == EGL_NO_DISPLAY) {
        std::lock_guard<std::mutex> guard(EglDisplayLock());
        m_eglDisplay = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, static_cast<void*>(m_x.Get()), nullptr);
        EGLint major = 0, minor = 0;
        if (m_eglDisplay == EGL_NO_DISPLAY || !eglInitialize(m_eglDisplay, &major, &minor)) {
            HwPlayLogDxError(2, "d3d9Render::Init", eglGetError(), HwErrorSource::Egl);
            HwPlayWriteLog(2, "d3d9Render::Init", "Failed to create IDirect3D object");
            // A display that was found but not initialised counts as absent: the other methods
            // then return early and Uninit does not terminate it.
            m_eglDisplay = EGL_NO_DISPLAY;
            return false;
        }
        const char* vendor = eglQueryString(m_eglDisplay, EGL_VENDOR);
        HwPlayWriteLog(0, "d3d9Render::Init", "Adapter Name: %s", vendor ? vendor : "");
    }
    // The bound API is state of the calling thread, so it is set on each call, before the context
    // is made.
    eglBindAPI(EGL_OPENGL_ES_API);
    // A config whose visual is the window's, so that the surface fits it.
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                             EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(m_eglDisplay, wanted, configs, 64, &count) || count < 1) {
        HwPlayLogDxError(2, "d3d9Render::Init", eglGetError(), HwErrorSource::Egl);
        HwPlayWriteLog(2, "d3d9Render::Init", "Render failed to get d3d9 device caps");
        return false;
    }
    const EGLint visualId = static_cast<EGLint>(attrs.visualId);
    // The first config is the fallback when none of those returned has the window's visual. A
    // mismatch then surfaces in createResources as a failed surface, not here.
    m_config = configs[0];
    for (EGLint i = 0; i < count; ++i) {
        EGLint id = 0;
        if (eglGetConfigAttrib(m_eglDisplay, configs[i], EGL_NATIVE_VISUAL_ID, &id) &&
            id == visualId) {
            m_config = configs[i];
            break;
        }
    }
    const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    m_context = eglCreateContext(m_eglDisplay, m_config, EGL_NO_CONTEXT, contextAttrs);
    if (m_context == EGL_NO_CONTEXT) {
        HwPlayLogDxError(2, "d3d9Render::Init", eglGetError(), HwErrorSource::Egl);
        HwPlayWriteLog(2, "d3d9Render::Init", "Failed to create d3d9 device");
        return false;
    }
    m_broken = false;
    m_hasDevice = true;
    return true;
}

// Call ReleaseResources first: deleting the GL objects needs the context that goes here. The flag
// drops before the context does, so that SetOsdFont starts refusing at once.
void d3d9Render::DestroyDevice()
{
    if (m_eglDisplay == EGL_NO_DISPLAY)
        return;
    m_hasDevice = false;
    // A context that is still current would only be marked for deletion, so it is unbound first.
    eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT)
        eglDestroyContext(m_eglDisplay, m_context);
    m_context = EGL_NO_CONTEXT;
}

bool d3d9Render::CreateResources()
{
    return createResources();
}

// Needs the context from CreateDevice and keeps a surface that already exists. The context has to
// be current before the first GL call, hence surface, make-current, programs, textures. A failed
// program build leaves the surface in place for ReleaseResources to destroy.
bool d3d9Render::createResources()
{
    if (m_context == EGL_NO_CONTEXT)
        return false;
    if (m_surface == EGL_NO_SURFACE) {
        m_surface = eglCreateWindowSurface(m_eglDisplay, m_config,
                                           static_cast<EGLNativeWindowType>(m_window), nullptr);
        m_x.SyncError();
        if (m_surface == EGL_NO_SURFACE) {
            HwPlayLogDxError(2, "d3d9Render::createResources", eglGetError(), HwErrorSource::Egl);
            m_broken = true;
            return false;
        }
    }
    if (!eglMakeCurrent(m_eglDisplay, m_surface, m_surface, m_context)) {
        HwPlayLogDxError(2, "d3d9Render::createResources", eglGetError(), HwErrorSource::Egl);
        m_broken = true;
        return false;
    }
    // Presentation is immediate: never wait for a vertical blank.
    eglSwapInterval(m_eglDisplay, 0);
    // Which rasterizer draws decides the cost per picture: said once.
    static std::atomic<bool> s_rendererLogged{false};
    // exchange returns the old value, so a single renderer logs the name even when several start
    // at once.
    if (!s_rendererLogged.exchange(true)) {
        const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        HwPlayWriteLog(1, "d3d9Render::createResources", "GL_RENDERER: %s",
                       name != nullptr ? name : "(unknown)");
    }
    if (!BuildPrograms())
        return false;
    glGenTextures(3, m_textures);
    glGenTextures(1, &m_osdTexture);
    for (GLuint t : {m_textures[0], m_textures[1], m_textures[2], m_osdTexture}) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // New textures have no storage yet. Size 0 x 0 matches no picture, so the first upload of each
    // plane allocates; a size kept from the old textures would send UploadPlane to glTexSubImage2D
    // on an empty texture, which is a GL error.
    std::memset(m_textureSize, 0, sizeof m_textureSize);
    // Has to match the filter set in the loop above, because Render changes the textures only when
    // its choice differs from this value.
    m_filter = GL_LINEAR;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Rows are handed over without padding. With the default alignment of 4, a one-byte plane 354
    // pixels wide would be read as 356 bytes a row and the picture would slant.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Without a font the pictures still show; only the overlay is missing.
    CreateOsdFont();
    m_broken = false;
    return true;
}

// The unit numbers are those UploadPlanes binds the planes to. Sampler values belong to the
// program, so setting them once after linking is enough.
static void BindPlaneSamplers(GLuint program)
{
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "texY"), 0);
    glUniform1i(glGetUniformLocation(program, "texU"), 1);
    glUniform1i(glGetUniformLocation(program, "texV"), 2);
}

// Neutral colour values need no adjustment, which costs a software
// rasterizer a good part of a picture; its program is built on first use,
// which also keeps its compile out of the time to the first picture.
bool d3d9Render::BuildPrograms()
{
    std::string log;
    // Render reads these two together: not tried means build at the first non-neutral colour,
    // tried with program 0 means keep drawing with the plain one.
    m_yuvProgram = 0;
    m_adjustTried = false;
    m_plainProgram = GlesLinkProgram(YuvFragmentShader(false).c_str(), &log);
    if (!m_plainProgram) {
        HwPlayWriteLog(2, "d3d9Render::createResources", "Failed to compile d3d9 shader");
        return false;
    }
    m_osdProgram = GlesLinkProgram(OsdFragmentShader(), &log);
    if (!m_osdProgram) {
        HwPlayWriteLog(2, "d3d9Render::createResources", "Failed to compile d3d9 shader");
        HwPlayWriteLog(2, "d3d9Render::createResources", "HLSL Compilation Error: %s", log.c_str());
        return false;
    }
    BindPlaneSamplers(m_plainProgram);
    glUseProgram(m_osdProgram);
    glUniform1i(glGetUniformLocation(m_osdProgram, "coverage"), 0);
    return true;
}

void d3d9Render::BuildAdjustProgram()
{
    // Set before the build, so that a shader that fails to compile is not compiled again for every
    // picture.
    m_adjustTried = true;
    std::string log;
    m_yuvProgram = GlesLinkProgram(YuvFragmentShader(true).c_str(), &log);
    if (!m_yuvProgram) {
        // Pictures are then drawn without colour adjustment.
        HwPlayWriteLog(2, "d3d9Render::createResources", "Failed to compile d3d9 shader");
        if (!log.empty())
            HwPlayWriteLog(2, "d3d9Render::createResources", "HLSL Compilation Error: %s",
                           log.c_str());
        return;
    }
    BindPlaneSamplers(m_yuvProgram);
}

// Takes m_osdLock itself, so it must not be called with that lock held.
bool d3d9Render::CreateOsdFont()
{
    std::lock_guard<std::mutex> guard(m_osdLock);
    if (!m_font.Load("Arial", static_cast<int>(m_fontHeight), static_cast<int>(m_fontWeight))) {
        HwPlayWriteLog(2, "d3d9Render::CreateD3dOsdFont", "Failed to create d3d font");
        return false;
    }
    return true;
}

// Deletes the GL objects only when the context can still be made current. Otherwise their names
// are just forgotten, and the objects go when DestroyDevice destroys the context. The EGL display
// and the context survive this call, so CreateResources can follow directly.
void d3d9Render::ReleaseResources()
{
    if (m_eglDisplay == EGL_NO_DISPLAY)
        return;
    if (m_context != EGL_NO_CONTEXT && m_surface != EGL_NO_SURFACE && !m_broken &&
        eglMakeCurrent(m_eglDisplay, m_surface, m_surface, m_context)) {
        glDeleteTextures(3, m_textures);
        glDeleteTextures(1, &m_osdTexture);
        if (m_yuvProgram)
            glDeleteProgram(m_yuvProgram);
        if (m_plainProgram)
            glDeleteProgram(m_plainProgram);
        if (m_osdProgram)
            glDeleteProgram(m_osdProgram);
    }
    // With the names at zero a second call does no harm: GL ignores texture 0, and the programs
    // are tested before deletion.
    std::memset(m_textures, 0, sizeof m_textures);
    m_osdTexture = 0;
    m_yuvProgram = m_plainProgram = m_osdProgram = 0;
    m_adjustTried = false;
    {
        std::lock_guard<std::mutex> guard(m_osdLock);
        m_font.Release();
    }
    // A surface that is still current would outlive eglDestroySurface, so it is unbound before it
    // is destroyed.
    eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_surface != EGL_NO_SURFACE)
        eglDestroySurface(m_eglDisplay, m_surface);
    m_surface = EGL_NO_SURFACE;
    m_x.SyncError();
}

// Rebuilds the context but not the surface or textures. Until CreateResources succeeds,
// CheckDeviceStatus still answers kDeviceNotReset because m_surface is empty.
bool d3d9Render::ResetDevice()
{
    if (m_eglDisplay == EGL_NO_DISPLAY)
        return false;
    ReleaseResources();
    DestroyDevice();
    if (!CreateDevice()) {
        HwPlayWriteLog(2, "d3d9Render::ResetDevice", "Failed to reset d3d9 device");
        return false;
    }
    m_lastStatus = kDeviceOk;
    return true;
}

// Tests from the outside in: X connection, window, then EGL state; the first failure decides the
// status. On success it also refreshes the client size, which is how a resized window reaches the
// next picture.
int d3d9Render::CheckDeviceStatus()
{
    int status = kDeviceOk;
    const char* text = nullptr;
    X11WindowInfo attrs;
    if (!m_x.IsOpen() || m_x.IsDead()) {
        status = kDeviceNotReady;
        text = "D3D9 device not ready";
    } else if (!m_x.WindowInfo(m_window, &attrs)) {
        status = kDeviceLost;
        text = "D3D9 device lost";
    } else if (m_broken || m_context == EGL_NO_CONTEXT || m_surface == EGL_NO_SURFACE) {
        status = kDeviceNotReset;
        text = "D3D9 device not reset";
    } else {
        m_clientWidth = attrs.width;
        m_clientHeight = attrs.height;
    }
    // Logged once per change: the video task asks every picture.
    if (text && status != m_lastStatus)
        HwPlayWriteLog(2, "d3d9Render::CheckDeviceStatus", "%s", text);
    // Stored for a good status too, so a fault that returns after a recovery is logged again.
    m_lastStatus = status;
    return status;
}

// Values outside 0 to 100 are clamped, and GetColor gives back the clamped ones: 130 is read back
// as 100. Values and factors change under one lock, so they always belong together.
void d3d9Render::SetColor(int brightness, int contrast, int saturation, int hue)
{
    const int v[4] = {std::clamp(brightness, 0, 100), std::clamp(contrast, 0, 100),
                      std::clamp(saturation, 0, 100), std::clamp(hue, 0, 100)};
    std::lock_guard<std::mutex> guard(m_colorLock);
    std::copy(v, v + 4, m_values);
    // 0 to 100 becomes 0.0 to 2.0, and 50 gives exactly 1.0f after rounding, which the equality
    // test for neutral colours in Render depends on. Hue becomes -0.5 to 0.5: 75 gives 25 / 50 *
    // 0.5 = 0.25.
    m_factors[0] = v[0] * 0.02f;
    m_factors[1] = v[1] * 0.02f;
    m_factors[2] = v[2] * 0.02f;
    m_factors[3] = (v[3] - 50) / 50.0f * 0.5f;
}

void d3d9Render::GetColor(int* brightness, int* contrast, int* saturation, int* hue)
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

// Copies all four under the lock, so one picture never mixes old and new settings.
void d3d9Render::GetColorFactors(float factors[4])
{
    std::lock_guard<std::mutex> guard(m_colorLock);
    std::copy(m_factors, m_factors + 4, factors);
}

// Waits while a draw callback is running, since Render holds m_osdLock throughout it. If loading
// fails, no font is left and the overlay stops, but the new size is kept and createResources tries
// it again after a reset. Without a device the size is not stored at all.
bool d3d9Render::SetOsdFont(uint32_t height, uint32_t weight)
{
    if (!m_hasDevice)
        return false;
    std::lock_guard<std::mutex> guard(m_osdLock);
    m_font.Release();
    m_fontHeight = height;
    m_fontWeight = weight;
    if (!m_font.Load("Arial", static_cast<int>(height), static_cast<int>(weight))) {
        HwPlayWriteLog(2, "d3d9Render::CreateD3dOsdFont", "Failed to create d3d font");
        return false;
    }
    return true;
}

void d3d9Render::UploadPlane(GLuint texture, GLenum format, int width, int height,
                             int bytesPerPixel, const uint8_t* data, int stride)
{
    const int rowBytes = width * bytesPerPixel;
    const uint8_t* pixels = data;
    // A plane 1920 bytes wide with a stride of 1984 is copied row by row to drop the 64 spare
    // bytes. The signed row offset also handles a negative stride, where each row lies before the
    // last. The buffer keeps its capacity between pictures.
    if (stride != rowBytes) {
        // No row length in GLES 2: pack the rows.
        m_upload.resize(static_cast<size_t>(rowBytes) * height);
        for (int row = 0; row < height; ++row)
            std::memcpy(m_upload.data() + static_cast<size_t>(row) * rowBytes,
                        data + static_cast<ptrdiff_t>(row) * stride, rowBytes);
        pixels = m_upload.data();
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // Any texture other than the first two counts as the third, so only members of m_textures may
    // be passed in.
    int index = texture == m_textures[0] ? 0 : texture == m_textures[1] ? 1 : 2;
    if (m_textureSize[index][0] != width || m_textureSize[index][1] != height) {
        glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
        m_textureSize[index][0] = width;
        m_textureSize[index][1] = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
    }
}

bool d3d9Render::UploadPlanes(const FramePlanes& p)
{
    // Chroma is half size rounded up, so odd pictures keep their last column and row: 5 x 3 gives
    // 3 x 2.
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    glActiveTexture(GL_TEXTURE0);
    UploadPlane(m_textures[0], GL_LUMINANCE, p.width, p.height, 1, p.plane[0], p.stride[0]);
    // The unit is selected before each upload because UploadPlane binds its texture to whichever
    // unit is active.
    glActiveTexture(GL_TEXTURE1);
    if (p.nv12) {
        // U and V alternate in one plane, two bytes a pixel: the texture returns U as luminance
        // and V as alpha, and no third plane is uploaded.
        UploadPlane(m_textures[1], GL_LUMINANCE_ALPHA, cw, ch, 2, p.plane[1], p.stride[1]);
    } else {
        UploadPlane(m_textures[1], GL_LUMINANCE, cw, ch, 1, p.plane[1], p.stride[1]);
        glActiveTexture(GL_TEXTURE2);
        UploadPlane(m_textures[2], GL_LUMINANCE, cw, ch, 1, p.plane[2], p.stride[2]);
    }
    // glGetError returns an error recorded since it was last read, so one raised by an earlier GL
    // call can also surface here.
    return glGetError() == GL_NO_ERROR;
}

// The text is drawn unscaled from (left, top); right and bottom only cut it off. Needs the context
// current and m_osdLock held, as during the draw callback. False when there is no font or when the
// rectangle has no part inside the window.
bool d3d9Render::DrawOsdText(int left, int top, int right, int bottom, const char* text,
                             uint32_t argb)
{
    OsdBitmap bitmap;
    if (!m_font.IsLoaded() || !m_font.Rasterise(text, &bitmap))
        return false;
    const int winW = m_clientWidth, winH = m_clientHeight;
    const int l = std::max(left, 0), t = std::max(top, 0);
    const int r = std::min(right, winW), b = std::min(bottom, winH);
    if (r <= l || b <= t)
        return false;
    // This takes unit 0 away from the Y plane; UploadPlane binds the Y texture there again for the
    // next picture.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_osdTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, bitmap.width, bitmap.height, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, bitmap.coverage.data());
    glViewport(0, 0, winW, winH);
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom. In a window 600 high, a rectangle from 10 to 40 starts at
    // 600 - 40 = 560 and is 30 high.
    glScissor(l, winH - b, r - l, b - t);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(m_osdProgram);
    glUniform4f(glGetUniformLocation(m_osdProgram, "color"), ((argb >> 16) & 0xFF) / 255.0f,
                ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f);
    GlesDrawQuad(static_cast<float>(left), static_cast<float>(top),
             static_cast<float>(left + bitmap.width), static_cast<float>(top + bitmap.height),
             winW, winH);
    // Both must be off again: glClear obeys the scissor, so the next picture would otherwise clear
    // only the text's rectangle.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    return true;
}

bool d3d9Render::NeedsRedraw()
{
    return m_x.TakeExposed();
}

bool d3d9Render::WatchRedraw(std::function<void()> wake)
{
    return m_x.WatchReadable(std::move(wake));
}

void d3d9Render::StopWatching()
{
    m_x.StopWatching();
}

// True also when the window has no area and nothing was drawn. On a bad status the callback is
// told and the picture is dropped; recovery is left to the caller.
bool d3d9Render::Render(const AVFrame* frame)
{
    if (m_eglDisplay == EGL_NO_DISPLAY || m_context == EGL_NO_CONTEXT)
        return false;
    const int status = CheckDeviceStatus();
    if (status != kDeviceOk) {
        if (m_statusCallback)
            m_statusCallback(m_statusTarget, status);
        return false;
    }
    FramePlanes planes;
    if (!GetFramePlanes(frame, &planes))
        return false;
    // Taken before drawing, so that an expose arriving meanwhile still asks for another picture.
    m_x.TakeExposed();  // this picture answers them
    if (!eglMakeCurrent(m_eglDisplay, m_surface, m_surface, m_context)) {
        HwPlayLogDxError(2, "d3d9Render::Render", eglGetError(), HwErrorSource::Egl);
        m_broken = true;
        return false;
    }
    m_picWidth = planes.width;
    m_picHeight = planes.height;

    // The largest rectangle of the picture's aspect ratio, centred.
    const int cw = m_clientWidth, ch = m_clientHeight;
    if (cw < 1 || ch < 1)
        return true;
    const double aspect = static_cast<double>(m_picWidth) / m_picHeight;
    int left = 0, top = 0, right = cw, bottom = ch;
    // A 1280 x 1024 picture in a 1200 x 800 window needs 1.25 * 800 = 1000 columns, so it spans
    // 100 to 1100. A 1920 x 1080 picture in 800 x 600 takes the other branch: 450 rows, from 75 to
    // 525. Halving rounds down, so an odd spare pixel goes to the picture and not to a bar.
    if (aspect * ch < cw) {
        left = static_cast<int>(cw - aspect * ch) / 2;
        right = cw - left;
    } else {
        top = static_cast<int>(ch - static_cast<double>(m_picHeight) / m_picWidth * cw) / 2;
        bottom = ch - top;
    }
    m_picRect[0] = left;
    m_picRect[1] = top;
    m_picRect[2] = right;
    m_picRect[3] = bottom;

    if (!UploadPlanes(planes)) {
        HwPlayWriteLog(2, "d3d9Render::Render", "YV12 surface not allocated");
        return false;
    }
    float factors[4];
    GetColorFactors(factors);
    const bool neutral =
        factors[0] == 1.0f && factors[1] == 1.0f && factors[2] == 1.0f && factors[3] == 0.0f;
    if (!neutral && !m_adjustTried)
        BuildAdjustProgram();
    // Also falls back to the plain program when the adjusting one could not be built.
    const GLuint program = neutral || !m_yuvProgram ? m_plainProgram : m_yuvProgram;
    // A picture drawn at its own size needs no filtering.
    const int filter =
        right - left == m_picWidth && bottom - top == m_picHeight ? GL_NEAREST : GL_LINEAR;
    if (filter != m_filter) {
        // Each texture is bound to the unit it already occupies, so the bindings made by
        // UploadPlanes still hold for the draw.
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        }
        m_filter = filter;
    }

    glViewport(0, 0, cw, ch);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glUniform1f(glGetUniformLocation(program, "interleaved"), planes.nv12 ? 1.0f : 0.0f);
    glUniformMatrix3fv(glGetUniformLocation(program, "yuvToRgb"), 1, GL_FALSE,
                       planes.fullRange ? kFullRange : kLimitedRange);
    // Limited range starts at 16: Y 16 becomes 0, and Y 235 becomes 219 / 255 * 1.164, just under
    // 1.
    const float yOffset = planes.fullRange ? 0.0f : 16.0f / 255.0f;
    glUniform3f(glGetUniformLocation(program, "yuvOffset"), yOffset, 128.0f / 255.0f,
                128.0f / 255.0f);
    if (program == m_yuvProgram)
        glUniform4fv(glGetUniformLocation(program, "colorParam"), 1, factors);
    GlesDrawQuad(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
             static_cast<float>(bottom), cw, ch);

    if (m_drawCallback) {
        // Held for the whole callback, so the font cannot be replaced between two texts. The
        // callback must therefore not call SetOsdFont on this renderer, which would wait for the
        // same lock.
        std::lock_guard<std::mutex> guard(m_osdLock);
        if (m_font.IsLoaded()) {
            // Lives only for this call; the callback must not keep the pointer.
            CTarget target(*this);
            m_drawCallback(m_port, &target, m_drawUser, right, bottom, m_picWidth, m_picHeight);
        }
    }
    // Swapped after the callback, so picture and text appear together.
    if (!eglSwapBuffers(m_eglDisplay, m_surface)) {
        HwPlayLogDxError(2, "d3d9Render::Render", eglGetError(), HwErrorSource::Egl);
        m_broken = true;
        return false;
    }
    // A window destroyed under the surface shows up as an X error.
    if (m_x.SyncError() != 0) {
        m_broken = true;
        return false;
    }
    return true;
}

// Asks for the window size afresh, since it may have changed after the last picture. Failures are
// ignored: with the window gone there is nothing to clear.
void d3d9Render::ClearToBlack()
{
    if (m_context == EGL_NO_CONTEXT || m_surface == EGL_NO_SURFACE || m_broken)
        return;
    if (!eglMakeCurrent(m_eglDisplay, m_surface, m_surface, m_context))
        return;
    X11WindowInfo attrs;
    if (!m_x.WindowInfo(m_window, &attrs))
        return;
    glViewport(0, 0, attrs.width, attrs.height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(m_eglDisplay, m_surface);
    m_x.SyncError();
}

// Goes from the inside out: clearing needs the surface, deleting the GL objects needs the context,
// and the EGL display uses the X connection, which is why that closes last. A second call finds no
// display and only closes m_x.
void d3d9Render::Uninit()
{
    if (m_eglDisplay != EGL_NO_DISPLAY) {
        ClearToBlack();
        ReleaseResources();
        DestroyDevice();
        std::lock_guard<std::mutex> guard(EglDisplayLock());
        eglTerminate(m_eglDisplay);
        eglReleaseThread();
        m_eglDisplay = EGL_NO_DISPLAY;
    }
    m_x.Close();
}
