// The frame code in the simulator's pictures: every picture reads back to its
// own code after coding, scaling, colour conversion and JPEG, and a code that
// is covered, cut or damaged reads as unreadable, never as another code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "AvHandles.h"
#include "FrameCode.h"
#include "FrameSource.h"
#include "RecsimRun.h"
#include "RecordStream.h"
#include "Scenario.h"
#include "TestPattern.h"

using framecode::FrameCode;
using framecode::GrayView;

namespace {

using avh::CodecPtr;
using avh::FramePtr;
using avh::PacketPtr;
using SwsPtr = avh::ScalePtr;

// Fields not named here keep the defaults of CScenario. The group length equals the frame rate, so
// each group lasts one second: 5 pictures at 5 fps.
CScenario Source(int width, int height, int fps, int qp, int kbps, int detail, int noise)
{
    CScenario s;
    s.width = width;
    s.height = height;
    s.fps = fps;
    s.gop = fps;
    s.qp = qp;
    s.kbps = kbps;
    s.detail = detail;
    s.noise = noise;
    return s;
}

// The decoded pictures of the simulator's stream of a channel.
std::vector<FramePtr> DecodedPictures(const CScenario& s, int channel, uint32_t start, int seconds)
{
    std::vector<CVideoPacket> packets;
    std::string error;
    // The ASSERT macros need a function that returns void, so a failure here is only recorded and
    // decoding goes on. Callers notice missing pictures by the count or by at().
    EXPECT_TRUE(EncodeVideoPackets(s, channel, start, seconds, &packets, &error)) << error;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    CodecPtr c(avcodec_alloc_context3(decoder));
    // Keeps the decoding on the calling thread.
    c->thread_count = 1;
    EXPECT_EQ(avcodec_open2(c.get(), decoder, nullptr), 0);
    PacketPtr pkt(av_packet_alloc());
    std::vector<FramePtr> out;
    // Takes out the pictures that are ready. One packet may give none or several, and a negative
    // result, whether for more input wanted or for the end, stops the loop.
    auto receive = [&] {
        for (;;) {
            FramePtr f(av_frame_alloc());
            if (avcodec_receive_frame(c.get(), f.get()) < 0)
                return;
            out.push_back(std::move(f));
        }
    };
    for (const CVideoPacket& p : packets) {
        // Allocates the payload together with the zeroed padding that libavcodec wants behind its
        // input. The unref below frees it, so the one packet object serves for each round.
        av_new_packet(pkt.get(), static_cast<int>(p.data.size()));
        std::memcpy(pkt->data, p.data.data(), p.data.size());
        EXPECT_EQ(avcodec_send_packet(c.get(), pkt.get()), 0);
        av_packet_unref(pkt.get());
        receive();
    }
    // A null packet starts draining: the decoder may hold pictures back for reordering, and
    // without this the last ones would be lost.
    avcodec_send_packet(c.get(), nullptr);
    receive();
    return out;
}

// A converter kept for its sizes and formats.
SwsContext* Scaler(const AVFrame* f, int width, int height, AVPixelFormat to, int flags)
{
    struct Key {
        int sw, sh, sf, w, h, to, flags;
        bool operator==(const Key&) const = default;
    };
    // Lives until the program ends and owns the converters, so callers must not free the pointer
    // they get. Setting up a converter is costly, and the tests ask for the same few over and
    // over. When the vector grows, the handles move but the converters stay where they are, so
    // earlier pointers remain good.
    static std::vector<std::pair<Key, SwsPtr>> kept;
    // The source's size and format belong to the key as well, because a converter fits just one
    // pair of pictures.
    const Key key{f->width, f->height, f->format, width, height, to, flags};
    for (auto& [k, sws] : kept)
        if (k == key)
            return sws.get();
    kept.emplace_back(key, SwsPtr(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                                 width, height, to, flags, nullptr, nullptr, nullptr)));
    return kept.back().second.get();
}

