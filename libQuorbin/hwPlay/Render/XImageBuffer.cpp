/*
 * Holds one window-sized 32-bit picture in memory that the X server can show, shared with the
 * server where possible and plain otherwise. Prepare builds or reuses the image, the caller writes
 * through Pixels and Stride, and Put sends it to a window. Release checks the guard behind the
 * picture and undoes either kind of memory; Prepare runs it before each rebuild and after a failed
 * one.
 */
#include "hwPlay/Render/XImageBuffer.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <mutex>

#include "hwPlay/Render/PictureAlloc.h"
#include "api/HwPlayLog.h"
#include "platform/X11Display.h"

namespace {
std::atomic<bool> g_allowShm{true};
std::atomic<uint64_t> g_guardFaults{0};
}

uint64_t CXImageBuffer::GuardFaults()
{
    return g_guardFaults.load();
}

void CXImageBuffer::AllowShm(bool allow)
{
    g_allowShm = allow;
}

CXImageBuffer::~CXImageBuffer()
{
    Release();
}

void CXImageBuffer::Release()
{
    Display* dpy = m_x ? m_x->Get() : nullptr;
    // On a dead connection no X request is made, but the local memory is still given back.
    const bool live = dpy && !m_x->IsDead();
    if (m_image) {
        // Has to come before the memory is detached or cleared, and while m_height still describes
        // it.
        if (m_image->data &&
            !PictureGuardIntact(Pixels(), m_image->bytes_per_line, m_height)) {
            g_guardFaults.fetch_add(1);
            HwPlayWriteLog(2, "CXImageBuffer::Release", "Picture written past its buffer");
        }
        if (m_shm) {
            if (live) {
                {
                    std::lock_guard<std::mutex> guard(X11ExtensionLock());
                    XShmDetach(dpy, &m_shmInfo);
                }
                // Makes the server process the detach before this side lets go of the segment.
                XSync(dpy, False);
                m_x->TakeError();
            }
            shmdt(m_shmInfo.shmaddr);
            m_shmInfo = {};
        }
        m_image->data = nullptr;  // owned by the segment or m_plain
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    if (m_gc && live)
        XFreeGC(dpy, m_gc);
    m_gc = nullptr;
    m_gcWindow = 0;
    m_plain.clear();
    m_plain.shrink_to_fit();
    m_shm = false;
    m_width = m_height = 0;
    m_visual = nullptr;
}

bool CXImageBuffer::Prepare(CX11Display& x, Visual* visual, int depth, int width, int height)
{
    if (width < 1 || height < 1 || !visual)
        return false;
    // An unchanged request keeps the image and its pixels, so calling this for each picture is
    // cheap.
    if (m_image && m_x == &x && m_visual == visual && m_depth == depth && m_width == width &&
        m_height == height)
        return true;
    // Runs before m_x changes, because the old image and GC belong to the old connection.
    Release();
    // Pixels must be 0xRRGGBB words, as the writers know only the two byte orders m_bgrx tells
    // apart. A refusal here leaves the buffer empty.
    if (visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF || (depth != 24 && depth != 32))
        return false;
    m_x = &x;
    m_visual = visual;
    m_depth = depth;
    m_width = width;
    m_height = height;
    bool shm = false;
    if (g_allowShm) {
        std::lock_guard<std::mutex> guard(X11ExtensionLock());
        shm = XShmQueryExtension(x.Get());
    }
    // A failed CreateShm leaves no image or segment behind, so CreatePlain starts afresh.
    if (!(shm && CreateShm(visual, depth)) &&
        !CreatePlain(visual, depth)) {
        Release();
        return false;
    }
    if (m_image->bits_per_pixel != 32) {
        Release();
        return false;
    }
    // With the low byte first, 0x00112233 lies in memory as 33 22 11 00, which is B, G, R and the
    // unused byte.
    m_bgrx = m_image->byte_order == LSBFirst;
    return true;
}

bool CXImageBuffer::CreateShm(Visual* visual, int depth)
{
    Display* dpy = m_x->Get();
    // Lines aligned for the scaler: an image wider than the window, of
    // which Put sends the window's width.
    const int alignedWidth = PictureStride(m_width * 4) / 4;
    {
        std::lock_guard<std::mutex> guard(X11ExtensionLock());
        m_image = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                  &m_shmInfo, static_cast<unsigned>(alignedWidth),
                                  static_cast<unsigned>(m_height));
    }
    if (!m_image)
        return false;
    // Uses the line size Xlib settled on, the same value the guard is later checked with.
    const size_t bytes = PictureAllocBytes(m_image->bytes_per_line, m_height);
    m_shmInfo.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (m_shmInfo.shmid < 0) {
        XDestroyImage(m_image);
        m_image = nullptr;
        return false;
    }
    m_shmInfo.shmaddr = static_cast<char*>(shmat(m_shmInfo.shmid, nullptr, 0));
    // shmat reports failure as -1, not as null.
    if (m_shmInfo.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(m_shmInfo.shmid, IPC_RMID, nullptr);
        XDestroyImage(m_image);
        m_image = nullptr;
        return false;
    }
    m_image->data = m_shmInfo.shmaddr;
    MarkPictureGuard(Pixels(), m_image->bytes_per_line, m_height);
    m_shmInfo.readOnly = False;
    m_x->TakeError();
    bool attached = false;
    {
        std::lock_guard<std::mutex> guard(X11ExtensionLock());
        attached = XShmAttach(dpy, &m_shmInfo);
    }
    // XShmAttach only queues the request; a refusal, as from a server on another machine, comes
    // back as an X error. The round trip also settles the attach before the segment is marked for
    // removal.
    attached = attached && m_x->SyncError() == 0;
    // The segment goes away once both sides have detached.
    shmctl(m_shmInfo.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(m_shmInfo.shmaddr);
        m_shmInfo = {};
        m_image->data = nullptr;
        XDestroyImage(m_image);
        m_image = nullptr;
        return false;
    }
    // Set only on success, since it tells Release to detach a segment.
    m_shm = true;
    return true;
}

