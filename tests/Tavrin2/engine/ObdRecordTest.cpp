/*
 * Feeds one sample record of hexadecimal text to ParseObdRecord and checks the decoded numbers,
 * then checks the speed and temperature unit helpers on their own. The sample goes through Parse
 * whole, cut to several lengths, and with single characters replaced, so a failure points to one
 * change in the input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ObdRecord.h"

namespace {

// Splits as 3C 0BB8 32 1E 5A 10 81, which is 16 characters, then 223344 0102 C8, the 12 that only
// a full record has.
const char* const kFull = "3C0BB8321E5A10812233440102C8";  // 28 characters

bool Parse(const std::string& s, ObdRecord* r)
{
    return ParseObdRecord(reinterpret_cast<const uint8_t*>(s.data()), s.size(), r);
}

TEST(ObdRecord, FieldsOfAFullRecord)
{
    ObdRecord r;
    ASSERT_TRUE(Parse(kFull, &r));
    EXPECT_EQ(r.speed, 0x3C);
    EXPECT_EQ(r.rpm, 0x0BB8);
    EXPECT_EQ(r.load, 0x32);
    EXPECT_DOUBLE_EQ(r.voltage, (0x1E + 100) / 10.0);
    EXPECT_EQ(r.temperature, 0x5A - 40);
    EXPECT_EQ(r.throttle, 0x10);
    EXPECT_EQ(r.flags, 0x81);
    EXPECT_TRUE(r.hasExtra);
    EXPECT_EQ(r.airFlow, 0x223344);
    EXPECT_EQ(r.distance, 0x0102);
    EXPECT_DOUBLE_EQ(r.economy, 0xC8 / 10.0);
}

// The fields behind the first 16 characters need all 28: shorter records
// keep only the engine values, records under 16 characters are refused.
TEST(ObdRecord, LengthDecidesWhatIsRead)
{
    struct Row
    {
        size_t len;
        bool ok;
        bool extra;
    } rows[] = {{0, false, false},  {15, false, false}, {16, true, false}, {21, true, false},
                {27, true, false},  {28, true, true}};
    for (const Row& row : rows) {
        ObdRecord r;
        // A leftover -1 would show that the parser had not reset the field on a short record.
        r.distance = -1;
        const std::string s = std::string(kFull).substr(0, row.len);
        EXPECT_EQ(Parse(s, &r), row.ok) << row.len;
        if (!row.ok)
            continue;
        EXPECT_EQ(r.speed, 0x3C) << row.len;
        EXPECT_EQ(r.hasExtra, row.extra) << row.len;
        EXPECT_EQ(r.distance, row.extra ? 0x0102 : 0) << row.len;
    }
}

TEST(ObdRecord, RefusesNonHexAndStopsAtNul)
{
    ObdRecord r;
    std::string bad = kFull;
    // Index 3 lies inside the four rpm characters, 2 to 5.
    bad[3] = 'G';
    EXPECT_FALSE(Parse(bad, &r));
    bad = kFull;
    bad[20] = ' ';  // inside the air flow
    EXPECT_FALSE(Parse(bad, &r));
    std::string nul = kFull;
    // The 20 characters before the NUL are enough for the engine values but not for the rest,
    // whatever size is passed.
    nul[20] = '\0';  // a 20-character record in a longer buffer
    ASSERT_TRUE(Parse(nul, &r));
    EXPECT_FALSE(r.hasExtra);
    EXPECT_FALSE(ParseObdRecord(nullptr, 28, &r));
}

TEST(ObdRecord, Units)
{
    EXPECT_STREQ(SpeedUnitText(0), "Km/h");
    EXPECT_STREQ(SpeedUnitText(1), "Mile/h");
    EXPECT_STREQ(SpeedUnitText(2), "Knot");
    // An unknown unit falls back to the text of unit 0.
    EXPECT_STREQ(SpeedUnitText(7), "Km/h");
    EXPECT_DOUBLE_EQ(SpeedUnitFactor(1), 0.6214);
    EXPECT_EQ(TemperatureInUnit(50, 0), 50);
    EXPECT_EQ(TemperatureInUnit(50, 1), 122);
    EXPECT_STREQ(TemperatureUnitText(0), "\u2103");
    EXPECT_STREQ(TemperatureUnitText(1), "\u2109");
}

} // namespace
