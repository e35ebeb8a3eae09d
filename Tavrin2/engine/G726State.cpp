/*
 * Decodes G.726 codes one at a time, each result depending on all codes since the last Reset.
 * Decode turns the code into a difference using the current scale m_y, adds it to the estimate
 * m_se left by the previous call, then adapts the predictor and the scale and prepares the next
 * estimate. The order of these steps matters, because many of them need a value from before its
 * update. The bit size chosen in Reset selects the tables.
 */
#include "G726State.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Per rate: inverse quantiser (log domain), scale-factor multiplier W and
// rate-of-change function F, indexed by the code word.
const int16_t kIquant16[] = {116, 365, 365, 116};
const int16_t kW16[] = {-22, 439, 439, -22};
const uint8_t kF16[] = {0, 7, 7, 0};

// The tables are mirrored because the upper half of the codes is negative: 3-bit codes 3 and 4
// share the size 373. An entry of -32768 makes the log value negative, which yields a zero
// difference.
const int16_t kIquant24[] = {-32768, 135, 273, 373, 373, 273, 135, -32768};
const int16_t kW24[] = {-4, 30, 137, 582, 582, 137, 30, -4};
const uint8_t kF24[] = {0, 1, 2, 7, 7, 2, 1, 0};

const int16_t kIquant32[] = {-32768, 4,   135, 213, 273, 323, 373, 425,
                             425,    373, 323, 273, 213, 135, 4,   -32768};
const int16_t kW32[] = {-12,  18,  41,  64,  112, 198, 355, 1122,
                        1122, 355, 198, 112, 64,  41,  18,  -12};
const uint8_t kF32[] = {0, 0, 0, 1, 1, 1, 3, 7, 7, 3, 1, 1, 1, 0, 0, 0};

const int16_t kIquant40[] = {-32768, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429,
                             459,    488, 514, 539, 566, 566, 539, 514, 488, 459, 429,
                             395,    358, 318, 274, 224, 169, 104, 28,  -66, -32768};
const int16_t kW40[] = {14,  14,  24,  39,  40,  41,  58,  100, 141, 179, 219,
                        280, 358, 440, 529, 696, 696, 529, 440, 358, 280, 219,
                        179, 141, 100, 58,  41,  40,  39,  24,  14,  14};
const uint8_t kF40[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6,
                        6, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

struct Tables
{
    const int16_t* iquant;
    const int16_t* w;
    const uint8_t* f;
};

const Tables kTables[4] = {
    {kIquant16, kW16, kF16}, {kIquant24, kW24, kF24}, {kIquant32, kW32, kF32}, {kIquant40, kW40, kF40}};

int Log2(unsigned v)
{
    int n = 0;
    while (v >>= 1)
        ++n;
    return n;
}

int Sign(int v)
{
    return v < 0 ? -1 : 1;
}

int SignOrZero(int v)
{
    return v == 0 ? 0 : Sign(v);
}

} // namespace

void G726State::Reset(int bits)
{
    // The clamp keeps the later table index m_bits - 2 within 0..3.
    m_bits = std::clamp(bits, 2, 5);
    for (Float11& f : m_sr)
        f = Float11();
    for (Float11& f : m_dq)
        f = Float11();
    std::fill(m_a, m_a + 2, 0);
    std::fill(m_b, m_b + 6, 0);
    m_pk[0] = m_pk[1] = 1;
    m_ap = 0;
    m_yu = 544;
    // This is 544 * 64: m_yl carries six more fraction bits than m_yu, so both start at the same
    // scale.
    m_yl = 34816;
    m_dms = m_dml = 0;
    m_td = 0;
    m_se = m_sez = 0;
    m_y = 544;
}

G726State::Float11 G726State::ToFloat(int value)
{
    Float11 f;
    f.sign = value < 0;
    const unsigned mag = static_cast<unsigned>(value < 0 ? -value : value);
    f.exp = mag ? Log2(mag) + 1 : 0;
    // The mantissa is scaled to 32..63: 100 gives exponent 7 and 6400 >> 7 = 50. Zero gets
    // mantissa 32 with exponent 0.
    f.mant = mag ? static_cast<int>((mag << 6) >> f.exp) : 32;
    return f;
}

int G726State::Multiply(const Float11& a, const Float11& b)
{
    const int exp = a.exp + b.exp;
    // The result is about the product divided by 2048: 100 times 100 gives (2500 + 48) >> 4 = 159,
    // then 159 >> 5 = 4.
    int res = (a.mant * b.mant + 0x30) >> 4;
    res = exp > 19 ? res << (exp - 19) : res >> (19 - exp);
    return static_cast<int16_t>((a.sign ^ b.sign) ? -res : res);  // a 16-bit product
}

