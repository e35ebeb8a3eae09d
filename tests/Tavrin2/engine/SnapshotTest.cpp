#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CTextDraw.h"
#include "CVBuffer2.h"
#include "CVideoCtx.h"
#include "ObdRecord.h"
#include "Snapshot.h"
#include "support/TestStreams.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 352;
constexpr int kH = 288;

const std::vector<uint8_t>& KeyPacket()
{
    static std::vector<uint8_t> bytes = [] {
        EncodedStream enc;
        std::string why;
        std::vector<uint8_t> out;
        if (EncodeTestStream("libx264", kW, kH, 1, &enc, &why) && !enc.packets.empty())
            out.assign(enc.packets[0]->data, enc.packets[0]->data + enc.packets[0]->size);
        return out;
    }();
    return bytes;
}

FrameDesc KeyFrame()
{
    FrameDesc f;
    f.data = const_cast<uint8_t*>(KeyPacket().data());
    f.len = uint32_t(KeyPacket().size());
    f.type = CVBuffer2::kKeyFrame;
    f.time = 100;
    return f;
}

// The picture a channel draws for the key frame with the given set-up.
template <class Setup> VideoPicture Draw(Setup setup)
{
    VideoPicture out;
    CVideoCtx ctx(1, [&](VideoPicture&& p) { out = std::move(p); });
    setup(ctx);
    ctx.Process(KeyFrame());
    return out;
}

struct Box
{
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
};

// A vehicle-data frame at time 100 carrying rec, which outlives the frame.
FrameDesc ObdFrame(const std::string& rec)
{
    FrameDesc obd;
    obd.type = CVBuffer2::kObd;
    obd.time = 100;
    obd.data = reinterpret_cast<uint8_t*>(const_cast<char*>(rec.data()));
    obd.len = uint32_t(rec.size());
    return obd;
}

// Pixels of two BGRA pictures that differ, and their bounding box.
Box Diff(const VideoPicture& a, const VideoPicture& b)
{
    Box box;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const size_t i = size_t(y) * a.stride + size_t(x) * 4;
            if (a.data[i] != b.data[i] || a.data[i + 1] != b.data[i + 1] || a.data[i + 2] != b.data[i + 2]) {
                ++box.count;
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
            }
        }
    return box;
}

std::vector<uint8_t> ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(VideoOverlay, EdrTextOnlyWithObdData)
{
    ASSERT_FALSE(KeyPacket().empty());
    ASSERT_TRUE(CTextDraw().Ok());
    const std::string rec = "3C0BB8321E5A1081";
    const FrameDesc obd = ObdFrame(rec);
    CVideoCtx::EdrStyle style;
    style.on = true;
    style.x = 10;
    style.y = -10;  // from the bottom, lines upwards

    const VideoPicture plain = Draw([](CVideoCtx&) {});
    const VideoPicture noObd = Draw([&](CVideoCtx& c) { c.SetEdr(style); });
    EXPECT_EQ(Diff(plain, noObd).count, 0);
    // Its snapshot, kept under the build tree, shows the overlay too.
    const fs::path shot = fs::path(TAVRIN2_EXPORT_DIR) / "overlay";
    fs::create_directories(shot);
    const VideoPicture edr = Draw([&](CVideoCtx& c) {
        c.SetEdr(style);
        c.Process(obd);
        c.RequestSnapshot(false, 255, (shot / "edr").string());
    });
    EXPECT_TRUE(fs::exists(shot / "edr_ch1.bmp"));
    const Box box = Diff(plain, edr);
    EXPECT_GT(box.count, 500);
    EXPECT_GE(box.x0, 10);
    EXPECT_LT(box.x0, 20);
    EXPECT_LE(box.y1, kH - 10 + 20);
    EXPECT_GE(box.y0, kH - 10 - 7 * 20);  // seven lines with emergency braking
}