// A picture scaled as a renderer scales it, to BGRA, then grey.
std::vector<uint8_t> ShownBgra(const AVFrame* f, int width, int height, int flags)
{
    SwsContext* sws = Scaler(f, width, height, AV_PIX_FMT_BGRA, flags);
    // Rounds the row length up to a multiple of 64 bytes: a pane 124 pixels wide needs 496 bytes
    // and gets 512. The same stride must go to the scaler and to LumaOfBgra, or the rows would
    // shear.
    const int stride = ((width * 4) + 63) & ~63;
    std::vector<uint8_t> bgra(static_cast<size_t>(stride) * size_t(height) + 64);
    uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    return framecode::LumaOfBgra(bgra.data(), width, height, stride);
}

// A picture scaled, stored as a snapshot JPEG is (default encoder settings)
// and read back, grey.
std::vector<uint8_t> ShownJpeg(const AVFrame* f, int width, int height)
{
    FramePtr yuv(av_frame_alloc());
    yuv->format = AV_PIX_FMT_YUVJ420P;
    yuv->width = width;
    yuv->height = height;
    EXPECT_EQ(av_frame_get_buffer(yuv.get(), 0), 0);
    SwsContext* sws = Scaler(f, width, height, AV_PIX_FMT_YUVJ420P, SWS_BILINEAR);
    sws_scale(sws, f->data, f->linesize, 0, f->height, yuv->data, yuv->linesize);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    CodecPtr enc(avcodec_alloc_context3(encoder));
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // The picture is in a full-range format, and the encoder is told the same range.
    enc->color_range = AVCOL_RANGE_JPEG;
    enc->time_base = AVRational{1, 25};
    EXPECT_EQ(avcodec_open2(enc.get(), encoder, nullptr), 0);
    PacketPtr pkt(av_packet_alloc());
    EXPECT_EQ(avcodec_send_frame(enc.get(), yuv.get()), 0);
    // Ends the input, so that the encoder has to hand over its packet at the receive call below.
    avcodec_send_frame(enc.get(), nullptr);
    EXPECT_EQ(avcodec_receive_packet(enc.get(), pkt.get()), 0);
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    CodecPtr dec(avcodec_alloc_context3(decoder));
    EXPECT_EQ(avcodec_open2(dec.get(), decoder, nullptr), 0);
    FramePtr back(av_frame_alloc());
    EXPECT_EQ(avcodec_send_packet(dec.get(), pkt.get()), 0);
    EXPECT_EQ(avcodec_receive_frame(dec.get(), back.get()), 0);
    std::vector<uint8_t> grey(static_cast<size_t>(width) * size_t(height));
    // Plane 0 is the brightness. It is copied row by row because the decoder's rows may be longer
    // than the width, while callers take the result as having none of that padding.
    for (int y = 0; y < height; ++y)
        std::memcpy(grey.data() + static_cast<size_t>(y) * size_t(width),
                    back->data[0] + static_cast<size_t>(y) * size_t(back->linesize[0]), size_t(width));
    return grey;
}

// A width or height of 0 stands for the picture's own. With every = 12, pictures 0, 12, 24 and so
// on are read at this size.
struct Target {
    const char* what;
    int width, height;
    int every;  // reads every n-th picture at this size
};

// The smallest panes either program draws, the picture's own size and full
// screen.
const Target kTargets[] = {
    {"16-pane grid pane at 1280x800, 4:3", 124, 102, 1},
    {"16-pane grid pane at 1280x800, filled", 184, 104, 1},
    {"channel panel of the small interface", 232, 180, 1},
    {"9-pane grid pane", 320, 200, 2},
    {"4-pane grid pane", 560, 340, 2},
    {"own size", 0, 0, 12},
    {"full screen 1280x800", 1280, 800, 40},
};

// The reader is single-threaded: the thread-checking tree reads a tenth of
// the pictures, the others all.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kThinning = 10;
#else
constexpr size_t kThinning = 1;
#endif

// The fields follow the parameter order of Source, with the length added: 20 seconds at 5 fps make
// 100 pictures.
struct SourceCase {
    const char* what;
    int width, height, fps, qp, kbps, detail, noise;
    int seconds;
};

