#pragma once

#include <cstddef>
#include <cstdint>

class G726State;

// Audio coding bytes of a frame.
//   ' ' '0'  G.726 16 kbit/s   '!' '1'  24 kbit/s
//   '"' '2'  32 kbit/s         '#' '3'  40 kbit/s
//   '@' 16-bit PCM   'A' G.711 mu-law   'B' G.711 A-law
//   anything else: silence
// G.726 codes bits per sample, 0 for the other codings.
int G726Bits(uint8_t code);

int16_t MuLawToLinear(uint8_t v);
int16_t ALawToLinear(uint8_t v);

// Decodes as much of data[0..count) as fits into out[0..*outLen) as 16-bit
// PCM, 8000 Hz mono. *outLen becomes the bytes produced; returns the input
// bytes consumed. G.726 codes come in big-endian 32-bit words, most
// significant first: 16 or 8 codes of 2 or 4 bits, or 10 or 6 codes of 3 or
// 5 bits in the low 30 bits. The state is set up again when it was made for
// another code size. A trailing part of a word is consumed without output.
// Silence writes the fill byte, one output byte per input byte.
size_t DecodeAudio(uint8_t* out, size_t* outLen, const uint8_t* data, size_t count, uint8_t code,
                   G726State& state, uint8_t fill);