// The EDR text in the chosen face and height: a taller font makes taller
// lines at the same start point.
TEST(VideoOverlay, EdrTextInTheChosenFont)
{
    const std::string rec = "3C0BB8321E5A1001";
    const FrameDesc obd = ObdFrame(rec);
    const VideoPicture plain = Draw([](CVideoCtx&) {});
    auto withFont = [&](int height, const char* face) {
        CVideoCtx::EdrStyle style;
        style.on = true;
        style.x = 20;
        style.y = 30;
        style.height = height;
        style.face = face;
        return Diff(plain, Draw([&](CVideoCtx& c) {
                        c.SetEdr(style);
                        c.Process(obd);
                    }));
    };
    const Box small = withFont(12, "DejaVu Sans");
    const Box large = withFont(19, "DejaVu Sans");
    ASSERT_GT(small.count, 200);
    EXPECT_GE(small.x0, 20);
    EXPECT_GE(small.y0, 30);
    EXPECT_GE(large.y0, 30);
    // the lines stay 20 pixels apart; the glyphs grow with the height
    EXPECT_GT(large.x1 - large.x0, (small.x1 - small.x0) * 5 / 4);
    EXPECT_GT(large.count, small.count);
}

// Box of the pixels that differ within rows [y0, y1).
Box DiffRows(const VideoPicture& a, const VideoPicture& b, int y0, int y1)
{
    Box box;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < a.width; ++x) {
            const size_t i = size_t(y) * a.stride + size_t(x) * 4;
            if (a.data[i] != b.data[i] || a.data[i + 1] != b.data[i + 1] || a.data[i + 2] != b.data[i + 2]) {
                box.x0 = std::min(box.x0, x);
                box.x1 = std::max(box.x1, x);
            }
        }
    return box;
}

// 190 pixels from the right edge (the default) or nearer, in faces that
// lack the temperature unit's character or run wide, every line stays
// whole: nothing reaches the picture's edge, and the temperature line ends
// with its unit.
TEST(VideoOverlay, EdrTextStaysWholeAtTheRightEdge)
{
    const std::string rec = "3C0BB8321E5A1081";  // 90 degrees, emergency braking
    const FrameDesc obd = ObdFrame(rec);
    const VideoPicture plain = Draw([](CVideoCtx&) {});
    const struct {
        const char* face;
        int height;
        int x;
        int unit;
    } cases[] = {
        {"Arial", 14, -190, 0}, {"Arial", 14, -190, 1}, {"DejaVu Sans", 14, -190, 0},
        {"DejaVu Sans", 18, -190, 1}, {"Arial", 14, -60, 0}, {"Arial", 14, 300, 0}, {"Arial", 14, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height) + " at " + std::to_string(c.x) +
                     " unit " + std::to_string(c.unit));
        CVideoCtx::EdrStyle style;
        style.on = true;
        style.x = c.x;
        style.y = 10;
        style.height = c.height;
        style.face = c.face;
        style.temperatureUnit = c.unit;
        const VideoPicture edr = Draw([&](CVideoCtx& ctx) {
            ctx.SetEdr(style);
            ctx.Process(obd);
        });
        const Box box = Diff(plain, edr);
        ASSERT_GT(box.count, 200);
        EXPECT_GE(box.x0, 0);
        EXPECT_LT(box.x1, plain.width - 1);
        if (c.x == 10) {  // room enough: where it was asked
            EXPECT_GE(box.x0, 10);
            EXPECT_LT(box.x0, 20);
        }
        const Box battery = DiffRows(plain, edr, 10 + 3 * 20, 10 + 4 * 20);
        const Box temperature = DiffRows(plain, edr, 10 + 4 * 20, 10 + 5 * 20);
        EXPECT_GE(temperature.x1 - battery.x1, c.height);  // the unit is drawn
    }
}