const SourceCase kSources[] = {
    {"demo disk", 352, 288, 5, 26, 0, 0, 0, 20},
    {"demo card", 352, 288, 10, 30, 0, 0, 0, 12},
    {"CIF at a low rate with detail", 352, 288, 25, 30, 250, 60, 0, 8},
    {"noisy", 352, 288, 25, 30, 0, 0, 50, 6},
    {"benchmark disk", 704, 576, 25, 30, 2000, 60, 0, 6},
    {"benchmark card", 720, 576, 25, 30, 1500, 60, 0, 6},
    {"720p", 1280, 720, 25, 30, 1500, 40, 0, 2},
    {"1080p at a low rate with detail", 1920, 1080, 25, 30, 2000, 60, 0, 2},
};

}  // namespace

// The expected code is worked out from channel, start, picture index and rate, not taken from the
// stream, so a wrong picture order shows up as well as a bad read. Unreadable and misread pictures
// are counted apart, and the loop goes on after a failure so that one run lists them all.
TEST(FrameCode, EveryPictureReadsBackToItsOwnCode)
{
    av_log_set_level(AV_LOG_ERROR);
    int reads = 0, misreads = 0, unreadable = 0;
    for (const SourceCase& src : kSources) {
        const CScenario s = Source(src.width, src.height, src.fps, src.qp, src.kbps, src.detail, src.noise);
        // The count so far varies the channel and the start time, so that the sources do not all
        // carry the same codes.
        const int channel = reads % 16;
        const uint32_t start = 1773562800u + static_cast<uint32_t>(reads);
        const std::vector<FramePtr> pictures = DecodedPictures(s, channel, start, src.seconds);
        // A lost or extra picture would shift the index against the codes, so the test stops here
        // rather than report each later picture as misread.
        ASSERT_EQ(static_cast<int>(pictures.size()), src.seconds * src.fps) << src.what;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const AVFrame* f = pictures[i].get();
            const FrameCode want = PictureCode(channel, start, static_cast<int>(i), src.fps);
            for (const Target& t : kTargets) {
                // Picture 0 passes for every target. With thinning at 10, a target with every = 2
                // reads pictures 0, 20, 40 and so on.
                if (i % (size_t(t.every) * kThinning) != 0)
                    continue;
                const int w = t.width ? t.width : f->width, h = t.height ? t.height : f->height;
                // Three ways to show the same picture: smooth scaling, nearest-pixel scaling,
                // which drops whole rows and columns when it shrinks, and a pass through JPEG.
                const std::vector<uint8_t> shown[] = {ShownBgra(f, w, h, SWS_FAST_BILINEAR),
                                                      ShownBgra(f, w, h, SWS_POINT),
                                                      ShownJpeg(f, w, h)};
                for (const std::vector<uint8_t>& grey : shown) {
                    ++reads;
                    const auto got = framecode::ReadCode(GrayView{grey.data(), w, h, w});
                    if (!got) {
                        ++unreadable;
                        ADD_FAILURE() << src.what << ", " << t.what << ": picture " << i << " unreadable";
                    } else if (!(*got == want)) {
                        ++misreads;
                        ADD_FAILURE() << src.what << ", " << t.what << ": picture " << i << " read as "
                                      << framecode::Describe(*got) << ", is " << framecode::Describe(want);
                    }
                }
            }
        }
    }
    EXPECT_EQ(misreads, 0);
    EXPECT_EQ(unreadable, 0);
    // Shows how many reads stand behind a pass, which depends on the thinning.
    std::printf("%d pictures read\n", reads);
}

