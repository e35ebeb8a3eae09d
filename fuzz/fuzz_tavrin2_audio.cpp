// Audio frames as the card holds them: each frame is a code byte, a 16-bit
// length and its bytes. They go through the decoder directly, with small
// output buffers, and through an audio queue into play-out blocks.
#include "CABuffer2.h"
#include "CAudioCtx.h"
#include "DecodeAudio.h"
#include "G726State.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::atomic<int> playClock{0};
    CABuffer2 queue;
    if (!queue.Reserve(64 * 1024, 16 * 1024, false))
        return 0;
    CAudioCtx audio(playClock);
    audio.BindQueue(static_cast<int>(size % 2), &queue);

    G726State state;
    std::vector<uint8_t> out(4096);
    uint8_t block[CAudioCtx::kBlockBytes];
    size_t pos = 0;
    uint32_t time = 0;
    while (size - pos >= 3) {
        const uint8_t code = data[pos];
        size_t len = size_t(data[pos + 1]) | size_t(data[pos + 2]) << 8;
        pos += 3;
        if (len > size - pos)
            len = size - pos;
        const uint8_t* frame = data + pos;
        pos += len;

        // Direct decoding with a room that varies with the code byte.
        size_t used = 0;
        const size_t room = 1 + (code * 37u) % out.size();
        while (used < len) {
            size_t produced = room;
            const size_t n = DecodeAudio(out.data(), &produced, frame + used, len - used, code, state, 0);
            if (produced > room || n > len - used)
                __builtin_trap();
            if (n == 0)
                break;
            used += n;
        }

        FrameDesc f;
        f.data = const_cast<uint8_t*>(frame);
        f.len = static_cast<uint32_t>(len);
        f.type = 0x100;
        f.code = code;
        f.time = time;
        time += code & 3;
        playClock = static_cast<int>(code % 5);
        if (!queue.Put(f))
            audio.FillBlock(block);
    }
    // Play out what is queued. A decoded frame lasts at most 132 blocks;
    // longer without progress means a frame is kept for a later time.
    size_t left = queue.QueuedFrames();
    for (int stalled = 0; left > 0 && stalled < 200; ++stalled) {
        audio.FillBlock(block);
        if (queue.QueuedFrames() != left) {
            left = queue.QueuedFrames();
            stalled = 0;
        }
    }
    return 0;
}