int16_t G726State::Decode(unsigned code)
{
    const Tables& t = kTables[m_bits - 2];
    // Stray upper bits are dropped so the code cannot index past its table.
    code &= (1u << m_bits) - 1;
    const int negative = static_cast<int>(code >> (m_bits - 1));

    // inverse adaptive quantiser
    const int dql = t.iquant[code] + (m_y >> 2);
    int dq = 0;
    if (dql >= 0) {
        // Back from the log domain: after Reset, 4-bit code 7 gives 425 + 136 = 561, so dex is 4,
        // dqt is 177 and dq is 22.
        const int dex = (dql >> 7) & 15;
        const int dqt = 128 + (dql & 127);
        dq = (dqt << dex) >> 7;
    }

    // tone and transition detection
    const int ylint = m_yl >> 15;
    const int ylfrac = (m_yl >> 10) & 31;
    const int thr2 = ylint > 9 ? 31 << 10 : (32 + ylfrac) << ylint;
    // dq is still a magnitude here, so this test must come before the sign is applied. After Reset
    // thr2 is 68, which puts the limit at 51.
    const bool transition = m_td == 1 && dq > ((3 * thr2) >> 2);

    if (negative)
        dq = -dq;
    const int sr = static_cast<int16_t>(m_se + dq);  // 16-bit arithmetic of the standard

    // predictor coefficients
    const int pk0 = SignOrZero(m_sez + dq);
    const int dqs = SignOrZero(dq);
    if (transition) {
        m_a[0] = m_a[1] = 0;
        std::fill(m_b, m_b + 6, 0);
    } else {
        const int fa1 = std::clamp((-m_a[0] * m_pk[0] * pk0) >> 5, -256, 255);
        // The second coefficient is updated first: it needs the old m_a[0], and its new value sets
        // the limit for m_a[0]. At 12288 that limit is 3072.
        m_a[1] += 128 * pk0 * m_pk[1] + fa1 - (m_a[1] >> 7);
        m_a[1] = std::clamp(m_a[1], -12288, 12288);
        m_a[0] += 192 * pk0 * m_pk[0] - (m_a[0] >> 8);
        m_a[0] = std::clamp(m_a[0], -(15360 - m_a[1]), 15360 - m_a[1]);
        // This uses the signs of the earlier differences, so it must run before m_dq is shifted.
        for (int i = 0; i < 6; ++i)
            m_b[i] += 128 * dqs * (m_dq[i].sign ? -1 : 1) - (m_b[i] >> 8);
    }

    m_pk[1] = m_pk[0];
    // A zero sign is stored as 1, so the stored signs never cancel a later update.
    m_pk[0] = pk0 ? pk0 : 1;
    m_sr[1] = m_sr[0];
    m_sr[0] = ToFloat(sr);
    for (int i = 5; i > 0; --i)
        m_dq[i] = m_dq[i - 1];
    m_dq[0] = ToFloat(dq);
    // The sign comes from the code, because a negative code can have a difference of 0, for which
    // ToFloat would report plus.
    m_dq[0].sign = negative;

    // Set after the transition test, so it takes effect with the next code.
    m_td = m_a[1] < -11776;

    // speed control
    m_dms += (t.f[code] << 4) + ((-m_dms) >> 5);
    m_dml += (t.f[code] << 4) + ((-m_dml) >> 7);
    if (transition) {
        m_ap = 256;
    } else {
        m_ap += (-m_ap) >> 4;
        // With a constant f, m_dms settles near 512 * f and m_dml near 2048 * f, hence the shift
        // by 2 before comparing. A gap of an eighth or more speeds up adaptation.
        if (m_y <= 1535 || m_td || std::abs((m_dms << 2) - m_dml) >= (m_dml >> 3))
            m_ap += 32;
    }

    // scale factors
    m_yu = std::clamp(m_y + t.w[code] + ((-m_y) >> 5), 544, 5120);
    m_yl += m_yu + ((-m_yl) >> 6);
    const int al = m_ap >= 256 ? 64 : m_ap >> 2;
    // Blends the fast and slow scales: al = 64 gives m_yu, and al = 0 gives m_yl >> 6.
    m_y = (m_yl + (m_yu - (m_yl >> 6)) * al) >> 6;

    // signal estimate for the next code
    m_se = 0;
    for (int i = 0; i < 6; ++i)
        m_se += Multiply(ToFloat(m_b[i] >> 2), m_dq[i]);
    // The six-difference part is saved before the two signal terms join, because the next call
    // takes pk0 from it alone.
    m_sez = m_se >> 1;
    for (int i = 0; i < 2; ++i)
        m_se += Multiply(ToFloat(m_a[i] >> 2), m_sr[i]);
    m_se >>= 1;

    // The internal signal is a quarter of the output scale. A value of 22 gives 88, and 10000
    // would give 40000, so it is clamped to 32767.
    return static_cast<int16_t>(std::clamp(sr * 4, -32768, 32767));
}