namespace {

// A clean picture of the pattern in its own planes.
struct CPatternPicture {
    // The members are initialised in the order declared here: v takes its size from u, so u has to
    // stay before it. The brightness rows are packed at the full width; the two colour planes have
    // half the width and a quarter of the bytes each, so sizes should be even.
    int width, height;
    std::vector<uint8_t> y, u, v;
    CPatternPicture(int w, int h, const FrameCode& code, int detail = 0)
        : width(w), height(h), y(size_t(w) * size_t(h)), u(size_t(w) * size_t(h) / 4), v(u.size())
    {
        DrawTestPattern(Planes(), code, 0, detail);
    }
    // Both this and View point into the picture's own vectors, so the results must not outlive it.
    CPlanes Planes() { return CPlanes{y.data(), u.data(), v.data(), width, width / 2, width / 2, width, height}; }
    GrayView View() const { return GrayView{y.data(), width, height, width}; }
    // Clipped to the picture: x = -10 with w = 20 fills columns 0 to 9. Just the brightness plane
    // changes, which is enough because View shows the reader nothing else.
    void FillRect(int x, int yy, int w, int h, uint8_t value)
    {
        for (int r = std::max(0, yy); r < std::min(height, yy + h); ++r)
            for (int c = std::max(0, x); c < std::min(width, x + w); ++c)
                y[size_t(r) * size_t(width) + size_t(c)] = value;
    }
};

const FrameCode kCode{5, 1773563405u, 3, 1234};

}  // namespace

TEST(FrameCode, ACoveredOrCutCodeIsUnreadable)
{
    const framecode::Rect box = FrameCodeBox(352, 288);
    ASSERT_GT(box.width, 0);
    // Cell sizes in whole pixels, rounded down. The width check above comes first because an empty
    // box would make every cover and cut below meaningless.
    const int cw = box.width / framecode::kCodeColumns, rh = box.height / framecode::kCodeRows;
    struct Cover {
        const char* what;
        int x, y, w, h;
        uint8_t value;
    };
    // Placed relative to the box, so they follow the code if it moves. The value 128 lies about
    // midway between dark (16) and light (235), so a grey cell is neither a clear 0 nor a clear 1.
    const Cover covers[] = {
        {"the right half, grey", box.x + box.width / 2, box.y - 4, box.width, box.height + 8, 128},
        {"the left half, black", box.x - 20, box.y - 4, box.width / 2 + 20, box.height + 8, 16},
        {"the lower half, white", box.x - 20, box.y + box.height / 2, box.width + 40, box.height, 235},
        {"three columns in the middle, grey", box.x + 18 * cw, box.y, 3 * cw, box.height, 128},
        {"the bottom timing row, black", box.x, box.y + 3 * rh, box.width, rh, 16},
        {"one data cell, grey", box.x + 20 * cw, box.y + rh, cw, rh, 128},
    };
    for (const Cover& c : covers) {
        CPatternPicture pic(352, 288, kCode);
        // The untouched picture must read first; otherwise the failure expected below could have
        // another cause than the cover. Each cover gets a new picture, since filling destroys the
        // old one.
        ASSERT_EQ(framecode::ReadCode(pic.View()), kCode);
        pic.FillRect(c.x, c.y, c.w, c.h, c.value);
        EXPECT_EQ(framecode::ReadCode(pic.View()), std::nullopt) << c.what;
    }
    // An area that cuts the code off, on each side.
    CPatternPicture pic(352, 288, kCode);
    // The areas lose, in turn, the last column, the first column, the lower half, and the top row
    // with half of the next one. The picture itself stays whole; just the area given to the reader
    // is smaller.
    const framecode::Rect cuts[] = {
        {0, 0, box.x + box.width - cw, 288},
        {box.x + cw, 0, 352 - box.x - cw, 288},
        {0, 0, 352, box.y + box.height / 2},
        {0, box.y + rh + rh / 2, 352, 288},
    };
    for (const framecode::Rect& area : cuts)
        EXPECT_EQ(framecode::ReadCode(pic.View(), area), std::nullopt)
            << area.x << "," << area.y << " " << area.width << "x" << area.height;
    // The counterpart: an area that holds the whole box, with two cells to spare at the sides and
    // two pixels above and below, still gives the code.
    EXPECT_EQ(framecode::ReadCode(pic.View(), framecode::Rect{box.x - 2 * cw, box.y - 2, box.width + 4 * cw, box.height + 4}),
              kCode);
}

