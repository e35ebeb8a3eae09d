// The audio decoders against FFmpeg's, on data from FFmpeg's encoders.
#include "DecodeAudio.h"
#include "G726State.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Speech-like test signal: tones that glide, loud bursts, noise, quiet
// stretches and steps, so that every part of the adaptation runs.
std::vector<int16_t> TestSignal(size_t n)
{
    std::vector<int16_t> s(n);
    // A fixed seed makes the noise, and so the whole signal, the same on each run; the unsigned
    // multiply below wraps by definition.
    uint32_t noise = 12345;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / 8000.0;
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
        double v = 9000 * env * std::sin(2 * M_PI * (300 + 900 * t) * t) +
                   4000 * std::sin(2 * M_PI * 1250 * t);
        noise = noise * 1103515245u + 12345u;
        // The top 16 bits of the generator give -2000 to 1999. That is doubled in one stretch of
        // 2000 samples out of three and cut to a fifth in the other two.
        v += double(int(noise >> 16) % 4000 - 2000) * ((i / 2000) % 3 == 0 ? 2.0 : 0.2);
        if ((i / 1500) % 5 == 4)
            v *= 0.01;  // quiet stretch
        // Samples 2100 to 2799 of each 7700 are replaced, not added to, so a burst wins over a
        // quiet stretch. The sign flips every 40 samples, a 100 Hz square wave.
        if ((i / 700) % 11 == 3)
            v = (i / 40) % 2 ? 30000 : -30000;  // square burst
        s[i] = int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
    return s;
}

// Opens an encoder or a decoder for 8 kHz mono. When opening fails, avcodec_free_context also
// nulls ctx, so callers test for null only; otherwise they own the context and free it.
AVCodecContext* OpenCodec(const AVCodec* codec, int bits, int64_t bitRate)
{
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    ctx->sample_rate = 8000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    // The G.726 decoder takes its code width from this field, while the encoder derives it from
    // the bit rate: 4 bits at 8000 samples a second is 32000. Hence FfDecode can pass a rate of 0.
    ctx->bits_per_coded_sample = bits;
    ctx->bit_rate = bitRate;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        avcodec_free_context(&ctx);
    return ctx;
}

