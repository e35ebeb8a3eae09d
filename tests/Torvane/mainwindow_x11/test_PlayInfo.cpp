// The play information the window sends on, and the pane split of a day.
#include "PlayInfo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Value-initialises the block, so every field not set here is zero. The defaults set below stay
// the same for all callers; only the speeds and the position vary.
DISK_PLAY_INFO record(float speed, float gpsSpeed, double latitude, double longitude)
{
    DISK_PLAY_INFO info{};
    info.time = {2026, 3, 15, 8, 30, 15, 0};
    info.speed = speed;
    // The GPS part is raw bytes: latitude as a double at offset 0, longitude at 8, speed as a
    // float at 40. The finished bytes are then copied over info.gps.
    GpsBlock gps;
    gps.write<double>(0, latitude);
    gps.write<double>(8, longitude);
    gps.write<float>(40, gpsSpeed);
    std::memcpy(&info.gps, gps.bytes.data(), GpsBlock::kSize);
    info.gsensor[0] = 0.25f;
    info.gsensor[1] = -0.5f;
    info.gsensor[2] = 1.0f;
    std::strcpy(info.info, "BUS 42 \xC3\xA9t\xC3\xA9");
    info.status[11] = 0x25;
    return info;
}

// A position needs both coordinates: one zero is enough to drop it, and a longitude of 1e-9
// already counts as zero. Negative coordinates are kept.
TEST(PlayInfo, SpeedFallsBackToGpsAndOnlyAFixSendsAPosition)
{
    struct Case {
        const char* name;
        float speed, gpsSpeed;
        double latitude, longitude;
        double expectedSpeed;
        bool position;
    } cases[] = {
        {"fix and speed", 50.0f, 30.0f, 22.5, 113.9, 50.0, true},
        {"zero speed takes the GPS speed", 0.0f, 30.0f, 22.5, 113.9, 30.0, true},
        {"no fix", 40.0f, 0.0f, 0.0, 0.0, 40.0, false},
        {"zero latitude", 40.0f, 0.0f, 0.0, 113.9, 40.0, false},
        {"zero longitude", 40.0f, 0.0f, 22.5, 1e-9, 40.0, false},
        {"southern and western fix", 12.0f, 0.0f, -33.9, -70.6, 12.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayInfoValues values =
            decodePlayInfo(record(c.speed, c.gpsSpeed, c.latitude, c.longitude));
        EXPECT_NEAR(values.speed, c.expectedSpeed, 1e-4);
        // An ASSERT, because the optional is dereferenced below.
        ASSERT_EQ(values.gps.has_value(), c.position);
        if (c.position) {
            EXPECT_DOUBLE_EQ(values.gps->latitude(), c.latitude);
            EXPECT_DOUBLE_EQ(values.gps->longitude(), c.longitude);
        }
        EXPECT_EQ(values.text, QString::fromUtf8("BUS 42 \xC3\xA9t\xC3\xA9"));
        EXPECT_EQ(values.status, 0x25);
        EXPECT_EQ(values.date, QDate(2026, 3, 15));
        // The second of the day: 8:30:15 gives 30615.
        EXPECT_EQ(values.second, 8 * 3600 + 30 * 60 + 15);
        EXPECT_FLOAT_EQ(values.x, 0.25f);
        EXPECT_FLOAT_EQ(values.y, -0.5f);
        EXPECT_FLOAT_EQ(values.z, 1.0f);
    }
}

TEST(PlayInfo, TextWithoutEndStopsAtTheField)
{
    DISK_PLAY_INFO info = record(1.0f, 0.0f, 0.0, 0.0);
    // Leaves no terminating zero in the field, so the decoder has to stop at the field's size.
    std::memset(info.info, 'A', sizeof info.info);
    EXPECT_EQ(decodePlayInfo(info).text, QString(sizeof info.info, 'A'));
}

// The split is the smallest of 1, 4, 6, 9 and 16 that holds the count, so 7 channels give 9 panes.
// Zero and counts above 16 give 4.
TEST(PlayInfo, PaneSplitFollowsTheHighestChannel)
{
    // Channel count is the highest channel + 1 (channels 0 and 5: 6).
    const int cases[][2] = {{0, 4},  {1, 1},  {2, 4},  {4, 4},   {5, 6},  {6, 6},
                            {7, 9},  {9, 9},  {10, 16}, {16, 16}, {17, 4}, {40, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(paneSplitFor(c[0]), c[1]) << c[0] << " channels";
}

} // namespace