TEST(FrameCode, DamageGivesUnreadableNeverAnotherCode)
{
    // A fixed seed, so that a failing trial comes back in the next run.
    std::mt19937 random(7);
    const framecode::Rect box = FrameCodeBox(352, 288);
    const int cw = box.width / framecode::kCodeColumns, rh = box.height / framecode::kCodeRows;
    int wrong = 0, read = 0;
    // Up to five data cells turned over: the CRC tells every one.
    for (int trial = 0; trial < 2000; ++trial) {
        CPatternPicture pic(352, 288, kCode);
        // Trials 0 to 4 turn 1 to 5 cells, then the count starts again, so each count gets 400
        // trials.
        const int flips = 1 + trial % 5;
        for (int n = 0; n < flips; ++n) {
            // Draws from the two data rows and from the columns behind the guard cells. Timing
            // rows and guards stay intact, so the reader can still locate the code and has to
            // reject it by its content.
            const int row = 1 + int(random() % 2);
            const int col = framecode::kGuardCells + int(random() % framecode::kDataBitsPerRow);
            // Multiplies before dividing, so the rounding does not add up from column to column.
            // If 40 columns shared 150 pixels, column 20 would start at 75, while 20 cells of 3
            // pixels would end at 60.
            const int x = box.x + col * box.width / framecode::kCodeColumns;
            const int y = box.y + row * rh;
            // The middle of the cell tells whether it is dark or light now.
            const uint8_t now = pic.y[size_t(y + rh / 2) * 352 + size_t(x + cw / 2)];
            // Fills up to the start of the next column instead of by cw, so that no strip of the
            // old value is left at the right edge.
            pic.FillRect(x, y, (box.x + (col + 1) * box.width / framecode::kCodeColumns) - x, rh,
                         now > 128 ? 16 : 235);
        }
        const auto got = framecode::ReadCode(pic.View());
        // Reading the right code is no error: the same cell can be drawn twice and so be turned
        // back, which leaves the code whole. Only a different code counts as wrong.
        wrong += got.has_value() && !(*got == kCode);
        read += got.has_value();
    }
    // Noise of every strength over the code.
    for (int trial = 0; trial < 500; ++trial) {
        CPatternPicture pic(352, 288, kCode);
        // Runs from 10 to 209 and then starts again at 10.
        const int amplitude = 10 + trial % 200;
        for (int y = box.y - 4; y < box.y + box.height + 4; ++y)
            for (int x = box.x - 10; x < box.x + box.width + 10; ++x) {
                uint8_t& px = pic.y[size_t(y) * 352 + size_t(x)];
                // Adds an even spread from -amplitude to +amplitude. The remainder becomes an int
                // before the subtraction, so that the sum can go negative, and the clamp comes
                // before the narrowing: 235 + 100 ends as 255, where a plain cast would wrap to
                // 79.
                px = static_cast<uint8_t>(std::clamp(int(px) + int(random() % (2 * amplitude + 1)) - amplitude, 0, 255));
            }
        const auto got = framecode::ReadCode(pic.View());
        wrong += got.has_value() && !(*got == kCode);
    }
    EXPECT_EQ(wrong, 0);
    // Counts the first loop alone. If all 2000 damaged pictures still read, the flips would not be
    // reaching the data cells and the check above would prove nothing.
    EXPECT_LT(read, 2000);
}

