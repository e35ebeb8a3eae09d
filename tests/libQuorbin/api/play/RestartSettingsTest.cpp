// A channel whose play thread ended at the end of its day takes the render
// type and decoding choice made since when it starts again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "PlayFixture.h"
#include "XvfbWindows.h"
#include "api/CDisk.h"
#include "api/CDiskFileReader.h"
#include "hwPlay/CPlayPortTable.h"
#include "hwPlay/CPlayer.h"
#include "hwPlay/MediaParams.h"
#include "storage/CChannelDayFiles.h"

using namespace playtest;

namespace {

class RestartSettings : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpLibrary(); }
    static void TearDownTestSuite() { Quorbin_Unit(); }
};

// Hour, minute and second of a stamp (UTC).
struct tm TimeOf(int64_t stamp)
{
    const time_t t = static_cast<time_t>(stamp);
    struct tm out {};
    gmtime_r(&t, &out);
    return out;
}

TEST_F(RestartSettings, ANewRendererAndDecoderChoiceReachAPortReusedAfterTheDaysEnd)
{
    ASSERT_FALSE(Demo().manifest.is_null()) << "the demo image is missing";
    CXvfbWindows screen;
    std::string why;
    ASSERT_TRUE(screen.Start(1, 352, 288, &why)) << why;
    RecordingRenderers(false);
    struct Restore {
        ~Restore() { RecordingRenderers(true); }
    } restore;
    ASSERT_NO_FATAL_FAILURE(Attach(Demo()));
    ASSERT_TRUE(Quorbin_LoadDiskFileByDate(Demo().disk, DISK_FILE_DATE{2026, 3, 14}));
    CDisk* disk = CDiskFileReader::GetInstance()->FindDisk(Demo().disk);
    ASSERT_NE(disk, nullptr);
    CChannelDayFiles* files = disk->FindDayFiles(DayChannelKey(2026, 3, 14, 0));
    ASSERT_NE(files, nullptr);

    // The end of the day's last file of channel 0.
    int64_t end = 0;
    for (const json& f : Demo().manifest["files"])
        if (f["channel"].get<int>() == 0 && f["av"].get<int>() == 1 &&
            f["start"].get<std::string>().rfind("2026-03-14", 0) == 0)
            end = std::max(end, Stamp(At(f["end"].get<std::string>())));
    ASSERT_NE(end, 0);
    const struct tm near = TimeOf(end - 2);

    CPlayer player(false);
    struct StopFirst {
        CPlayer& p;
        ~StopFirst() { p.Stop(); }
    } stopFirst{player};
    const HWND window = reinterpret_cast<HWND>(screen.Id(0));
    MediaInfo info;

    // Render type 0 plays the day out; the thread ends by itself and leaves
    // its port open.
    player.SetRenderType(0);
    player.SetHwDecode(false);
    ASSERT_TRUE(player.SetSource(window, files));
    ASSERT_TRUE(player.PlayAtTime(uint16_t(near.tm_hour), uint16_t(near.tm_min),
                                  uint16_t(near.tm_sec), 0));
    EXPECT_TRUE(WaitFor([&] { return screen.Colours(0) >= 16; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return !player.IsRunning(); }, 30000));
    ASSERT_TRUE(PlayPortTable().PortInfo(0, &info));
    EXPECT_EQ(info.video.renderType, 0u);

    // The choice made between the two plays reaches the port.
    screen.Clear(0);
    ASSERT_LT(screen.Colours(0), 16);
    player.SetRenderType(1);
    player.SetHwDecode(true);
    ASSERT_TRUE(player.SetSource(window, files));
    ASSERT_TRUE(player.PlayAtTime(uint16_t(near.tm_hour), uint16_t(near.tm_min),
                                  uint16_t(near.tm_sec), 0));
    EXPECT_TRUE(WaitFor([&] {
        return PlayPortTable().PortInfo(0, &info) && info.video.renderType == 1 &&
               info.video.decode.hwDecode;
    }, 20000));
    EXPECT_TRUE(WaitFor([&] { return screen.Colours(0) >= 16; }, 20000))
        << "the renderer of type 1 draws into the window";
    if (const char* build = std::getenv("QUORBIN_BINARY_DIR"))
        screen.Screenshot(std::string(build) + "/play-restart-render-type-1.png");
}

}  // namespace
