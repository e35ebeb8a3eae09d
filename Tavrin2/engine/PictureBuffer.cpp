/*
 * Works out where the planes of a picture lie and provides aligned blocks of memory with an
 * optional guard pattern behind them. Allocate stores the guard's size in a header before the
 * block, GuardIntact reads it back from there, and Free counts a changed pattern before it
 * releases the block. The guard size and the fault count are atomics shared by the whole process.
 * A new guard size affects later blocks only, because each block carries its own.
 */
#include "PictureBuffer.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::atomic<size_t> g_guard{0};
std::atomic<uint64_t> g_faults{0};

constexpr uint8_t kGuardByte = 0xA5;

// Rounds up to a multiple of 64: 1 becomes 64, 64 stays 64, 65 becomes 128.
size_t Align(size_t v)
{
    return (v + kPictureLineAlign - 1) / kPictureLineAlign * kPictureLineAlign;
}

} // namespace

bool LayoutPicture(int width, int height, int depth, PictureLayout* out)
{
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        (depth != 12 && depth != 16 && depth != 24 && depth != 32)) {
        av_log(nullptr, AV_LOG_ERROR, "Picture of %dx%d at depth %d cannot be drawn\n", width,
               height, depth);
        return false;
    }
    PictureLayout l;
    if (depth == 12) {
        // Odd sides round up so that the last column and row keep their chroma. A 100x50 picture
        // has strides 128 and 64, U at 6400, V at 8000, planes ending at 9600 and 9744 bytes with
        // the tail room.
        const size_t cw = (size_t(width) + 1) / 2;
        const size_t ch = (size_t(height) + 1) / 2;
        l.planes = 3;
        l.stride[0] = int(Align(size_t(width)));
        l.stride[1] = l.stride[2] = int(Align(cw));
        l.offset[1] = size_t(l.stride[0]) * size_t(height);
        l.offset[2] = l.offset[1] + size_t(l.stride[1]) * ch;
        l.bytes = l.offset[2] + size_t(l.stride[2]) * ch;
    } else {
        l.planes = 1;
        l.stride[0] = int(Align(size_t(width) * size_t(depth / 8)));
        l.bytes = size_t(l.stride[0]) * size_t(height);
    }
    l.bytes += kPictureTailRoom;
    *out = l;
    return true;
}

// Each block starts kPictureLineAlign bytes into its allocation, after a
// header that keeps the size of the guard it was given.
void* PictureMemory::Allocate(size_t bytes)
{
    const size_t guard = g_guard.load();
    const size_t total = Align(kPictureLineAlign + bytes + guard);
    auto* base = static_cast<uint8_t*>(std::aligned_alloc(kPictureLineAlign, total));
    if (base == nullptr)
        throw std::bad_alloc();
    std::memcpy(base, &guard, sizeof guard);
    uint8_t* p = base + kPictureLineAlign;
    // The pattern also fills what the rounding of total added, though GuardIntact compares just
    // the guard bytes.
    std::memset(p + bytes, kGuardByte, total - kPictureLineAlign - bytes);
    return p;
}

bool PictureMemory::GuardIntact(const void* p, size_t bytes)
{
    const auto* block = static_cast<const uint8_t*>(p);
    size_t guard = 0;
    std::memcpy(&guard, block - kPictureLineAlign, sizeof guard);
    // eight bytes at a time (checked for every picture a fuzz run makes)
    const uint8_t* tail = block + bytes;
    constexpr uint64_t kGuardWord = 0x0101010101010101ull * kGuardByte;
    size_t i = 0;
    for (; i + sizeof kGuardWord <= guard; i += sizeof kGuardWord) {
        uint64_t word = 0;
        // Copied rather than read through a pointer, since the tail may start at an unaligned
        // address.
        std::memcpy(&word, tail + i, sizeof word);
        if (word != kGuardWord)
            return false;
    }
    for (; i < guard; ++i)
        if (tail[i] != kGuardByte)
            return false;
    return true;
}

void PictureMemory::Free(void* p, size_t bytes) noexcept
{
    if (p == nullptr)
        return;
    // bytes must be the size passed to Allocate, as it locates the guard. A damaged block is
    // counted and still freed.
    if (!GuardIntact(p, bytes))
        g_faults.fetch_add(1);
    std::free(static_cast<uint8_t*>(p) - kPictureLineAlign);
}

void PictureMemory::SetGuard(size_t bytes)
{
    g_guard.store(bytes);
}

uint64_t PictureMemory::GuardFaults()
{
    return g_faults.load();
}
