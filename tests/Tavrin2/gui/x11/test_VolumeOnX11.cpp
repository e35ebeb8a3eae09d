// The volume slider clicked through the X server sets the level of the
// sound the player writes: the demo card's sound goes to ALSA's "null"
// device behind a "tee" into a raw file, whose samples are read back.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "CAudioCtx.h"
#include "CDvxCtrl.h"
#include "CChannelPanel.h"
#include "CMainDlg.h"
#include "CVxSkinSldButton.h"
#include "DvxCtrl.h"
#include "Tavrin2/OpenCard.h"
#include "Tavrin2/DemoCard.h"
#include "Tavrin2/DrivesEnv.h"
#include "Tavrin2/TeeToFile.h"
#include "support/QtWait.h"
#include "support/XInput.h"

namespace {

// Root mean square of the 16-bit samples of blocks [first, last).
double Rms(const std::vector<uint8_t>& bytes, uint64_t first, uint64_t last)
{
    const size_t from = size_t(first) * CAudioCtx::kBlockBytes;
    const size_t to = std::min(bytes.size(), size_t(last) * CAudioCtx::kBlockBytes);
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i + 1 < to; i += 2, ++n) {
        int16_t s;
        std::memcpy(&s, &bytes[i], 2);
        sum += double(s) * s;
    }
    return n ? std::sqrt(sum / double(n)) : -1;
}

// True once Qt places the window where the X server has it (a window
// manager places it after it is mapped).
bool PlacedAsOnTheServer(const QWidget& w)
{
    int x = 0, y = 0, width = 0, height = 0;
    return xinput::RootGeometry(w.winId(), &x, &y, &width, &height) && w.mapToGlobal(QPoint(0, 0)) == QPoint(x, y) &&
           QSize(width, height) == w.size();
}

// The point on the screen where a click puts the slider at pos: the middle
// of the pixels that select it.
QPoint PointFor(const CVxSkinSldButton& slider, int pos)
{
    std::vector<int> xs;
    for (int x = 0; x < slider.width(); ++x)
        if (CVxSkinSldButton::PositionFor(slider.GetRangeMin(), slider.GetRangeMax(),
                                          double(x) / slider.width()) == pos)
            xs.push_back(x);
    return xs.empty() ? QPoint(-1, -1) : slider.mapToGlobal(QPoint(xs[xs.size() / 2], slider.height() / 2));
}

TEST(VolumeOnX11, TheRightEndPlaysLoudestAndTheLeftEndIsSilent)
{
    const std::string card = DemoCard();
    ASSERT_FALSE(card.empty()) << "no demo card";
    DrivesEnv drives(card);
    TeeToFile sink;
    CMainDlg dlg;
    dlg.Ctrl()->SetAudioDevice(sink.Device());
    // One channel's sound, so that one writer fills the file.
    for (int ch = 0; ch < 4; ++ch)
        DvxCtrl_EnableAudio(dlg.Ctrl(), ch == 0 ? 1 : 0, ch);
    dlg.openFolder = [](const QString&) {};
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    WAIT_VERIFY(PlacedAsOnTheServer(dlg), 10000);
    ASSERT_TRUE(OpenListedCard(dlg, 0));
    ASSERT_TRUE(dlg.StartPlay(0));
    CAudioCtx& sound = *dlg.Ctrl()->m_sound[0];
    ASSERT_TRUE(sound.HasDevice());
    WAIT_VERIFY(dlg.Panel(0)->Pictures() >= 2, 30000);

    // Each position: the block the slider's release reached, and a second
    // of sound played from two blocks after it (one may still be in the
    // device's write at the old level).
    constexpr uint64_t kBlocks = 16;
    CVxSkinSldButton& slider = *dlg.VolumeSlider();
    struct Level
    {
        int pos;
        uint64_t first = 0;
        double rms = 0;
    } levels[] = {{13}, {27}, {0}};
    for (Level& l : levels) {
        SCOPED_TRACE(l.pos);
        const QPoint at = PointFor(slider, l.pos);
        ASSERT_GE(at.x(), 0);
        xinput::Click(at.x(), at.y());
        WAIT_VERIFY(slider.GetPos() == l.pos && sound.Volume() == CMainDlg::VolumeFromPosition(l.pos), 10000);
        l.first = sound.BlocksPlayed() + 2;
        WAIT_VERIFY(sound.BlocksPlayed() >= l.first + kBlocks, 30000);
    }
    // The tee writes the file behind the device; wait until it holds all.
    const size_t end = size_t(levels[2].first + kBlocks) * CAudioCtx::kBlockBytes;
    WAIT_VERIFY(sink.Size() >= end, 30000);
    dlg.StopPlay();

    const std::vector<uint8_t> samples = sink.Bytes();
    for (Level& l : levels)
        l.rms = Rms(samples, l.first, l.first + kBlocks);
    const double at13 = levels[0].rms, at27 = levels[1].rms, at0 = levels[2].rms;
    std::cout << "RMS at 27: " << at27 << ", at 13: " << at13 << ", at 0: " << at0 << "\n";
    // 14 dB between 27 and 13 is a factor of five.
    EXPECT_GT(at27, 2 * at13);
    EXPECT_GT(at13, 0.0);
    EXPECT_LT(at0, at13);
    EXPECT_LT(at0, 1.0);  // silent: below one step of the samples
}

}  // namespace