bool CXImageBuffer::CreatePlain(Visual* visual, int depth)
{
    // The stride is passed to Xlib explicitly, so unlike the shared image this one keeps the true
    // width.
    const int stride = PictureStride(m_width * 4);
    m_plain.assign(PictureAllocBytes(stride, m_height), 0);
    MarkPictureGuard(m_plain.data(), stride, m_height);
    m_image = XCreateImage(m_x->Get(), visual, static_cast<unsigned>(depth), ZPixmap, 0,
                           reinterpret_cast<char*>(m_plain.data()), static_cast<unsigned>(m_width),
                           static_cast<unsigned>(m_height), 32, stride);
    return m_image != nullptr;
}

uint8_t* CXImageBuffer::Pixels() const
{
    return m_image ? reinterpret_cast<uint8_t*>(m_image->data) : nullptr;
}

int CXImageBuffer::Stride() const
{
    return m_image ? m_image->bytes_per_line : 0;
}

bool CXImageBuffer::Put(unsigned long window)
{
    if (!m_image || !m_x || m_x->IsDead() || window == 0)
        return false;
    Display* dpy = m_x->Get();
    // The GC is kept from call to call and replaced only when the window changes.
    if (!m_gc || m_gcWindow != window) {
        if (m_gc)
            XFreeGC(dpy, m_gc);
        m_gc = XCreateGC(dpy, static_cast<Window>(window), 0, nullptr);
        m_gcWindow = window;
    }
    if (m_shm) {
        std::lock_guard<std::mutex> guard(X11ExtensionLock());
        XShmPutImage(dpy, static_cast<Window>(window), m_gc, m_image, 0, 0, 0, 0,
                     static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), False);
    } else {
        XPutImage(dpy, static_cast<Window>(window), m_gc, m_image, 0, 0, 0, 0,
                  static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
    }
    // The round trip reports a failed put, and it means the server has finished reading the shared
    // segment before the caller writes the next picture into it.
    return m_x->SyncError() == 0;
}
