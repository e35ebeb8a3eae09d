/*
 * Expands one block of coded audio into output bytes, choosing the method by the coding byte.
 * DecodeAudio reports both the bytes written and the input used, so a caller short of room can go
 * on from where it stopped. The G.726 codings also depend on the state passed in, which has to be
 * the same object for successive blocks of one stream.
 */
#include "DecodeAudio.h"

#include "G726State.h"

#include <algorithm>
#include <cstring>

int G726Bits(uint8_t code)
{
    switch (code) {
    case ' ': case '0': return 2;
    case '!': case '1': return 3;
    case '"': case '2': return 4;
    case '#': case '3': return 5;
    default: return 0;
    }
}

int16_t MuLawToLinear(uint8_t v)
{
    // Mu-law bytes are stored inverted. 0xFF becomes 0, giving 0x84 - 0x84 = 0, while 0x00 gives
    // 132 - 32256 = -32124.
    v = static_cast<uint8_t>(~v);
    int t = ((v & 0x0F) << 3) + 0x84;
    t <<= (v & 0x70) >> 4;
    return static_cast<int16_t>((v & 0x80) ? 0x84 - t : t - 0x84);
}

int16_t ALawToLinear(uint8_t v)
{
    // A-law has every other bit inverted. 0xD5 becomes 0x80, which is segment 0 with t = 1, so the
    // result is 8.
    v ^= 0x55;
    int t = (v & 0x0F) * 2 + 1;
    const int seg = (v & 0x70) >> 4;
    t = seg ? (t + 32) << (seg + 2) : t << 3;
    return static_cast<int16_t>((v & 0x80) ? t : -t);
}

namespace {

void Store(uint8_t* out, int16_t s)
{
    std::memcpy(out, &s, 2);  // host order: little-endian S16 for ALSA
}

size_t DecodeG726(uint8_t* out, size_t* outLen, const uint8_t* data, size_t count, G726State& st)
{
    const int bits = st.Bits();
    const int codes = (bits == 3 || bits == 5) ? 30 / bits : 32 / bits;
    const size_t wordBytes = static_cast<size_t>(codes) * 2;
    const size_t room = *outLen;
    size_t used = 0;
    size_t produced = 0;
    // A word is decoded whole or not at all: 2-bit codes need 32 free output bytes for each word.
    while (count - used >= 4 && room - produced >= wordBytes) {
        const uint32_t word = (uint32_t(data[used]) << 24) | (uint32_t(data[used + 1]) << 16) |
                              (uint32_t(data[used + 2]) << 8) | data[used + 3];
        const unsigned mask = (1u << bits) - 1;
        for (int i = codes - 1; i >= 0; --i) {
            Store(out + produced, st.Decode((word >> (i * bits)) & mask));
            produced += 2;
        }
        used += 4;
    }
    // One to three left-over bytes count as used. If room ran out first, whole words stay unused
    // for the next call.
    if (count - used < 4)
        used = count;
    *outLen = produced;
    return used;
}

} // namespace

size_t DecodeAudio(uint8_t* out, size_t* outLen, const uint8_t* data, size_t count, uint8_t code,
                   G726State& state, uint8_t fill)
{
    const size_t room = *outLen;
    if (const int bits = G726Bits(code)) {
        // Resetting just on a change of code size keeps the predictor's history from block to
        // block.
        if (state.Bits() != bits)
            state.Reset(bits);
        return DecodeG726(out, outLen, data, count, state);
    }
    switch (code) {
    case '@': {
        const size_t n = std::min(count & ~size_t(1), room & ~size_t(1));
        if (n)
            std::memcpy(out, data, n);
        *outLen = n;
        // An odd last byte is consumed once all pairs are copied: 5 bytes with ample room write 4
        // and return 5, but with room for 2 they return 2.
        return n == (count & ~size_t(1)) ? count : n;
    }
    case 'A':
    case 'B': {
        const size_t n = std::min(count, room / 2);
        for (size_t i = 0; i < n; ++i)
            Store(out + 2 * i, code == 'A' ? MuLawToLinear(data[i]) : ALawToLinear(data[i]));
        *outLen = n * 2;
        return n;
    }
    default: {
        const size_t n = std::min(count, room);
        if (n)
            std::memset(out, fill, n);
        *outLen = n;
        return n;
    }
    }
}