// Encodes with FFmpeg's encoder: the packets' bytes back to back.
std::vector<uint8_t> FfEncode(AVCodecID id, int bits, const std::vector<int16_t>& pcm)
{
    std::vector<uint8_t> out;
    AVCodecContext* ctx = OpenCodec(avcodec_find_encoder(id), bits, int64_t(bits) * 8000);
    if (!ctx)
        return out;
    // Codecs that accept frames of any length, such as PCM, leave frame_size at 0, so a size is
    // picked here.
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    for (size_t pos = 0; pos < pcm.size(); pos += size_t(frameSize)) {
        const int n = int(std::min(pcm.size() - pos, size_t(frameSize)));
        // The sample count, format and layout must be set before av_frame_get_buffer, which sizes
        // the buffer from them. av_frame_unref resets them, so each round sets them again.
        frame->nb_samples = n;
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = 8000;
        av_channel_layout_default(&frame->ch_layout, 1);
        av_frame_get_buffer(frame, 0);
        std::memcpy(frame->data[0], pcm.data() + pos, size_t(n) * 2);
        avcodec_send_frame(ctx, frame);
        av_frame_unref(frame);
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            out.insert(out.end(), pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    }
    // A null frame tells the encoder that the input is over, so that it hands out whatever it
    // still holds.
    avcodec_send_frame(ctx, nullptr);
    while (avcodec_receive_packet(ctx, pkt) == 0) {
        out.insert(out.end(), pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// Decodes with FFmpeg's decoder, in packets of packetBytes.
std::vector<int16_t> FfDecode(AVCodecID id, int bits, const std::vector<uint8_t>& data, size_t packetBytes)
{
    std::vector<int16_t> out;
    AVCodecContext* ctx = OpenCodec(avcodec_find_decoder(id), bits, 0);
    if (!ctx)
        return out;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (size_t pos = 0; pos < data.size(); pos += packetBytes) {
        const size_t n = std::min(packetBytes, data.size() - pos);
        // av_new_packet adds the zeroed padding that FFmpeg's decoders may read past the data; a
        // pointer straight into the vector would lack it.
        av_new_packet(pkt, int(n));
        std::memcpy(pkt->data, data.data() + pos, n);
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const int16_t* s = reinterpret_cast<const int16_t*>(frame->data[0]);
            out.insert(out.end(), s, s + frame->nb_samples);
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// Reads the codes of an MSB-first bit stream.
std::vector<unsigned> Codes(const std::vector<uint8_t>& stream, int bits)
{
    std::vector<unsigned> codes;
    // Bits left over after the last whole code are dropped.
    const size_t total = stream.size() * 8 / size_t(bits);
    for (size_t i = 0; i < total; ++i) {
        unsigned c = 0;
        for (int b = 0; b < bits; ++b) {
            // Codes may cross byte borders: with 3 bits, code 2 is made of bits 6 and 7 of the
            // first byte and the top bit of the second.
            const size_t bit = i * size_t(bits) + size_t(b);
            c = (c << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        codes.push_back(c);
    }
    return codes;
}

// Packs codes into big-endian 32-bit words as the recorder writes them.
std::vector<uint8_t> PackWords(const std::vector<unsigned>& codes, int bits)
{
    // Widths 3 and 5 do not divide 32, so a word holds ten or six codes in its low 30 bits and its
    // top two bits stay zero. Widths 2 and 4 fill the word with 16 or 8 codes.
    const size_t perWord = (bits == 3 || bits == 5) ? size_t(30 / bits) : size_t(32 / bits);
    std::vector<uint8_t> out;
    for (size_t i = 0; i + perWord <= codes.size(); i += perWord) {
        uint32_t w = 0;
        // The first code ends up highest: the 4-bit codes 1 to 8 give 0x12345678, stored as 12 34
        // 56 78. Codes that do not fill a word are left out.
        for (size_t k = 0; k < perWord; ++k)
            w = (w << bits) | codes[i + k];
        for (int b = 3; b >= 0; --b)
            out.push_back(uint8_t(w >> (8 * b)));
    }
    return out;
}

// Decodes frame by frame with one state for the whole stream, so the adaptation runs on across
// frames. For G.726, frameBytes must be a multiple of 4, or words would be split between calls.
std::vector<int16_t> OurDecode(const std::vector<uint8_t>& data, uint8_t code, size_t frameBytes)
{
    std::vector<int16_t> out;
    G726State state;
    for (size_t pos = 0; pos < data.size(); pos += frameBytes) {
        const size_t n = std::min(frameBytes, data.size() - pos);
        // Eight output bytes per input byte is the largest growth, reached by 2-bit codes: four
        // samples of two bytes each. The length goes in as room and comes back as bytes written.
        std::vector<uint8_t> pcm(n * 8);
        size_t len = pcm.size();
        EXPECT_EQ(DecodeAudio(pcm.data(), &len, data.data() + pos, n, code, state, 0), n);
        const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
        out.insert(out.end(), s, s + len / 2);
    }
    return out;
}

struct G726Case
{
    uint8_t code;
    int bits;
};

// GoogleTest finds this by its name and the argument's type and uses it to print the parameter in
// place of raw bytes.
void PrintTo(const G726Case& c, std::ostream* os)
{
    *os << "code '" << char(c.code) << "', " << c.bits << " bits";
}

class G726Rates : public testing::TestWithParam<G726Case>
{
};

TEST_P(G726Rates, MatchesFfmpegOnItsEncoding)
{
    const G726Case c = GetParam();
    const std::vector<int16_t> signal = TestSignal(8000 * 3);
    const std::vector<uint8_t> stream = FfEncode(AV_CODEC_ID_ADPCM_G726, c.bits, signal);
    ASSERT_FALSE(stream.empty());
    std::vector<unsigned> codes = Codes(stream, c.bits);
    const size_t perWord = (c.bits == 3 || c.bits == 5) ? size_t(30 / c.bits) : size_t(32 / c.bits);
    // Cuts the codes to whole words, as PackWords does, so that the sample counts can be compared
    // exactly: 25 codes of 5 bits would become 24.
    codes.resize(codes.size() / perWord * perWord);

    // FFmpeg decodes its own MSB-first stream; we decode the same codes
    // packed in 32-bit words, in frames of a size a recorder might use.
    const std::vector<int16_t> expected = FfDecode(AV_CODEC_ID_ADPCM_G726, c.bits, stream, size_t(c.bits) * 200);
    // FFmpeg decodes the uncut stream and may therefore return a few samples more than there are
    // codes left.
    ASSERT_GE(expected.size(), codes.size());
    const std::vector<int16_t> ours = OurDecode(PackWords(codes, c.bits), c.code, 160);
    ASSERT_EQ(ours.size(), codes.size());
    // FFmpeg lets a sample beyond 16 bits wrap round to the other sign;
    // ours saturates there. Everything else is the same, sample for sample.
    size_t mismatches = 0;
    size_t saturated = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] == expected[i])
            continue;
        // A value of 33000 comes out as 32767 here and as 33000 - 65536 = -32536 from FFmpeg. Only
        // a sample at the limit with the opposite sign opposite it is excused.
        if ((ours[i] == 32767 && expected[i] < 0) || (ours[i] == -32768 && expected[i] >= 0)) {
            ++saturated;
            continue;
        }
        if (mismatches < 8)
            ADD_FAILURE() << "sample " << i << ": " << ours[i] << ", FFmpeg " << expected[i];
        ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    // The allowance stays under one percent, so a decoder stuck at the limits cannot pass as
    // merely saturating.
    EXPECT_LT(saturated, ours.size() / 100);

    // The decoded sound follows the signal (a sanity check of the test).
    double err = 0, sig = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        err += std::pow(double(ours[i]) - signal[i], 2);
        sig += std::pow(double(signal[i]), 2);
    }
    // Compares error energy with signal energy. Silence would give err equal to sig and fail, even
    // if both decoders agreed on it; the coarse 2-bit coding gets a wider margin.
    EXPECT_LT(err, sig * (c.bits == 2 ? 0.5 : 0.2));
}

// Each width appears under two code bytes that differ only in bit 0x10, such as '2' (0x32) and '"'
// (0x22).
INSTANTIATE_TEST_SUITE_P(AllRates, G726Rates,
                         testing::Values(G726Case{'0', 2}, G726Case{' ', 2}, G726Case{'1', 3},
                                         G726Case{'!', 3}, G726Case{'2', 4}, G726Case{'"', 4},
                                         G726Case{'3', 5}, G726Case{'#', 5}));

TEST(G711, MatchesFfmpegOnItsEncodingAndOnEveryByte)
{
    const std::vector<int16_t> signal = TestSignal(8000);
    for (const auto& [id, code] : {std::pair{AV_CODEC_ID_PCM_MULAW, uint8_t('A')},
                                   std::pair{AV_CODEC_ID_PCM_ALAW, uint8_t('B')}}) {
        std::vector<uint8_t> data = FfEncode(id, 8, signal);
        ASSERT_EQ(data.size(), signal.size());
        // The encoded signal need not contain all byte values, so the 256 possible ones are
        // appended.
        for (int b = 0; b < 256; ++b)
            data.push_back(uint8_t(b));
        const std::vector<int16_t> expected = FfDecode(id, 8, data, 512);
        // One byte is one sample without history, so the frames of 333 bytes here and 512 above
        // must give the same output.
        const std::vector<int16_t> ours = OurDecode(data, code, 333);
        ASSERT_EQ(ours.size(), data.size());
        ASSERT_EQ(expected.size(), data.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], expected[i]) << "code " << code << " byte " << int(data[i]);
    }
}

TEST(DecodeAudio, KnownValuesAndSampleCounts)
{
    EXPECT_EQ(MuLawToLinear(0xFF), 0);
    // A-law has no code for zero; 0xD5 is its smallest positive value.
    EXPECT_EQ(ALawToLinear(0xD5), 8);

    G726State state;
    const uint8_t eight[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    uint8_t out[256];
    struct Case
    {
        uint8_t code;
        size_t samples;
    } cases[] = {{'2', 16}, {'1', 20}, {'0', 32}, {'3', 12}, {'@', 4}, {'A', 8}, {'B', 8}};
    // Eight bytes are two words: 2 x 8 samples at 4 bits, 2 x 10 at 3 bits. The state carries over
    // between cases, which is harmless as only counts are checked.
    for (const Case& c : cases) {
        size_t len = sizeof out;
        EXPECT_EQ(DecodeAudio(out, &len, eight, 8, c.code, state, 0), 8u) << c.code;
        EXPECT_EQ(len, c.samples * 2) << c.code;
    }

    // Unknown codings give the fill byte; PCM is copied as it is.
    size_t len = sizeof out;
    EXPECT_EQ(DecodeAudio(out, &len, eight, 8, 'Z', state, 0x5A), 8u);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(out[0], 0x5A);
    len = sizeof out;
    DecodeAudio(out, &len, eight, 8, '@', state, 0);
    EXPECT_EQ(std::memcmp(out, eight, 8), 0);
}

TEST(DecodeAudio, StopsWhereTheOutputIsFullAndSkipsTrailingBytes)
{
    G726State state;
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    uint8_t out[64];
    // 4-bit: a word gives 16 bytes; 20 bytes of room take one word only.
    size_t len = 20;
    // A second word would need 32 bytes of room. The return value counts the input used, so a
    // caller can go on from byte 4.
    EXPECT_EQ(DecodeAudio(out, &len, data, 10, '2', state, 0), 4u);
    EXPECT_EQ(len, 16u);
    // The two bytes after the last whole word are consumed without output.
    len = sizeof out;
    EXPECT_EQ(DecodeAudio(out, &len, data + 4, 6, '2', state, 0), 6u);
    EXPECT_EQ(len, 16u);
    // Odd PCM byte counts: the odd byte is dropped, never half a sample.
    len = sizeof out;
    EXPECT_EQ(DecodeAudio(out, &len, data, 5, '@', state, 0), 5u);
    EXPECT_EQ(len, 4u);
    len = 3;
    // Three bytes of room hold one sample. Input that found no room is not counted as consumed,
    // unlike the odd trailing byte above.
    EXPECT_EQ(DecodeAudio(out, &len, data, 8, '@', state, 0), 2u);
    EXPECT_EQ(len, 2u);
}

} // namespace
