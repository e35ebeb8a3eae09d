#pragma once

#include <cstdint>

// ITU-T G.726 ADPCM decoder state, 16 to 40 kbit/s (2 to 5 bits a code).
class G726State
{
public:
    explicit G726State(int bits = 5) { Reset(bits); }

    // The standard initial state for the given code size (2..5).
    void Reset(int bits);
    int Bits() const { return m_bits; }
    // Decodes one code word to a 16-bit linear sample.
    int16_t Decode(unsigned code);

private:
    // The standard's floating-point form: sign, 4-bit exponent, 6-bit mantissa.
    struct Float11
    {
        int sign = 0;
        int exp = 0;
        int mant = 32;
    };
    static Float11 ToFloat(int value);
    static int Multiply(const Float11& a, const Float11& b);

    int m_bits = 5;
    Float11 m_sr[2];  // reconstructed signal, last two
    Float11 m_dq[6];  // quantised difference, last six
    int m_a[2] = {0, 0};
    int m_b[6] = {0, 0, 0, 0, 0, 0};
    int m_pk[2] = {1, 1};
    int m_ap = 0;
    int m_yu = 544;
    int m_yl = 34816;
    int m_dms = 0;
    int m_dml = 0;
    int m_td = 0;
    int m_se = 0;
    int m_sez = 0;
    int m_y = 544;
};