TEST(FrameCode, AScreenOfPanesGivesEachPanesCode)
{
    // Sixteen pictures side by side in a 4x4 grid, as the 16-pane view shows
    // them: every code is found, in its pane.
    const int pw = 300, ph = 180, cols = 4;
    // A screen of 1200x720 in dark grey, which remains visible as the border around the panes.
    std::vector<uint8_t> screen(size_t(pw * cols) * size_t(ph * cols), 40);
    std::vector<FrameCode> codes;
    for (int i = 0; i < 16; ++i) {
        // Every pane has its own channel, so no two codes are equal even where the stamps are:
        // panes 0 to 2 share one. Pane 7 gets stamp + 2, picture 7 of the second and 1007 in the
        // file.
        const FrameCode code{i, 1773563400u + uint32_t(i / 3), i % 25, 1000 + i};
        codes.push_back(code);
        CPatternPicture pic(704, 576, code, 60);
        // Nearest-neighbour scaling into the pane, two pixels of border.
        for (int y = 2; y < ph - 2; ++y)
            for (int x = 2; x < pw - 2; ++x)
                screen[size_t((i / cols) * ph + y) * size_t(pw * cols) + size_t((i % cols) * pw + x)] =
                    pic.y[size_t((y - 2) * 576 / (ph - 4)) * 704 + size_t((x - 2) * 704 / (pw - 4))];
    }
    const GrayView view{screen.data(), pw * cols, ph * cols, pw * cols};
    const std::vector<framecode::FoundCode> found = framecode::FindCodes(view);
    ASSERT_EQ(found.size(), 16u);
    for (const framecode::FoundCode& f : found) {
        // The pane follows from the corner of the place found: a code at x 650, y 400 is in column
        // 2 of row 2, which is pane 10.
        const int pane = (f.where.y / ph) * cols + f.where.x / pw;
        EXPECT_EQ(f.code, codes[size_t(pane)]) << "pane " << pane;
        // Reading just this pane must give its code although the neighbouring panes hold codes
        // too.
        EXPECT_EQ(framecode::ReadCode(view, framecode::Rect{(pane % cols) * pw, (pane / cols) * ph, pw, ph}),
                  codes[size_t(pane)]);
    }
    // The whole screen holds sixteen codes: no single one.
    EXPECT_EQ(framecode::ReadCode(view), std::nullopt);
}

namespace {

// A failed ASSERT leaves this helper but not the test that called it, which goes on and then fails
// at reading the file.
void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::vector<FrameCode> CodesOfFile(const std::string& path)
{
    std::vector<FrameCode> codes;
    std::string error;
    EXPECT_TRUE(framecode::ForEachPicture(
        path,
        [&](const framecode::GrayPicture& p) {
            const auto code = framecode::ReadCode(p.View());
            EXPECT_TRUE(code.has_value()) << path << ": picture " << codes.size() << " unreadable";
            // An unreadable picture still takes a place in the list, with an empty code, so that
            // later codes keep their index and the count stays the number of pictures.
            codes.push_back(code.value_or(FrameCode{}));
        },
        &error))
        << error;
    return codes;
}

// The values go in by position, so their order has to match the fields of FrameCode.
FrameCode FromManifest(const nlohmann::json& j)
{
    return FrameCode{j["channel"].get<int>(), j["stamp"].get<uint32_t>(), j["in_second"].get<int>(),
                     j["in_file"].get<int>()};
}

}  // namespace

TEST(FrameCode, RecordFilesReadPictureByPictureToTheManifestsCodes)
{
    const recsimtest::Run& r = recsimtest::TinyRun();
    // The run is shared and made once, so its failure shows up here, before the manifest is
    // touched.
    ASSERT_TRUE(r.ok) << r.error;
    const int fps = r.manifest["fps"].get<int>();
    int files = 0;
    for (const nlohmann::json& f : r.manifest["files"]) {
        const FrameCode first = FromManifest(f["first_code"]), last = FromManifest(f["last_code"]);
        // These three checks hold the manifest against itself and cover each entry, including
        // those that the next condition skips.
        EXPECT_EQ(first.channel, f["channel"].get<int>());
        EXPECT_EQ(first.stamp, f["start_stamp"].get<uint32_t>());
        EXPECT_EQ(last.stamp, f["end_stamp"].get<uint32_t>());
        if (f["picture"].get<bool>() || !f.contains("backup_path"))
            continue;
        ++files;
        // Joined without a separator, so the slash between the two parts has to come from the
        // manifest's own strings.
        const std::vector<FrameCode> codes = CodesOfFile(r.Backup() + f["backup_path"].get<std::string>());
        ASSERT_EQ(static_cast<int>(codes.size()), f["video_frames"].get<int>());
        // The codes in between are not in the manifest; they are worked out from the first one by
        // index and frame rate.
        for (size_t i = 0; i < codes.size(); ++i)
            EXPECT_EQ(codes[i], PictureCode(first.channel, first.stamp, static_cast<int>(i), fps)) << i;
        EXPECT_EQ(codes.front(), first);
        EXPECT_EQ(codes.back(), last);
    }
    // Without this the test would pass on a manifest in which every file is skipped.
    EXPECT_GT(files, 0);
}