// Characters the EDR face lacks ("℃" in the default face here) are drawn
// in a face that has them: the line's ink runs past the text before the
// unit.
TEST(VideoOverlay, EdrTemperatureUnitIsDrawnWhenTheFaceLacksIt)
{
    const std::string rec = "3C0BB8321E5A1081";
    ObdRecord r;
    ASSERT_TRUE(ParseObdRecord(reinterpret_cast<const uint8_t*>(rec.data()), rec.size(), &r));
    char before[64];
    std::snprintf(before, sizeof before, "Engine Temperature: %2d ", TemperatureInUnit(r.temperature, 0));
    const std::string line = std::string(before) + TemperatureUnitText(0);
    const FrameDesc obd = ObdFrame(rec);
    const VideoPicture plain = Draw([](CVideoCtx&) {});
    for (const char* face : {"Arial", "Nimbus Sans Narrow", "DejaVu Sans"}) {
        SCOPED_TRACE(face);
        const std::string pattern = std::string(face) + ":black";
        // The covering face has every character, whatever the plain match.
        EXPECT_TRUE(CTextDraw(pattern, 14, line).HasGlyphs(line));
        CVideoCtx::EdrStyle style;
        style.on = true;
        style.x = 20;
        style.y = 10;
        style.height = 14;
        style.face = face;
        VideoPicture shown = Draw([&](CVideoCtx& c) {
            c.SetEdr(style);
            c.Process(obd);
        });
        // Only the temperature line (the fifth, 20 pixels a line).
        VideoPicture other = plain;
        for (int y = 10 + 4 * 20; y < 10 + 5 * 20; ++y)
            std::copy_n(shown.data.begin() + std::ptrdiff_t(y) * shown.stride, size_t(shown.width) * 4,
                        other.data.begin() + std::ptrdiff_t(y) * other.stride);
        const Box box = Diff(plain, other);
        ASSERT_GT(box.count, 100);
        // Ink past the text before the unit, which stays in the EDR face.
        EXPECT_GT(box.x1, 20 + CTextDraw(pattern, 14).Width(before) + 3);
    }
}

// Fast play labels the picture; the label keeps clear of the crop margins
// and is not part of a snapshot.
TEST(VideoOverlay, SpeedLabel)
{
    const VideoPicture plain = Draw([](CVideoCtx&) {});
    const VideoPicture fast = Draw([](CVideoCtx& c) { c.SetSpeed(2); });
    const Box box = Diff(plain, fast);
    EXPECT_GT(box.count, 50);
    // Small picture: x from 20 + 10, y from 2 + h - 40.
    EXPECT_GE(box.x0, 30);
    EXPECT_LT(box.x1, 30 + 60);
    EXPECT_GE(box.y0, kH - 38);

    const VideoPicture cropped = Draw([](CVideoCtx& c) {
        c.SetSpeed(2);
        c.SetCrop(40, 8, 0, -30);
    });
    const Box moved = Diff(plain, cropped);
    EXPECT_EQ(moved.count, box.count);
    EXPECT_EQ(moved.x0, box.x0 + 40);
    EXPECT_EQ(moved.y0, box.y0 - 30);

    const fs::path dir = fs::path(TAVRIN2_EXPORT_DIR) / "label";
    fs::create_directories(dir);
    const VideoPicture shown = Draw([&](CVideoCtx& c) {
        c.SetSpeed(2);
        c.RequestSnapshot(false, 255, (dir / "fast").string());
    });
    EXPECT_GT(Diff(plain, shown).count, 50);
    const std::vector<uint8_t> bmp = ReadFile(dir / "fast_ch1.bmp");
    const size_t row = (kW * 3 + 3) & ~3;
    ASSERT_EQ(bmp.size(), 54 + row * kH);
    int differ = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = 54 + size_t(kH - 1 - y) * row + size_t(x) * 3;
            const size_t j = size_t(y) * plain.stride + size_t(x) * 4;
            differ += bmp[i] != plain.data[j] || bmp[i + 1] != plain.data[j + 1] || bmp[i + 2] != plain.data[j + 2];
        }
    EXPECT_EQ(differ, 0);
}

// The information block's time is the frame time plus the display offset.
TEST(VideoOverlay, InformationBlockInTheTimeZone)
{
    CVideoCtx::OsdInfo osd;
    osd.on = true;
    const VideoPicture utc = Draw([&](CVideoCtx& c) { c.SetOsd(osd); });
    osd.timeZone = 3600;
    const VideoPicture local = Draw([&](CVideoCtx& c) { c.SetOsd(osd); });
    osd.timeZone = 0;
    const VideoPicture same = Draw([&](CVideoCtx& c) {
        c.SetOsd(osd);
        c.SetStats(0, 0, 0, 0, 0, 0);
    });
    EXPECT_EQ(Diff(utc, same).count, 0);
    const Box box = Diff(utc, local);
    EXPECT_GT(box.count, 20);
    EXPECT_GE(box.y0, 60);
    EXPECT_LT(box.y1, 60 + 24);  // the first line only
}

