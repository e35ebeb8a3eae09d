/*
 * Draws small frames through the video renderers into windows on a private X server and compares
 * pixels read back with computed colours. RenderTest runs its tests for type 0, which draws with
 * XImage, and type 1, which draws with EGL; the two fixtures derived from it hold tests for one
 * type each. The suite starts the server before a test opens its display. MakeRender then gives a
 * renderer its window and initialises it, RenderFrame draws, and Uninit ends its use while the
 * window object still exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "XvfbFixture.h"
#include "hwPlay/Render/GDIRender.h"
#include "hwPlay/Render/GlesProgram.h"
#include "hwPlay/Render/OsdFont.h"
#include "hwPlay/Render/VideoRender.h"
#include "hwPlay/Render/d3d9Render.h"
#include "platform/X11Display.h"
#include "support/TaskFixture.h"
// Last: Xlib's macros clash with names above.
#include "hwPlay/Render/XImageBuffer.h"

namespace {
struct FrameDeleter {
    // av_frame_free wants the address of a pointer, which here is the deleter's own copy.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Limited-range samples: type 1 turns kRed into (255, 0, 0), while type 0 takes them as full range
// and gets (239, 15, 14). A test therefore has to ask Expected for the colour of its own type.
constexpr Yuv kRed{82, 90, 240};
constexpr Yuv kGreen{145, 54, 34};
constexpr Yuv kBlue{41, 240, 110};
constexpr Yuv kGrey{128, 128, 128};

int Clamp(double v)
{
    // The fraction is cut off before the range is applied, so 255.6 and 300 both give 255.
    return std::clamp(static_cast<int>(v), 0, 255);
}

// The colour each renderer makes of a sample: type 0 takes the samples as
// they are, type 1 expands limited-range video.
Rgb Expected(int type, Yuv s)
{
    // For kRed, v is 112 and u is -38. Type 0 gives red 82 + 1.402 * 112 = 239. Type 1 first
    // stretches luma to 1.164 * (82 - 16) = 76.8 and reaches 255.6, held at 255.
    const double u = s.u - 128.0, v = s.v - 128.0;
    if (type == 0)
        return {Clamp(s.y + 1.402 * v), Clamp(s.y - 0.344136 * u - 0.714136 * v),
                Clamp(s.y + 1.772 * u)};
    const double y = 1.164 * (s.y - 16);
    return {Clamp(y + 1.596 * v), Clamp(y - 0.392 * u - 0.813 * v), Clamp(y + 2.017 * u)};
}

// The tolerance holds for each channel on its own. The default of 8 leaves room for the rounding
// of the different conversions, and 0 asks for identical pixels.
bool Near(Rgb a, Rgb b, int tolerance = 8)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

bool IsBlack(Rgb c)
{
    return c.r <= 4 && c.g <= 4 && c.b <= 4;
}

std::string Show(Rgb c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Serves as the callback's user data: the test sets type, and SpeedText fills in the rest. The
// port starts at 99, which is neither of the values a renderer is expected to pass, so a callback
// that never ran cannot look right.
struct DrawCall {
    int calls = 0;
    uint32_t port = 99;
    int hExtent = 0, vExtent = 0, picWidth = 0, picHeight = 0;
    int targetWidth = 0, targetHeight = 0;
    int type = 0;
    bool drew = false;
};

// The player's speed text: bottom right of the window for type 0, top
// right of the picture for type 1.
void SpeedText(uint32_t port, CDrawTarget* target, void* user, int h, int v, int pw, int ph)
{
    auto* call = static_cast<DrawCall*>(user);
    ++call->calls;
    call->port = port;
    call->hExtent = h;
    call->vExtent = v;
    call->picWidth = pw;
    call->picHeight = ph;
    call->targetWidth = target->Width();
    call->targetHeight = target->Height();
    // In a 160x120 window, type 0 puts the text box at (125, 100) to (160, 120) and type 1 at
    // (115, 20) to (160, 60). SpeedTextAppearsThroughTheDrawCallback looks for red in these
    // places, so the numbers must change together.
    if (call->type == 0)
        call->drew = target->DrawText(target->Width() - 35, target->Height() - 20, target->Width(),
                                      target->Height(), "x2", 0xFFFF0000u);
    else
        call->drew = target->DrawText(h - 45, 20, h, 60, "x2", 0xFFFF0000u);
}

struct StatusLog {
    std::vector<int> statuses;
};

void OnStatus(void* target, int status)
{
    static_cast<StatusLog*>(target)->statuses.push_back(status);
}

class RenderTest : public ::testing::TestWithParam<int> {
protected:
    // Also runs for the derived fixtures. StartXvfb returns at once when the server is already up.
    static void SetUpTestSuite()
    {
        std::string why;
        if (!StartXvfb(&why))
            GTEST_FAIL() << why;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_x.Open()) << "no X display";
    }

    // The window has to be set before Init. A failed Init is recorded but the renderer is still
    // returned, so the test goes on to its own checks. EXPECT is used because ASSERT needs a
    // function returning void.
    std::unique_ptr<CVideoRender> MakeRender(Window window, RenderParams params = {})
    {
        std::unique_ptr<CVideoRender> render(CreateVideoRender(static_cast<uint32_t>(GetParam())));
        EXPECT_NE(render, nullptr);
        if (!render)
            return render;
        render->SetWindow(window);
        EXPECT_TRUE(render->Init(params));
        return render;
    }

    Display* Dpy() { return m_x.Get(); }
    int Type() const { return GetParam(); }

    // The test's own connection, on which its windows are created and read back.
    CX11Display m_x;
};

TEST_P(RenderTest, DrawsTheColoursOfEachQuadrant)
{
    for (bool nv12 : {false, true}) {
        SCOPED_TRACE(nv12 ? "NV12" : "YUV420P");
        CTestWindow win(Dpy(), 128, 96);
        auto render = MakeRender(win.Id());
        const Yuv quads[4] = {kRed, kGreen, kBlue, kGrey};
        FramePtr frame(MakeQuadFrame(64, 48, quads, nv12));
        ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
        // The window is twice the frame's size in both directions and has no bars, so these are
        // the centres of the quadrants, far from the blended edges.
        const int xs[2] = {32, 96}, ys[2] = {24, 72};
        for (int q = 0; q < 4; ++q) {
            const Rgb got = win.Pixel(xs[q % 2], ys[q / 2]);
            const Rgb want = Expected(Type(), quads[q]);
            EXPECT_TRUE(Near(got, want)) << "quadrant " << q << " got " << Show(got) << " want "
                                         << Show(want);
        }
        render->Uninit();
    }
}

TEST_P(RenderTest, LetterboxesIntoWideAndTallWindows)
{
    struct Case {
        int w, h;
        int picL, picT, picR, picB;  // picture rectangle of a 4:3 picture
    };
    // At 160x60 the height limits the picture: 60 * 4 / 3 = 80 wide, starting at (160 - 80) / 2 =
    // 40. At 60x160 the width does: 60 * 3 / 4 = 45 high, starting at 57.5, cut to 57, and ending
    // at 102.
    const Case cases[] = {
        {160, 60, 40, 0, 120, 60},   // pillar-box
        {60, 160, 0, 57, 60, 102},   // letter-box
        {120, 90, 0, 0, 120, 90},    // exact fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        CTestWindow win(Dpy(), c.w, c.h, 0xFFFFFF);
        auto render = MakeRender(win.Id());
        FramePtr frame(MakeFlatFrame(64, 48, kGreen));
        ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
        const Rgb green = Expected(Type(), kGreen);
        // Inside the picture, two pixels in from each edge.
        EXPECT_TRUE(Near(win.Pixel(c.picL + 2, c.picT + 2), green));
        EXPECT_TRUE(Near(win.Pixel(c.picR - 3, c.picB - 3), green));
        // Bars: black, never the window's white background.
        if (c.picL > 2) {
            EXPECT_TRUE(IsBlack(win.Pixel(c.picL - 3, c.h / 2))) << Show(win.Pixel(c.picL - 3, c.h / 2));
            EXPECT_TRUE(IsBlack(win.Pixel(c.picR + 2, c.h / 2)));
        }
        // Without a bar, picT - 3 would lie outside the window.
        if (c.picT > 2) {
            EXPECT_TRUE(IsBlack(win.Pixel(c.w / 2, c.picT - 3)));
            EXPECT_TRUE(IsBlack(win.Pixel(c.w / 2, c.picB + 2)));
        }
        render->Uninit();
    }
}

TEST_P(RenderTest, FollowsAResizeWhileDrawing)
{
    CTestWindow win(Dpy(), 80, 60, 0xFFFFFF);
    auto render = MakeRender(win.Id());
    FramePtr frame(MakeFlatFrame(64, 48, kBlue));
    const Rgb blue = Expected(Type(), kBlue);
    ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    EXPECT_TRUE(Near(win.Pixel(40, 30), blue));
    win.Resize(200, 60);  // now pillar-boxed: picture 80 wide at x 60..140
    // The new size may take a few frames to show, so the pixels are checked only after the third.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    EXPECT_TRUE(Near(win.Pixel(100, 30), blue)) << Show(win.Pixel(100, 30));
    EXPECT_TRUE(IsBlack(win.Pixel(10, 30))) << Show(win.Pixel(10, 30));
    EXPECT_TRUE(IsBlack(win.Pixel(190, 30))) << Show(win.Pixel(190, 30));
    win.Resize(100, 150);  // letter-boxed: picture 75 high at y 37..112
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    EXPECT_TRUE(Near(win.Pixel(50, 75), blue));
    EXPECT_TRUE(IsBlack(win.Pixel(50, 10)));
    EXPECT_TRUE(IsBlack(win.Pixel(50, 140)));
    render->Uninit();
}

// A held picture is drawn again only when the window lost it: a window
// laid over it and taken away, a resize.
TEST_P(RenderTest, AsksForARedrawOnlyAfterAnExposureOrAResize)
{
    CTestWindow win(Dpy(), 80, 60, 0xFFFFFF);
    auto render = MakeRender(win.Id());
    FramePtr frame(MakeFlatFrame(64, 48, kBlue));
    ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    // A full round trip to the server comes before the check, so that an event caused by the
    // drawing itself has had its chance to show up.
    XSync(Dpy(), False);
    EXPECT_FALSE(render->NeedsRedraw()) << "nothing happened to the window";

    {
        // Covers the whole window and is destroyed at the end of the block, which exposes the
        // window below.
        CTestWindow cover(Dpy(), 80, 60, 0xFFFFFF);
    }
    // The event reaches the renderer at some later moment, so this polls for up to five seconds.
    // The answer true also uses the request up, as the next check shows.
    EXPECT_TRUE(WaitUntil([&] { return render->NeedsRedraw(); }, 5000)) << "exposed";
    XSync(Dpy(), False);
    EXPECT_FALSE(render->NeedsRedraw()) << "asked once";

    // A thread asleep on the held picture is woken by the resize.
    std::atomic<int> wakes{0};
    ASSERT_TRUE(render->WatchRedraw([&] { wakes.fetch_add(1); }));
    win.Resize(120, 60);
    XSync(Dpy(), False);
    EXPECT_TRUE(WaitUntil([&] { return wakes.load() > 0; }, 5000)) << "no wake for the resize";
    // The watch is ended before the exact count is checked: one resize has to give one wake, not a
    // series.
    render->StopWatching();
    EXPECT_EQ(wakes.load(), 1);
    // The wake does not use up the request, so NeedsRedraw still has to report the resize
    // afterwards.
    EXPECT_TRUE(WaitUntil([&] { return render->NeedsRedraw(); }, 5000)) << "resized";
    ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    XSync(Dpy(), False);
    EXPECT_FALSE(render->NeedsRedraw()) << "drawn again, nothing new";
    // The redraw fits the new size, though the resize was read before it:
    // pillar-boxed, picture 80 wide at x 20..100.
    EXPECT_TRUE(Near(win.Pixel(60, 30), Expected(Type(), kBlue))) << Show(win.Pixel(60, 30));
    EXPECT_TRUE(IsBlack(win.Pixel(5, 30))) << Show(win.Pixel(5, 30));
    EXPECT_TRUE(IsBlack(win.Pixel(115, 30))) << Show(win.Pixel(115, 30));
    render->Uninit();
}

TEST_P(RenderTest, FollowsAPictureSizeChange)
{
    CTestWindow win(Dpy(), 100, 100, 0xFFFFFF);
    auto render = MakeRender(win.Id());
    FramePtr wide(MakeFlatFrame(100, 50, kRed));
    FramePtr square(MakeFlatFrame(37, 37, kBlue));  // odd sizes too
    ASSERT_TRUE(RenderFrame(render.get(), wide.get()));
    // The 100x50 picture takes y 25 to 75 of the window, so y 10 lies in the bar. The square
    // picture fills the window and covers that point, and the wide one has to blacken it again.
    EXPECT_TRUE(IsBlack(win.Pixel(50, 10)));
    EXPECT_TRUE(Near(win.Pixel(50, 50), Expected(Type(), kRed)));
    ASSERT_TRUE(RenderFrame(render.get(), square.get()));
    EXPECT_TRUE(Near(win.Pixel(50, 10), Expected(Type(), kBlue))) << Show(win.Pixel(50, 10));
    EXPECT_TRUE(Near(win.Pixel(50, 90), Expected(Type(), kBlue)));
    ASSERT_TRUE(RenderFrame(render.get(), wide.get()));
    EXPECT_TRUE(IsBlack(win.Pixel(50, 10)));
    render->Uninit();
}

TEST_P(RenderTest, ColourValuesNeutralAndExtreme)
{
    CTestWindow win(Dpy(), 64, 48);
    auto render = MakeRender(win.Id());
    FramePtr red(MakeFlatFrame(64, 48, kRed));
    FramePtr grey(MakeFlatFrame(64, 48, kGrey));
    // Sets all four values, draws the frame once and reads the middle pixel. The same two frames
    // serve for the whole test, so an adjustment that piled up from draw to draw would show at the
    // end.
    auto draw = [&](const FramePtr& f, int b, int c, int s, int h) {
        render->SetColor(b, c, s, h);
        EXPECT_TRUE(RenderFrame(render.get(), f.get()));
        return win.Pixel(32, 24);
    };
    const Rgb neutral = draw(red, 50, 50, 50, 50);
    EXPECT_TRUE(Near(neutral, Expected(Type(), kRed))) << Show(neutral);
    // No brightness: black.
    EXPECT_TRUE(IsBlack(draw(grey, 0, 50, 50, 50)));
    // Full brightness: a mid grey turns white.
    const Rgb bright = draw(grey, 100, 50, 50, 50);
    EXPECT_GE(std::min({bright.r, bright.g, bright.b}), 250) << Show(bright);
    // No saturation: red loses most of its colour.
    const Rgb flat = draw(red, 50, 50, 0, 50);
    // For type 0 neutral red has 239 - 15 = 224 between red and green, so less than 74 may remain.
    EXPECT_LT(flat.r - flat.g, (neutral.r - neutral.g) / 3) << Show(flat);
    // Full saturation: more colour than neutral (or already at the limit).
    const Rgb vivid = draw(red, 50, 50, 100, 50);
    // A channel already at its limit cannot grow, so equal is enough, and 2 is left for rounding.
    EXPECT_GE(vivid.r - vivid.g, neutral.r - neutral.g - 2) << Show(vivid);
    // Low contrast pulls a bright grey away from white.
    const Rgb flatGrey = draw(grey, 50, 0, 50, 50);
    const Rgb normalGrey = draw(grey, 50, 50, 50, 50);
    EXPECT_NE(flatGrey.g, normalGrey.g);
    // Hue at an end turns red into another colour.
    for (int hue : {0, 100}) {
        const Rgb turned = draw(red, 50, 50, 50, hue);
        // Only says that red no longer leads clearly, since the exact colour after the turn
        // differs between the renderers.
        EXPECT_LT(turned.r, std::max(turned.g, turned.b) + 10) << "hue " << hue << Show(turned);
    }
    // Back to neutral: the picture is the original again.
    EXPECT_TRUE(Near(draw(red, 50, 50, 50, 50), neutral, 2));
    render->Uninit();
}

TEST_P(RenderTest, AColourShaderThatFailsLeavesInitSucceedingWithoutColourAdjustment)
{
    if (Type() != 1)
        GTEST_SKIP() << "only the EGL renderer has a colour shader";
    CTestWindow win(Dpy(), 64, 48);
    // The replacement applies to the whole process, and must be in place before MakeRender because
    // Init compiles the shader. The Restore object takes it back on whichever path the test ends,
    // so that later tests get the real shader.
    GlesReplaceColourShader("void main() { not a shader }");
    struct Restore {
        ~Restore() { GlesReplaceColourShader(nullptr); }
    } restore;
    // Started before Init so that the compile message is caught.
    LogCapture log;
    auto render = MakeRender(win.Id());  // Init succeeds
    FramePtr red(MakeFlatFrame(64, 48, kRed));
    EXPECT_TRUE(RenderFrame(render.get(), red.get()));
    const Rgb plain = win.Pixel(32, 24);
    EXPECT_TRUE(Near(plain, Expected(1, kRed))) << Show(plain);
    // No brightness would draw black: the colours stay as decoded.
    render->SetColor(0, 50, 50, 50);
    EXPECT_TRUE(RenderFrame(render.get(), red.get()));
    EXPECT_TRUE(Near(win.Pixel(32, 24), plain, 2)) << Show(win.Pixel(32, 24));
    render->Uninit();
    const std::string text = log.Text();
    // Counts how often the message occurs: once for the renderer, although two frames were drawn
    // and a colour was set.
    size_t lines = 0;
    for (size_t at = text.find("Failed to compile d3d9 shader"); at != std::string::npos;
         at = text.find("Failed to compile d3d9 shader", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
}

TEST_P(RenderTest, GetColorAnswersWhatSetColorSet)
{
    // No window and no Init: the colour values belong to the renderer object and work without a
    // device.
    std::unique_ptr<CVideoRender> render(CreateVideoRender(static_cast<uint32_t>(Type())));
    int b = -1, c = -1, s = -1, h = -1;
    render->GetColor(&b, &c, &s, &h);
    EXPECT_EQ(b, 50);
    EXPECT_EQ(h, 50);
    for (int v = 0; v <= 100; ++v) {
        // Contrast runs against the other values, so mixing it up with one of them fails at any
        // step but 50.
        render->SetColor(v, 100 - v, v, v);
        render->GetColor(&b, &c, &s, &h);
        ASSERT_EQ(b, v);
        ASSERT_EQ(c, 100 - v);
        ASSERT_EQ(s, v);
        ASSERT_EQ(h, v);
    }
    // Out of range values are held to 0..100 (and never index past a table).
    render->SetColor(-20, 500, 101, 1000);
    render->GetColor(&b, &c, &s, &h);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 100);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(h, 100);
}

TEST_P(RenderTest, SpeedTextAppearsThroughTheDrawCallback)
{
    CTestWindow win(Dpy(), 160, 120);
    DrawCall call;
    call.type = Type();
    RenderParams params;
    params.port = 7;
    params.drawCallback = &SpeedText;
    params.drawUser = &call;
    auto render = MakeRender(win.Id(), params);
    FramePtr frame(MakeFlatFrame(64, 48, kGrey));
    ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    // Drawing one frame calls back once. The picture size is the frame's 64x48, while the extents
    // are the window's 160x120, which a 4:3 picture fills without bars.
    EXPECT_EQ(call.calls, 1);
    EXPECT_TRUE(call.drew);
    EXPECT_EQ(call.targetWidth, 160);
    EXPECT_EQ(call.targetHeight, 120);
    EXPECT_EQ(call.picWidth, 64);
    EXPECT_EQ(call.picHeight, 48);
    EXPECT_EQ(call.hExtent, 160);
    EXPECT_EQ(call.vExtent, 120);
    // Type 0 passes port 0 whatever params.port says, and type 1 passes the 7 it was given.
    EXPECT_EQ(call.port, Type() == 0 ? 0u : 7u);
    // The grey background, about 128 in each channel, fails the first condition, so only the text
    // can count.
    auto isRed = [](Rgb c) { return c.r > 150 && c.g < 90 && c.b < 90; };
    const int textX = Type() == 0 ? 125 : 115, textY = Type() == 0 ? 100 : 20;
    // A few pixels are enough, because the shape and weight of the glyphs depend on the font
    // installed.
    EXPECT_GT(win.Count(textX, textY, 35, 20, isRed), 5);
    // Nowhere else.
    EXPECT_EQ(win.Count(0, 0, 100, 20, isRed) + win.Count(0, 60, 100, 60, isRed), 0);
    render->Uninit();
}

TEST_P(RenderTest, ColourAndFontChangeWhileDrawing)
{
    CTestWindow win(Dpy(), 64, 48);
    DrawCall call;
    call.type = Type();
    RenderParams params;
    params.drawCallback = &SpeedText;
    params.drawUser = &call;
    auto render = MakeRender(win.Id(), params);
    FramePtr frame(MakeFlatFrame(64, 48, kRed));
    std::atomic<bool> stop{false};
    std::thread control([&] {
        // Steps of 7 modulo 101 reach each value from 0 to 100 in turn, and the font height moves
        // between 12 and 21. The drawing thread meets new settings between and during frames.
        for (int v = 0; !stop; v = (v + 7) % 101) {
            render->SetColor(v, 100 - v, v, v);
            int b, c, s, h;
            render->GetColor(&b, &c, &s, &h);
            render->SetOsdFont(static_cast<uint32_t>(12 + v % 10), 400);
        }
    });
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(RenderFrame(render.get(), frame.get()));
    stop = true;
    // The control thread uses the renderer, so it must have ended before Uninit.
    control.join();
    render->Uninit();
}

// One renderer per channel, each on its own video thread.
// A grid's renderers start together, each opening its own connection at
// the same time as the others.
TEST_P(RenderTest, SixteenRenderersStartedTogetherDrawTheirOwnWindows)
{
    constexpr int kWindows = 16;
    const Yuv colours[3] = {kRed, kGreen, kBlue};
    // Two rows of eight windows, 80 apart across and 60 down, fit the 640x480 screen without
    // overlapping. A covered window could not be read back reliably.
    std::vector<std::unique_ptr<CTestWindow>> wins;
    for (int i = 0; i < kWindows; ++i)
        wins.push_back(std::make_unique<CTestWindow>(Dpy(), 64, 48, 0x808080, 80 * (i % 8), 60 * (i / 8)));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // The first latch releases the threads into Init together, the second tells the main thread
    // that they have all finished drawing, and the third holds their pictures until the pixels
    // have been read.
    std::latch go(kWindows), drawn(kWindows), checked(1);
    for (int i = 0; i < kWindows; ++i) {
        threads.emplace_back([&, i] {
            std::unique_ptr<CVideoRender> render(CreateVideoRender(static_cast<uint32_t>(Type())));
            render->SetWindow(wins[i]->Id());
            go.arrive_and_wait();
            if (render->Init(RenderParams{})) {
                FramePtr frame(MakeFlatFrame(64, 48, colours[i % 3]));
                for (int n = 0; n < 5; ++n)
                    if (!RenderFrame(render.get(), frame.get()))
                        ++failures;
            } else {
                ++failures;
            }
            // Counted down after a failed Init too, or the main thread would wait for ever.
            drawn.count_down();
            checked.wait();  // the picture stays until it has been read back
            render->Uninit();
        });
    }
    drawn.wait();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kWindows; ++i)
        EXPECT_TRUE(Near(wins[i]->Pixel(32, 24), Expected(Type(), colours[i % 3])))
            << i << Show(wins[i]->Pixel(32, 24));
    // Has to come before the joins, because the threads are still waiting on this latch.
    checked.count_down();
    for (auto& t : threads)
        t.join();
}

TEST_P(RenderTest, RefusesFramesItCannotDraw)
{
    CTestWindow win(Dpy(), 64, 48);
    auto render = MakeRender(win.Id());
    EXPECT_FALSE(RenderFrame(render.get(), nullptr));
    EXPECT_FALSE(RenderFrame(nullptr, nullptr));
    FramePtr frame(MakeFlatFrame(64, 48, kGrey));
    // Only the label changes and the planes stay valid, so the refusal has to come from the
    // format. Each fault is undone before the next, so that one check cannot pass because of an
    // earlier one.
    frame->format = AV_PIX_FMT_RGB24;
    EXPECT_FALSE(RenderFrame(render.get(), frame.get()));
    frame->format = AV_PIX_FMT_YUV420P;
    uint8_t* saved = frame->data[1];
    frame->data[1] = nullptr;
    EXPECT_FALSE(RenderFrame(render.get(), frame.get()));
    frame->data[1] = saved;
    // The frame needs 64 bytes a row. The value is not put back, because FFmpeg frees a frame
    // through its buffer references and not through its line sizes.
    frame->linesize[0] = 10;  // shorter than a row
    EXPECT_FALSE(RenderFrame(render.get(), frame.get()));
    // A frame with a format it could draw, but with no size and no planes.
    AVFrame* empty = av_frame_alloc();
    empty->format = AV_PIX_FMT_YUV420P;
    EXPECT_FALSE(RenderFrame(render.get(), empty));
    av_frame_free(&empty);
    render->Uninit();
}

INSTANTIATE_TEST_SUITE_P(Types, RenderTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "XImage" : "Egl"; });

// The overlay's texts change with the speed and the font with SetOsdFont:
// a bitmap kept for a repeated text is never handed out for another text
// or another font.
TEST(OsdFont, RepeatedTextsGiveTheirOwnBitmaps)
{
    COsdFont font;
    if (!font.Load("sans-serif", 13, 700))
        GTEST_SKIP() << "no font installed";
    // x2 is kept as the reference. again is drawn after another text has come between, so it shows
    // whether a remembered bitmap still belongs to its text.
    OsdBitmap x2, x16, again;
    ASSERT_TRUE(font.Rasterise("x2", &x2));
    ASSERT_TRUE(font.Rasterise("x16", &x16));
    ASSERT_TRUE(font.Rasterise("x2", &again));
    EXPECT_GT(x16.width, x2.width);
    EXPECT_EQ(again.width, x2.width);
    EXPECT_EQ(again.height, x2.height);
    EXPECT_EQ(again.coverage, x2.coverage);
    EXPECT_FALSE(font.Rasterise("", &again));

    // Loading over a loaded font replaces it, and "x2" must now be drawn anew at twice the height
    // and not come from the earlier size.
    ASSERT_TRUE(font.Load("sans-serif", 26, 700));
    OsdBitmap larger;
    ASSERT_TRUE(font.Rasterise("x2", &larger));
    EXPECT_GT(larger.height, x2.height);
    EXPECT_GT(larger.width, x2.width);
    font.Release();
    // After Release the font gives nothing until it is loaded again.
    EXPECT_FALSE(font.Rasterise("x2", &larger));
}

TEST(RenderFactory, MakesOneRendererPerType)
{
    std::unique_ptr<CVideoRender> gdi(CreateVideoRender(0));
    std::unique_ptr<CVideoRender> egl(CreateVideoRender(1));
    // The casts check the class behind each number: type 1 makes a d3d9Render, which draws through
    // EGL. Other numbers give null, so callers have to check the result.
    EXPECT_NE(dynamic_cast<CGDIRender*>(gdi.get()), nullptr);
    EXPECT_NE(dynamic_cast<d3d9Render*>(egl.get()), nullptr);
    EXPECT_EQ(CreateVideoRender(2), nullptr);
    EXPECT_EQ(CreateVideoRender(0xFFFFFFFFu), nullptr);
}

// A fixture of its own lets these tests be instantiated for type 0 only. The tests of RenderTest
// are not repeated for it.
class XImageRenderTest : public RenderTest {};

TEST_P(XImageRenderTest, LeavesTheDecodersFrameUntouched)
{
    CTestWindow win(Dpy(), 64, 48);
    auto render = MakeRender(win.Id());
    FramePtr frame(MakeFlatFrame(64, 48, kRed));
    // Copies whole rows with their padding, 48 of luma and 24 of chroma, so that a write beyond
    // the visible width shows as well.
    std::vector<uint8_t> before(frame->data[0], frame->data[0] + frame->linesize[0] * 48);
    std::vector<uint8_t> chroma(frame->data[1], frame->data[1] + frame->linesize[1] * 24);
    // Values away from 50 force a real adjustment. Done in the decoder's frame itself, it would be
    // applied again with each redraw and the picture would drift.
    render->SetColor(80, 70, 90, 60);
    ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    const Rgb first = win.Pixel(32, 24);
    // A paused redraw of the same frame gives the same picture.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    EXPECT_TRUE(Near(win.Pixel(32, 24), first, 0)) << Show(first) << Show(win.Pixel(32, 24));
    EXPECT_EQ(0, std::memcmp(before.data(), frame->data[0], before.size()));
    EXPECT_EQ(0, std::memcmp(chroma.data(), frame->data[1], chroma.size()));
    render->Uninit();
}

TEST_P(XImageRenderTest, DrawsNothingIntoAWindowOnePixelWide)
{
    CTestWindow win(Dpy(), 1, 40, 0xFFFFFF);
    auto render = MakeRender(win.Id());
    FramePtr frame(MakeFlatFrame(64, 48, kBlue));
    // Drawing nothing still counts as success. The white background proves it: 3 * 255 = 765 is
    // the sum of an untouched pixel.
    EXPECT_TRUE(RenderFrame(render.get(), frame.get()));
    const Rgb c = win.Pixel(0, 20);
    EXPECT_EQ(c.r + c.g + c.b, 3 * 255) << Show(c);
    render->Uninit();
}

TEST_P(XImageRenderTest, PlainPutImageDrawsTheSameAsSharedMemory)
{
    CTestWindow win(Dpy(), 64, 48);
    FramePtr frame(MakeFlatFrame(64, 48, kGreen));
    Rgb colours[2];
    for (int i = 0; i < 2; ++i) {
        // The switch is static, so it is set before the renderer is made and turned on again after
        // the loop for the tests that follow.
        CXImageBuffer::AllowShm(i == 0);
        auto render = MakeRender(win.Id());
        ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
        colours[i] = win.Pixel(32, 24);
        render->Uninit();
    }
    CXImageBuffer::AllowShm(true);
    EXPECT_TRUE(Near(colours[0], colours[1], 0));
    EXPECT_TRUE(Near(colours[1], Expected(0, kGreen)));
}

// The scaler writes whole blocks: at the picture's own size the last line
// of the image runs past the picture. Guard bytes after every image stay
// unchanged, in shared memory and in the plain image, with and without
// the colour copy.
TEST_P(XImageRenderTest, DrawsPicturesOfEverySizeAtTheirOwnSizeWithinTheImage)
{
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes;
    // Widths from 2 to 34 meet the scaler's blocks at many different remainders, combined with the
    // odd heights 3 to 11: width 2 gives 7 and width 5 gives 3.
    for (int w = 2; w <= 34; ++w)
        sizes.push_back({w, 2 * (w % 5) + 3});
    sizes.push_back({352, 288});
    sizes.push_back({704, 576});
    // The counter is shared by all images of the process, so only a change from this value counts.
    const uint64_t faults = CXImageBuffer::GuardFaults();
    for (bool shm : {true, false}) {
        CXImageBuffer::AllowShm(shm);
        for (const Size& s : sizes) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + (shm ? " shm" : " plain"));
            CTestWindow win(Dpy(), s.w, s.h, 0xFFFFFF);
            FramePtr frame(MakeFlatFrame(s.w, s.h, kGreen));
            auto render = MakeRender(win.Id());
            ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
            EXPECT_TRUE(Near(win.Pixel(s.w / 2, s.h / 2), Expected(0, kGreen)));
            // The first frame was drawn with neutral colours, and this one goes through the colour
            // copy.
            render->SetColor(80, 70, 90, 60);
            ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
            render->Uninit();
            // The renderer is destroyed before the counter is read, so that a fault found while it
            // shuts down is included.
            render.reset();
            EXPECT_EQ(CXImageBuffer::GuardFaults(), faults);
        }
    }
    CXImageBuffer::AllowShm(true);
}

TEST_P(XImageRenderTest, ReportsAWindowThatIsGone)
{
    CTestWindow win(Dpy(), 64, 48);
    auto render = MakeRender(win.Id());
    FramePtr frame(MakeFlatFrame(64, 48, kGreen));
    ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    // Destroy waits for the server, so the window is certainly gone when the next frame is drawn.
    // Xlib's default handler would end the process on the resulting error, so the renderer has to
    // turn it into a false return.
    win.Destroy();
    EXPECT_FALSE(RenderFrame(render.get(), frame.get()));
    render->Uninit();
}

// Type 0 only, because the tests of this fixture use CXImageBuffer directly or expect the colours
// of type 0.
INSTANTIATE_TEST_SUITE_P(Types, XImageRenderTest, ::testing::Values(0),
                         [](const auto&) { return std::string("XImage"); });

class EglRenderTest : public RenderTest {};

TEST_P(EglRenderTest, WindowDestroyedWhileDrawingReportsLost)
{
    auto win = std::make_unique<CTestWindow>(Dpy(), 64, 48);
    StatusLog log;
    RenderParams params;
    // The renderer reports through a plain function and hands it the target pointer, so log has to
    // outlive the renderer's use.
    params.deviceStatus = &OnStatus;
    params.deviceStatusTarget = &log;
    auto render = MakeRender(win->Id(), params);
    FramePtr frame(MakeFlatFrame(64, 48, kGreen));
    ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    win->Destroy();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(RenderFrame(render.get(), frame.get()));
    EXPECT_EQ(render->CheckDeviceStatus(), kDeviceLost);
    ASSERT_FALSE(log.statuses.empty());
    // The loss has to be the first status reported, not just one among others.
    EXPECT_EQ(log.statuses.front(), kDeviceLost);
    // The reset path cannot bring back a window that is gone, and says so.
    render->ReleaseResources();
    // The result is not checked here, because it is CreateResources that must fail without a
    // window.
    render->ResetDevice();
    EXPECT_FALSE(render->CreateResources());
    EXPECT_FALSE(RenderFrame(render.get(), frame.get()));
    render->Uninit();
}

TEST_P(EglRenderTest, ResetPathBringsTheDeviceBack)
{
    CTestWindow win(Dpy(), 64, 48);
    auto render = MakeRender(win.Id());
    FramePtr red(MakeFlatFrame(64, 48, kRed));
    FramePtr blue(MakeFlatFrame(64, 48, kBlue));
    ASSERT_TRUE(RenderFrame(render.get(), red.get()));
    // After the release the device counts as not reset and frames are refused. ResetDevice and
    // then CreateResources, in this order, bring it back.
    render->ReleaseResources();
    EXPECT_EQ(render->CheckDeviceStatus(), kDeviceNotReset);
    EXPECT_FALSE(RenderFrame(render.get(), blue.get()));
    ASSERT_TRUE(render->ResetDevice());
    ASSERT_TRUE(render->CreateResources());
    EXPECT_EQ(render->CheckDeviceStatus(), kDeviceOk);
    ASSERT_TRUE(RenderFrame(render.get(), blue.get()));
    // Blue and not red shows that a new frame was drawn and not the old picture left standing.
    EXPECT_TRUE(Near(win.Pixel(32, 24), Expected(1, kBlue)));
    render->Uninit();
}

TEST_P(EglRenderTest, WindowTurnsBlackAfterUninit)
{
    CTestWindow win(Dpy(), 64, 48, 0xFFFFFF);
    auto render = MakeRender(win.Id());
    FramePtr frame(MakeFlatFrame(64, 48, kGreen));
    ASSERT_TRUE(RenderFrame(render.get(), frame.get()));
    // The picture is green and the window's background is white, so black afterwards can only come
    // from Uninit.
    ASSERT_FALSE(IsBlack(win.Pixel(32, 24)));
    render->Uninit();
    EXPECT_TRUE(IsBlack(win.Pixel(32, 24))) << Show(win.Pixel(32, 24));
    EXPECT_TRUE(IsBlack(win.Pixel(2, 2)));
    EXPECT_FALSE(RenderFrame(render.get(), frame.get()));
}

TEST_P(EglRenderTest, ColourFactorsFollowTheValues)
{
    // Works without Init, because the factors are computed from the colour values alone.
    // Brightness, contrast and saturation are the value divided by 50, so 25 gives 0.5 and 100
    // gives 2. Hue is (value - 50) / 100, from -0.5 to 0.5.
    d3d9Render render;
    float f[4];
    render.GetColorFactors(f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[3], 0.0f);
    render.SetColor(0, 100, 25, 100);
    render.GetColorFactors(f);
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[1], 2.0f);
    EXPECT_FLOAT_EQ(f[2], 0.5f);
    EXPECT_FLOAT_EQ(f[3], 0.5f);
    render.SetColor(50, 50, 50, 0);
    render.GetColorFactors(f);
    EXPECT_FLOAT_EQ(f[3], -0.5f);
}

TEST_P(EglRenderTest, OsdFontNeedsADevice)
{
    // Without Init there is no device, and the font is refused. With one, a height of 0 is still
    // refused.
    d3d9Render idle;
    EXPECT_FALSE(idle.SetOsdFont(30, 400));
    CTestWindow win(Dpy(), 64, 48);
    auto render = MakeRender(win.Id());
    EXPECT_TRUE(render->SetOsdFont(30, 400));
    EXPECT_FALSE(render->SetOsdFont(0, 400));
    render->Uninit();
}

INSTANTIATE_TEST_SUITE_P(Types, EglRenderTest, ::testing::Values(1),
                         [](const auto&) { return std::string("Egl"); });
}  // namespace
