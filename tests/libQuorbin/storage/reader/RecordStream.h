// Record streams for the reader tests: one entry point a second, every
// second exactly kSecond bytes long, so that the byte offset of each second
// is known.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CorsaneWriter.h"
#include "storage/ydt_datetime.h"

namespace readertest {

constexpr uint32_t kSecond = 32768;

inline ydt_datetime DT(int y, int mo, int d, int h, int mi, int s)
{
    return ydt_datetime{static_cast<uint32_t>(y), static_cast<uint32_t>(mo), static_cast<uint32_t>(d), 0,
                        static_cast<uint32_t>(h), static_cast<uint32_t>(mi), static_cast<uint32_t>(s), 0};
}

inline ydt_datetime Plus(const ydt_datetime& t, int64_t seconds)
{
    ydt_datetime out = t;
    EXPECT_EQ(ydt_datetime_add(&t, &out, seconds), 0);
    return out;
}

// seconds of stream from t0: a key frame and a picture per second. A second
// listed in gaps is written as filler bytes with no frame in it.
inline std::vector<uint8_t> MakeStream(const ydt_datetime& t0, int seconds, int width = 352,
                                       int height = 288, const std::vector<int>& gaps = {})
{
    std::vector<uint8_t> out;
    CCorsaneWriter w(&out);
    std::vector<uint8_t> key(kSecond / 2 - 16, 0x5A), pic(kSecond / 2 - 8, 0x6B);
    key[0] = key[1] = key[2] = 0;
    key[3] = 1;
    key[4] = 0x65;
    pic[0] = pic[1] = pic[2] = 0;
    pic[3] = 1;
    pic[4] = 0x41;
    for (int i = 0; i < seconds; ++i) {
        bool gap = false;
        for (int g : gaps)
            gap = gap || g == i;
        if (gap) {
            out.insert(out.end(), kSecond, 0x77);
            continue;
        }
        const ydt_datetime t = Plus(t0, i);
        const CorsaneTime ct{static_cast<int>(t.year),   static_cast<int>(t.month),
                             static_cast<int>(t.day),    static_cast<int>(t.hour),
                             static_cast<int>(t.minute), static_cast<int>(t.second)};
        const size_t before = out.size();
        EXPECT_TRUE(w.KeyFrame(ct, 2, 0, 2, width, height, key.data(), key.size()));
        EXPECT_TRUE(w.VideoFrame(ct, pic.data(), pic.size()));
        EXPECT_EQ(out.size() - before, kSecond);
    }
    return out;
}

}  // namespace readertest
