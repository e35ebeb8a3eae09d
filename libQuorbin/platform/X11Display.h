// One X connection owned by one drawing thread. X errors on it are recorded,
// never fatal: a lost connection or a vanished window only makes the owner's
// calls fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

typedef struct _XDisplay Display;

// What a renderer needs to know of a window.
struct X11WindowInfo {
    int width = 0;
    int height = 0;
    int depth = 0;
    void* visual = nullptr;  // Visual*
    unsigned long visualId = 0;
    bool viewable = false;
};

// Held around closing connections and around every MIT-SHM
// call: libXext keeps its per-connection tables in lists shared by all
// connections, which closing one connection on another thread would change
// under the caller.
std::mutex& X11ExtensionLock();

class CX11Display {
public:
    CX11Display() = default;
    ~CX11Display();
    CX11Display(const CX11Display&) = delete;
    CX11Display& operator=(const CX11Display&) = delete;

    // Opens the display named by name, or by $DISPLAY when null.
    bool Open(const char* name = nullptr);
    void Close();

    Display* Get() const { return m_display; }
    bool IsOpen() const { return m_display != nullptr; }
    // The connection broke (server gone); nothing drawn on it any more.
    bool IsDead() const { return m_dead.load(); }

    // Waits for the server to process every request sent so far and answers
    // the X error code of the first request that failed since the last
    // call (0 when none failed).
    int SyncError();
    // The first error recorded since the last call, without a round trip.
    int TakeError();

    // Window attributes of id, or false when the window is gone or the
    // connection is dead.
    bool WindowInfo(unsigned long window, X11WindowInfo* out);

    // Asks for the window's exposures and size changes on this connection.
    void WatchWindow(unsigned long window);
    // Reads the events that came without waiting; true when the watched
    // window was exposed, mapped or resized since the last call.
    bool TakeExposed();
    // True once after the watched window was exposed, mapped, unmapped,
    // moved in the tree or resized (as TakeExposed read it): what WindowInfo
    // answered before may be out of date.
    bool TakeWindowChanged();
    // Calls wake once, from another thread, when something comes to be read
    // on the connection (an event, or the connection breaking); watching
    // again replaces the last watch. False when the connection is closed or
    // dead.
    bool WatchReadable(std::function<void()> wake);
    // Ends WatchReadable: on return, wake is neither running nor called.
    void StopWatching();

    // Records an error of a request on this connection (the error handler).
    void RecordError(int code);
    // Marks the connection broken (the I/O error exit handler).
    void MarkDead() { m_dead = true; }

    Display* m_display = nullptr;
    std::atomic<int> m_error{0};
    std::atomic<bool> m_dead{false};
    uint64_t m_watch = 0;  // CX11Watch id while watched
    bool m_windowChanged = false;  // kept for TakeWindowChanged
};
