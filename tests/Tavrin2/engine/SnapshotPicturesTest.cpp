// Snapshots read by their pictures: one taken while paused holds the
// picture on show (its frame code) without the speed label the screen
// shows; one taken while playing holds a picture the screen showed, pixel
// for pixel.
#include <gtest/gtest.h>

#ifdef QUORBIN_CARD_READBACK
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CDvxCtrl.h"
#include "DvxCtrl.h"
#include "Eventually.h"
#include "FrameCode.h"
#include "Tavrin2/DemoCard.h"
#include "Tavrin2/DrivesEnv.h"

namespace {

// A picture as 8-bit BGRA rows without padding.
struct Bgra {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::optional<framecode::FrameCode> Code() const
    {
        const std::vector<uint8_t> grey = framecode::LumaOfBgra(pixels.data(), width, height, width * 4);
        return framecode::ReadCode(framecode::GrayView{grey.data(), width, height, width});
    }
};

Bgra FromPicture(const VideoPicture& p)
{
    Bgra out;
    out.width = p.width;
    out.height = p.height;
    out.pixels.resize(size_t(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
        std::copy_n(p.data.data() + size_t(p.stride) * y, size_t(p.width) * 4,
                    out.pixels.begin() + std::ptrdiff_t(size_t(p.width) * 4 * y));
    return out;
}

// A 24-bit bottom-up BMP; empty when the file is none.
Bgra ReadBmp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | b[at + size_t(i)];
        return v;
    };
    Bgra out;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le(28, 2) != 24)
        return out;
    const int w = int(le(18, 4)), h = int(le(22, 4));
    const size_t row = (size_t(w) * 3 + 3) & ~size_t(3);
    const size_t at = le(10, 4);
    if (w <= 0 || h <= 0 || at + row * size_t(h) > b.size())
        return out;
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = b.data() + at + row * size_t(h - 1 - y) + size_t(x) * 3;
            uint8_t* d = out.pixels.data() + (size_t(y) * w + x) * 4;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    return out;
}

// Where two pictures differ in colour (alpha left out), as a box: x0, y0,
// x1, y1 (exclusive); all zero when they are the same.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 == 0; }
};
Box Differences(const Bgra& a, const Bgra& b)
{
    Box box{a.width, a.height, 0, 0};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const size_t i = (size_t(y) * a.width + x) * 4;
            if (a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] || a.pixels[i + 2] != b.pixels[i + 2]) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
        }
    return box.x1 == 0 ? Box{} : box;
}

// The pictures a channel's window was handed, kept as they were drawn.
class Window : public IDvxVideoOut
{
public:
    void Picture(VideoPicture&& p) override
    {
        Bgra b = FromPicture(p);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shown.push_back(std::move(b));
        if (m_shown.size() > 64)
            m_shown.erase(m_shown.begin());
        ++m_count;
        m_cv.notify_all();
    }
    // Waits until n more pictures than now were handed (two minutes at most).
    bool WaitMore(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int want = m_count + n;
        return m_cv.wait_for(lock, std::chrono::seconds(120), [&] { return m_count >= want; });
    }
    std::vector<Bgra> Shown()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shown;
    }
    int Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Bgra> m_shown;
    int m_count = 0;
};

class Silent : public IDvxNotify
{
public:
    void Post(const DvxMessage&) override {}
};

}  // namespace

TEST(SnapshotPictures, PausedHoldsThePictureOnShowWithoutTheSpeedLabelPlayingOneShown)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("snapshot-pictures-" + std::to_string(::getpid()));
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    DrivesEnv drives(card);
    Silent silent;
    Window window;
    CDvxCtrl* ctrl = DvxCtrl_Create();
    ASSERT_NE(ctrl, nullptr);
    ctrl->SetAudioDevice("null");
    DvxCtrl_SetNotifyWindow(ctrl, &silent, 0);
    DvxCtrl_SetVideoWindow(ctrl, &window, 0);
    ASSERT_EQ(DvxCtrl_Open(ctrl, "tvn2://0"), kSourceCard);
    const CardBlock* record = DvxCtrl_LoadRecordList(ctrl);
    ASSERT_NE(record, nullptr);
    const auto snapshot = [&](const std::string& name) {
        const std::string base = (out / name).string();
        EXPECT_EQ(DvxCtrl_Snapshot(ctrl, 0, 0, 255, base.c_str()), 1);
        const std::string file = base + "_ch0.bmp";
        EXPECT_TRUE(Eventually([&] { return ctrl->m_decoder[0]->LastSnapshot() == file; }));
        return ReadBmp(file);
    };

    // fast play shows the speed label; paused, the snapshot is the picture
    // on show without it
    ASSERT_TRUE(DvxCtrl_Play(ctrl, record, 0));
    DvxCtrl_SetSpeed(ctrl, 2);
    ASSERT_TRUE(window.WaitMore(3));
    DvxCtrl_SetPause(ctrl, 1);
    ASSERT_TRUE(Eventually([&] {
        for (auto& s : ctrl->m_sound)
            if (!s->Held())
                return false;
        return true;
    }));
    const int before = window.Count();
    const Bgra paused = snapshot("paused");
    EXPECT_EQ(window.Count(), before);
    const Bgra onShow = window.Shown().back();
    ASSERT_EQ(paused.width, onShow.width);
    ASSERT_EQ(paused.height, onShow.height);
    const auto shownCode = onShow.Code();
    ASSERT_TRUE(shownCode.has_value());
    const auto pausedCode = paused.Code();
    ASSERT_TRUE(pausedCode.has_value());
    EXPECT_EQ(*pausedCode, *shownCode) << framecode::Describe(*pausedCode) << " on show "
                                       << framecode::Describe(*shownCode);
    // the label is the only difference, in the lower left corner
    const Box label = Differences(paused, onShow);
    ASSERT_FALSE(label.Empty()) << "the snapshot holds the speed label";
    EXPECT_LT(label.x1, onShow.width / 2);
    EXPECT_GE(label.y0, onShow.height / 2);

    // playing at normal speed: the snapshot is one of the pictures shown
    DvxCtrl_SetSpeed(ctrl, 1);
    DvxCtrl_SetPause(ctrl, 0);
    ASSERT_TRUE(window.WaitMore(2));
    const Bgra playing = snapshot("playing");
    ASSERT_TRUE(window.WaitMore(1));
    DvxCtrl_Stop(ctrl);
    const auto playingCode = playing.Code();
    ASSERT_TRUE(playingCode.has_value());
    bool found = false;
    for (const Bgra& shown : window.Shown())
        if (shown.Code() == playingCode) {
            found = true;
            EXPECT_TRUE(Differences(playing, shown).Empty()) << framecode::Describe(*playingCode);
        }
    EXPECT_TRUE(found) << framecode::Describe(*playingCode) << " was not shown";
    EXPECT_NE(*playingCode, *pausedCode);
    DvxCtrl_Destroy(ctrl);
    std::filesystem::remove_all(out);
}
#endif
