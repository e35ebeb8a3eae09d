#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Memory for pictures that FFmpeg's converters write. They store whole SIMD
// blocks, so a line may be written past the picture's width and the last
// line past the end of the picture: every destination has lines aligned to
// kPictureLineAlign and kPictureTailRoom bytes after its last plane, as
// av_frame_get_buffer gives them.
constexpr int kPictureLineAlign = 64;
constexpr size_t kPictureTailRoom = 16 + 64 + 64;
constexpr int kMaxPictureSide = 8192;

// Where the planes of a picture of a depth lie: one plane for 16, 24 and
// 32, Y, U and V one after another for 12 (planar 4:2:0).
struct PictureLayout
{
    int planes = 0;
    int stride[3] = {0, 0, 0};
    size_t offset[3] = {0, 0, 0};
    size_t bytes = 0;  // the planes and the tail room
};

// False, with a log line, for a size that cannot be drawn (not positive,
// larger than kMaxPictureSide) or a depth other than 12, 16, 24 and 32.
bool LayoutPicture(int width, int height, int depth, PictureLayout* out);

// Aligned storage; a guard may be set (by tests) that puts a pattern after
// every block and counts blocks freed with the pattern changed.
struct PictureMemory
{
    static void* Allocate(size_t bytes);
    static void Free(void* p, size_t bytes) noexcept;
    static void SetGuard(size_t bytes);
    // Whether the guard after a live block is still intact.
    static bool GuardIntact(const void* p, size_t bytes);
    static uint64_t GuardFaults();
};

template <class T>
struct PictureAllocator
{
    using value_type = T;
    PictureAllocator() = default;
    template <class U>
    PictureAllocator(const PictureAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(PictureMemory::Allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { PictureMemory::Free(p, n * sizeof(T)); }
    // A resize leaves the new bytes as they are: a converter writes every
    // picture whole before it is read, so zeroing it first is wasted.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const PictureAllocator<U>&) const noexcept
    {
        return true;
    }
};

using PictureBytes = std::vector<uint8_t, PictureAllocator<uint8_t>>;