TEST(VideoOverlay, InformationBlock)
{
    const VideoPicture plain = Draw([](CVideoCtx&) {});
    CVideoCtx::OsdInfo osd;
    osd.on = true;
    osd.fps = 25;
    const VideoPicture info = Draw([&](CVideoCtx& c) { c.SetOsd(osd); });
    const Box box = Diff(plain, info);
    EXPECT_GT(box.count, 500);
    EXPECT_GE(box.x0, 10);
    EXPECT_LT(box.x0, 20);
    EXPECT_GE(box.y0, 60);
    EXPECT_LT(box.y1, 60 + 4 * 24 + 4);
}

TEST(VideoSnapshot, CaptionedBmpAndJpeg)
{
    const fs::path dir = fs::path(TAVRIN2_EXPORT_DIR) / "snapshots";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::array<std::string, 3> texts = {"51.5 N", "0.12 W", "42.0 Km/h"};

    VideoPicture shown;
    CVideoCtx ctx(1, [&](VideoPicture&& p) { shown = std::move(p); });
    ctx.RequestSnapshot(false, 255, (dir / "plain").string());
    ctx.Process(KeyFrame());
    EXPECT_FALSE(ctx.SnapshotPending());
    EXPECT_EQ(ctx.LastSnapshot(), (dir / "plain_ch1.bmp").string());
    ctx.RequestSnapshot(false, 255, (dir / "captioned").string(), &texts);
    ctx.Process(KeyFrame());
    ctx.RequestSnapshot(true, 255, (dir / "captioned").string(), &texts);
    ctx.Process(KeyFrame());
    EXPECT_EQ(ctx.LastSnapshot(), (dir / "captioned_ch1.jpg").string());

    const std::vector<uint8_t> plain = ReadFile(dir / "plain_ch1.bmp");
    const std::vector<uint8_t> cap = ReadFile(dir / "captioned_ch1.bmp");
    const size_t row = (kW * 3 + 3) & ~3;
    ASSERT_EQ(plain.size(), 54 + row * kH);
    ASSERT_EQ(cap.size(), plain.size());
    EXPECT_EQ(plain[0], 'B');
    EXPECT_EQ(plain[1], 'M');
    EXPECT_EQ(Le32(plain, 18), uint32_t(kW));
    EXPECT_EQ(Le32(plain, 22), uint32_t(kH));
    // The captions changed only the bottom band, towards red.
    int changed = 0;
    int reddish = 0;
    for (int y = 0; y < kH; ++y)  // bottom-up rows: y counts from the bottom
        for (int x = 0; x < kW; ++x) {
            const size_t i = 54 + size_t(y) * row + size_t(x) * 3;
            if (plain[i] == cap[i] && plain[i + 1] == cap[i + 1] && plain[i + 2] == cap[i + 2])
                continue;
            ++changed;
            EXPECT_LT(y, kH / 12) << x << "," << y;
            EXPECT_GE(x, kW / 3) << x << "," << y;
            EXPECT_LT(x, kW - 1) << x << "," << y;
            if (cap[i + 2] >= plain[i + 2] && cap[i + 1] <= plain[i + 1])
                ++reddish;
        }
    EXPECT_GT(changed, 50);
    EXPECT_EQ(reddish, changed);
    // The shown picture carries no captions.
    EXPECT_EQ(shown.width, kW);

    FILE* p = popen(("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                     (dir / "captioned_ch1.jpg").string() + "'")
                        .c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), "mjpeg,352,288\n");
}

TEST(VideoSnapshot, RefusesBadPictures)
{
    VideoPicture pic;
    pic.width = 4;
    pic.height = 4;
    pic.depth = 32;
    pic.stride = 16;
    pic.data.resize(15);  // too short
    EXPECT_FALSE(WriteBmp("/tmp/never.bmp", pic));
    pic.depth = 24;
    pic.data.resize(64);
    EXPECT_FALSE(WriteJpeg("/tmp/never.jpg", pic));
    EXPECT_FALSE(fs::exists("/tmp/never.bmp"));
    EXPECT_EQ(SnapshotName("a/b", 3, true), "a/b_ch3.jpg");
}

} // namespace