TEST(FrameCode, StreamsAndStillsReadThroughFfmpeg)
{
    av_log_set_level(AV_LOG_ERROR);
    const std::string dir = ::testing::TempDir();
    // An H.264 elementary stream.
    const CScenario s = Source(352, 288, 10, 28, 0, 0, 0);
    std::vector<CVideoPacket> packets;
    std::string error;
    ASSERT_TRUE(EncodeVideoPackets(s, 2, 1773563400u, 2, &packets, &error)) << error;
    std::vector<uint8_t> stream;
    // The packets laid end to end form the raw stream, with no container around them.
    for (const CVideoPacket& p : packets)
        stream.insert(stream.end(), p.data.begin(), p.data.end());
    WriteFile(dir + "/fc.h264", stream.data(), stream.size());
    const std::vector<FrameCode> codes = CodesOfFile(dir + "/fc.h264");
    // One packet holds one picture here: 2 seconds at 10 fps make 20 of each.
    ASSERT_EQ(codes.size(), packets.size());
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(codes[i], PictureCode(2, 1773563400u, static_cast<int>(i), 10));
    // A still in each picture format a screenshot or snapshot is kept in.
    const std::vector<FramePtr> pictures = DecodedPictures(s, 4, 1773563400u, 1);
    // Picture 7 of the first second, so the code expected below has index 7 at 10 fps. If decoding
    // gave fewer pictures, at() throws instead of reading past the end.
    const AVFrame* f = pictures.at(7).get();
    struct Still {
        AVCodecID codec;
        AVPixelFormat format;
        const char* name;
    };
    for (const Still& still : {Still{AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, "fc.png"},
                               Still{AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24, "fc.bmp"},
                               Still{AV_CODEC_ID_PPM, AV_PIX_FMT_RGB24, "fc.ppm"},
                               Still{AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, "fc.jpg"}}) {
        const AVCodec* encoder = avcodec_find_encoder(still.codec);
        CodecPtr enc(avcodec_alloc_context3(encoder));
        enc->width = 704;
        enc->height = 576;
        enc->pix_fmt = still.format;
        enc->time_base = AVRational{1, 25};
        ASSERT_EQ(avcodec_open2(enc.get(), encoder, nullptr), 0) << still.name;
        FramePtr out(av_frame_alloc());
        out->format = still.format;
        out->width = 704;
        out->height = 576;
        ASSERT_EQ(av_frame_get_buffer(out.get(), 0), 0);
        // Scales 352x288 up to twice its size, so the stills are read at another size than the
        // stream above.
        sws_scale(Scaler(f, 704, 576, still.format, SWS_BILINEAR), f->data, f->linesize, 0, f->height,
                  out->data, out->linesize);
        PacketPtr pkt(av_packet_alloc());
        ASSERT_EQ(avcodec_send_frame(enc.get(), out.get()), 0);
        // Drains the encoder, so that the packet is there for the next call.
        avcodec_send_frame(enc.get(), nullptr);
        ASSERT_EQ(avcodec_receive_packet(enc.get(), pkt.get()), 0);
        const std::string path = dir + "/" + still.name;
        WriteFile(path, pkt->data, size_t(pkt->size));
        // Comparing whole lists checks the count as well: a still must give exactly one picture,
        // with the code of the picture it was made from.
        EXPECT_EQ(CodesOfFile(path), std::vector<FrameCode>{PictureCode(4, 1773563400u, 7, 10)}) << still.name;
    }
}
