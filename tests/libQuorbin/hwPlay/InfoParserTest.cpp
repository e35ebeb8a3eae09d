/*
 * Feeds section texts such as "SPEED:12.5;" to CGPSRMCParse and checks what lands in a
 * DISK_PLAY_INFO. Tests build the record with FreshRecord, run Parse on it and compare single
 * fields, or the whole record byte for byte where the input has to be refused. Where a test parses
 * into the same record again, it checks that later sections replace values or that a bad one
 * leaves them standing. The G-sensor settings belong to the parser class and not to one parser, so
 * the tests that use them depend on when parsers are created.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hwPlay/GPSRMCParse.h"

namespace {

// A fresh record as the channel player keeps it: zero, course -1.
DISK_PLAY_INFO FreshRecord()
{
    DISK_PLAY_INFO rec;
    // Clearing with memset also zeroes the padding between fields, which the byte comparisons
    // below rely on.
    std::memset(&rec, 0, sizeof rec);
    rec.gps.course = -1.0f;
    return rec;
}

// Uses a new parser for each call, so only the record carries state from one call to the next.
// This is the overload that takes a zero-terminated text without a length.
void Parse(const std::string& text, DISK_PLAY_INFO* rec)
{
    CGPSRMCParse parser;
    parser.ParseInfo(text.c_str(), &rec->gps, rec->gsensor, rec->info, rec->status,
                     &rec->passenger, &rec->speed);
}

// Compares padding as well as fields, so it suits records that both began in FreshRecord. It would
// also tell 0.0f from -0.0f, which a float comparison would not.
bool SameBytes(const DISK_PLAY_INFO& a, const DISK_PLAY_INFO& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const char kRmcTail[] = ",123519,A,4807.5000,N,01115.0000,E,10.0,84.4,150326,003.1,W*6A";

TEST(InfoParserTest, RmcFromEveryTalkerFillsTheGpsBlock)
{
    for (const char* id : {"$GPRMC", "$BDRMC", "$GNRMC", "$GLRMC", "$GARMC", "$CCRMC"}) {
        SCOPED_TRACE(id);
        DISK_PLAY_INFO rec = FreshRecord();
        Parse(std::string("GPS:") + id + kRmcTail + ";", &rec);
        const DISK_PLAY_GPS& g = rec.gps;
        // 7.5 minutes are 7.5 / 60 = 0.125 degrees. The split fields hold the same position as
        // whole degrees, minutes times 10000 (75000) and the fraction of the minute in seconds
        // (0.5 * 60 = 30).
        EXPECT_DOUBLE_EQ(g.latitude, 48.125);
        EXPECT_DOUBLE_EQ(g.longitude, 11.25);
        EXPECT_EQ(g.latDegrees, 48);
        EXPECT_EQ(g.latMinutes10k, 75000);
        EXPECT_EQ(g.latSeconds, 30);
        EXPECT_EQ(g.lonDegrees, 11);
        EXPECT_EQ(g.lonMinutes10k, 150000);
        EXPECT_EQ(g.lonSeconds, 0);
        // 10 knots * 1.852 = 18.52 km/h.
        EXPECT_FLOAT_EQ(g.speed, 18.52f) << "knots to km/h";
        EXPECT_FLOAT_EQ(g.course, 84.4f);
        EXPECT_EQ(g.latHemisphere, 'N');
        EXPECT_EQ(g.lonHemisphere, 'E');
        EXPECT_EQ(g.year, 2026);
        EXPECT_EQ(g.month, 3);
        EXPECT_EQ(g.day, 15);
        EXPECT_EQ(g.hour, 12);
        EXPECT_EQ(g.minute, 35);
        EXPECT_EQ(g.second, 19);
    }
}

TEST(InfoParserTest, OtherSentencesAndStatusVLeaveTheBlock)
{
    // Each input ends in ";", so a refusal comes from the sentence itself and not from a missing
    // terminator. In the 39-digit speed, about 2.2e38 knots still fits a float, whose limit is
    // about 3.4e38, but times 1.852 it is about 4.1e38 and does not.
    const std::string cases[] = {
        std::string("GPS:$GPGGA") + kRmcTail + ";",
        std::string("GPS:$XXRMC") + kRmcTail + ";",
        "GPS:$GPRMC,123519,V,4807.5000,N,01115.0000,E,10.0,84.4,150326,,;",
        "GPS:$GPRMC,123519,A,4807.5000,N;",                               // too few fields
        "GPS:$GPRMC,123519,A,9130.0000,N,01115.0000,E,1,2,150326,,;",     // off the globe
        "GPS:$GPRMC,123519,A,4807.5000,N,18030.0000,E,1,2,150326,,;",
        "GPS:$GPRMC,123519,A,4875.0000,N,01115.0000,E,1,2,150326,,;",     // minutes above 59
        "GPS:$GPRMC,123519,A,99999999999999999999,N,01115.0000,E,1,2,150326,,;",
        "GPS:$GPRMC,123519,A,,N,01115.0000,E,1,2,150326,,;",              // no fix yet
        "GPS:$GPRMC,123519,A,4807.5000,X,01115.0000,E,1,2,150326,,;",     // bad hemisphere
        "GPS:$GPRMC,12a519,A,4807.5000,N,01115.0000,E,1,2,150326,,;",     // bad time
        "GPS:$GPRMC,123519,A,4807.5000,N,01115.0000,E,1,2,151326,,;",     // month 13
        "GPS:$GPRMC,123519,A,4807.5000,N,01115.0000,E,1,2,000326,,;",     // day 0
        "GPS:$GPRMC,243519,A,4807.5000,N,01115.0000,E,1,2,150326,,;",     // hour 24
        "GPS:$GPRMC,123519,A,4807.5000,N,01115.0000,E,1,2,15032,,;",      // short date
        "GPS:$GPRMC,123519,A,4807.5,N,01115.0,E," + std::string(60, '9') + ",84.4,150326,,;",
        // Knots a float holds, km/h it does not.
        "GPS:$GPRMC,123519,A,4807.5,N,01115.0,E,2" + std::string(38, '2') + ",84.4,150326,,;",
        "GPS:$GNGGA,123519,,,,,0,00,,,M,,M,,*47;",                        // GGA without fix
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        DISK_PLAY_INFO rec = FreshRecord();
        Parse(text, &rec);
        // Comparing the whole record also catches a partial write, such as a good position stored
        // before the bad date behind it was noticed.
        EXPECT_TRUE(SameBytes(rec, FreshRecord()));
        EXPECT_FLOAT_EQ(rec.gps.course, -1.0f);
    }
}

TEST(InfoParserTest, GgaFillsPositionOnlyWithSouthWestNegative)
{
    DISK_PLAY_INFO rec = FreshRecord();
    Parse("GPS:$GNGGA,123519,4807.5000,S,01115.0000,W,1,08,0.9,545.4,M,46.9,M,,*47;", &rec);
    const DISK_PLAY_GPS& g = rec.gps;
    EXPECT_DOUBLE_EQ(g.latitude, -48.125);
    EXPECT_DOUBLE_EQ(g.longitude, -11.25);
    // The sign goes on each part, not just on the degrees, so code that adds the parts up again
    // must not apply the hemisphere a second time.
    EXPECT_EQ(g.latDegrees, -48);
    EXPECT_EQ(g.latMinutes10k, -75000);
    EXPECT_EQ(g.latSeconds, -30);
    EXPECT_EQ(g.lonDegrees, -11);
    EXPECT_EQ(g.latHemisphere, 'S');
    EXPECT_EQ(g.lonHemisphere, 'W');
    EXPECT_FLOAT_EQ(g.course, -1.0f) << "GGA has no course";
    EXPECT_EQ(g.speed, 0.0f);
    // The sentence carries the time 123519, yet date and time stay zero: from GGA only the
    // position is taken.
    EXPECT_EQ(g.year, 0);
    EXPECT_EQ(g.hour, 0);
}

TEST(InfoParserTest, CourseZeroIsAHeadingAndEmptyFieldsReadZero)
{
    DISK_PLAY_INFO rec = FreshRecord();
    // Position 0,0 is accepted because its fields are present. An empty latitude is refused, while
    // an empty speed or course reads as 0.
    Parse("GPS:$GPRMC,000000,A,0000.0000,N,00000.0000,E,,,010100,,;", &rec);
    EXPECT_EQ(rec.gps.course, 0.0f);
    // -0.0f equals 0.0f in the check above, so the sign bit is tested separately.
    EXPECT_FALSE(std::signbit(rec.gps.course));
    EXPECT_EQ(rec.gps.speed, 0.0f);
    EXPECT_EQ(rec.gps.latHemisphere, 'N');
    EXPECT_EQ(rec.gps.year, 2000);
    EXPECT_EQ(rec.gps.month, 1);
}

TEST(InfoParserTest, TimeCarriesRollIntoNextDayMonthAndYear)
{
    struct Case {
        const char* time;
        const char* date;
        int year, month, day, hour, minute, second;
    };
    // Dates are ddmmyy. A second of 60 becomes 0 and adds a minute, which may carry on through
    // hour, day, month and year: 23:59:60 on 31 12 26 gives 2027-01-01 00:00:00. 28 February rolls
    // to the 29th in 2024 and to 1 March in 2025. The last row has nothing to carry and must come
    // out as it went in.
    const Case cases[] = {
        {"235960", "311226", 2027, 1, 1, 0, 0, 0},
        {"235960", "280225", 2025, 3, 1, 0, 0, 0},
        {"235960", "280224", 2024, 2, 29, 0, 0, 0},
        {"235960", "290224", 2024, 3, 1, 0, 0, 0},
        {"235960", "300426", 2026, 5, 1, 0, 0, 0},
        {"235960", "300126", 2026, 1, 31, 0, 0, 0},
        {"235960", "311126", 2026, 12, 1, 0, 0, 0},  // November has 30 days
        {"125960", "010126", 2026, 1, 1, 13, 0, 0},
        {"123460", "010126", 2026, 1, 1, 12, 35, 0},
        {"235959", "311299", 2099, 12, 31, 23, 59, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " " + c.date);
        DISK_PLAY_INFO rec = FreshRecord();
        Parse(std::string("GPS:$GNRMC,") + c.time + ",A,4807.5000,N,01115.0000,E,0,0," + c.date +
                  ",,;",
              &rec);
        EXPECT_EQ(rec.gps.year, c.year);
        EXPECT_EQ(rec.gps.month, c.month);
        EXPECT_EQ(rec.gps.day, c.day);
        EXPECT_EQ(rec.gps.hour, c.hour);
        EXPECT_EQ(rec.gps.minute, c.minute);
        EXPECT_EQ(rec.gps.second, c.second);
    }
}

TEST(InfoParserTest, GSensorSignsGravityAndFieldOrder)
{
    DISK_PLAY_INFO rec = FreshRecord();
    Parse("G-SENSOR:+0100,-0250,+0020;", &rec);
    // Raw values are thousandths. The third axis is taken from 1: +0020 gives 1 - 0.020 = 0.98,
    // and -0020 gives 1.02.
    EXPECT_FLOAT_EQ(rec.gsensor[0], 0.1f);
    EXPECT_FLOAT_EQ(rec.gsensor[1], -0.25f);
    EXPECT_FLOAT_EQ(rec.gsensor[2], 0.98f);
    Parse("G-SENSOR:-0100,+0250,-0020;", &rec);
    EXPECT_FLOAT_EQ(rec.gsensor[0], -0.1f);
    EXPECT_FLOAT_EQ(rec.gsensor[1], 0.25f);
    EXPECT_FLOAT_EQ(rec.gsensor[2], 1.02f);

    // Other field order without gravity; a new parser restores the defaults.
    CGPSRMCParse parser;
    // The settings are static, and creating a parser puts the defaults back, so this call has to
    // come after the parser above is constructed. With the order 2, 1, 0 the first output comes
    // from the third field, +0100. With the flag false, +0020 gives 1 + 0.020 = 1.02 instead of
    // 0.98.
    CGPSRMCParse::SetGSensorConfig(2, 1, 0, false);
    parser.ParseInfo("G-SENSOR:+0020,-0250,+0100;", &rec.gps, rec.gsensor, rec.info, rec.status,
                     &rec.passenger, &rec.speed);
    EXPECT_FLOAT_EQ(rec.gsensor[0], 0.1f);
    EXPECT_FLOAT_EQ(rec.gsensor[2], 1.02f);
    Parse("G-SENSOR:+0100,-0250,+0020;", &rec);
    EXPECT_FLOAT_EQ(rec.gsensor[2], 0.98f);

    // A missing field, a letter before the digits and a sign without digits each refuse the whole
    // section, so the good fields beside them are not stored either.
    for (const char* bad : {"G-SENSOR:+1,+2;", "G-SENSOR:x1,+2,+3;", "G-SENSOR:+,+2,+3;"}) {
        SCOPED_TRACE(bad);
        DISK_PLAY_INFO fresh = FreshRecord();
        Parse(bad, &fresh);
        EXPECT_TRUE(SameBytes(fresh, FreshRecord()));
    }
}

TEST(InfoParserTest, InfoKeepsFirst32Characters)
{
    DISK_PLAY_INFO rec = FreshRecord();
    // Filling the text with 'z' first shows that the parser clears the rest of the array and does
    // not merely copy 32 characters.
    std::memset(rec.info, 'z', sizeof rec.info);
    Parse("INFO:" + std::string(40, 'a') + "BBBB;", &rec);
    EXPECT_EQ(std::string(rec.info, 32), std::string(32, 'a'));
    for (size_t i = 32; i < sizeof rec.info; ++i)
        ASSERT_EQ(rec.info[i], 0) << i;
}

TEST(InfoParserTest, StatusDigitsAndMask)
{
    DISK_PLAY_INFO rec = FreshRecord();
    Parse("STATUS:10110001;", &rec);
    // The first eight entries are the digits, the next three stay 0 without further characters,
    // and the last one is a mask worked out from the digits.
    const int32_t want[12] = {1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 6};
    EXPECT_EQ(0, std::memcmp(rec.status, want, sizeof want));

    Parse("STATUS:01000011123;", &rec);  // 11 characters: three more entries
    // Digits above 1 are stored as they stand, here 2 and 3. The record was not reset, so this
    // also shows that each entry of the earlier result is replaced.
    const int32_t want11[12] = {0, 1, 0, 0, 0, 0, 1, 1, 1, 2, 3, 1 | 32};
    EXPECT_EQ(0, std::memcmp(rec.status, want11, sizeof want11));

    rec = FreshRecord();
    Parse("STATUS:101;", &rec);
    // Missing digits among the first eight are converted all the same: a zero byte minus '0' gives
    // -48. Code that reads the status must expect that value besides the digits.
    const int32_t wantShort[12] = {1, 0, 1, -48, -48, -48, -48, -48, 0, 0, 0, 2};
    EXPECT_EQ(0, std::memcmp(rec.status, wantShort, sizeof wantShort));

    rec = FreshRecord();
    Parse("X STATUS:111;", &rec);  // must begin with the keyword
    EXPECT_TRUE(SameBytes(rec, FreshRecord()));
}

TEST(InfoParserTest, SpeedLaterWinsAndMalformedKeepsValue)
{
    DISK_PLAY_INFO rec = FreshRecord();
    // Sections are handled in text order and each one overwrites the speed, so the last complete
    // one stands. The record is kept through the whole test to show what malformed sections leave
    // behind.
    Parse("SPEED:12.5;SPEED:60.25;", &rec);
    EXPECT_FLOAT_EQ(rec.speed, 60.25f);
    Parse("SPEED:abc;", &rec);
    EXPECT_FLOAT_EQ(rec.speed, 60.25f);
    Parse("SPEED:" + std::string(60, '9') + ";", &rec);  // beyond a float
    EXPECT_FLOAT_EQ(rec.speed, 60.25f);
    Parse("SPEED:5;SPEED:9", &rec);  // text after the last ";" is ignored
    EXPECT_FLOAT_EQ(rec.speed, 5.0f);
    Parse("SPEED:7", &rec);  // no ";" at all
    EXPECT_FLOAT_EQ(rec.speed, 5.0f);
}

TEST(InfoParserTest, PassengerTextAndCounters)
{
    DISK_PLAY_INFO rec = FreshRecord();
    // Two digits give the text length, 05, then come five characters and groups of six digits. The
    // first two digits of a group choose the counter and the other four are its value: 000123 sets
    // counter00 to 123 and 011111 sets counter01 to 1111. Group 990007 names none of the counters
    // and is skipped.
    Parse("PASSENGER:05Bus 7000123100042011111990007;", &rec);
    EXPECT_EQ(rec.passenger.length, 5);
    EXPECT_STREQ(rec.passenger.text, "Bus 7");
    EXPECT_EQ(rec.passenger.counter00, 123);
    EXPECT_EQ(rec.passenger.counter10, 42);
    EXPECT_EQ(rec.passenger.counter01, 1111);
    EXPECT_EQ(rec.passenger.counter11, 0);

    // The length is not a number, is longer than the text that follows, or has just one digit.
    for (const char* bad : {"PASSENGER:x5abcde;", "PASSENGER:50abc;", "PASSENGER:9;"}) {
        SCOPED_TRACE(bad);
        DISK_PLAY_INFO fresh = FreshRecord();
        Parse(bad, &fresh);
        EXPECT_TRUE(SameBytes(fresh, FreshRecord()));
    }
}

TEST(InfoParserTest, OversizedSectionStopsParseAndZeroesSpeed)
{
    DISK_PLAY_INFO rec = FreshRecord();
    // The INFO section is 305 characters long with its keyword. It ends the parse, so the SPEED
    // and INFO after it are not reached, and the speed of 5 already stored is set back to 0.
    Parse("STATUS:1;SPEED:5;INFO:" + std::string(300, 'x') + ";SPEED:7;INFO:late;", &rec);
    EXPECT_EQ(rec.status[0], 1) << "earlier sections stand";
    EXPECT_EQ(rec.speed, 0.0f);
    EXPECT_EQ(rec.info[0], 0);

    // 255 characters is still a section; its text is cut, not overflowed.
    rec = FreshRecord();
    std::string gps = "GPS:$GPRMC" + std::string(kRmcTail);
    // Pads the section with commas to exactly 255 characters, "GPS:" included, the longest
    // accepted here. That the SPEED behind it is read shows that parsing went on.
    Parse(gps + std::string(255 - gps.size(), ',') + ";SPEED:7;", &rec);
    EXPECT_EQ(rec.gps.latDegrees, 48);
    EXPECT_EQ(rec.speed, 7.0f);
}

TEST(InfoParserTest, UnterminatedPayloadIsReadOnlyToItsLength)
{
    const std::string text = "SPEED:12;SPEED:34;";
    std::vector<char> payload(text.begin(), text.end());  // no terminating zero
    DISK_PLAY_INFO rec = FreshRecord();
    CGPSRMCParse parser;
    // 9 is the length of "SPEED:12;", so the second section lies outside the count although its
    // bytes follow directly.
    parser.ParseInfo(payload.data(), 9, &rec.gps, rec.gsensor, rec.info, rec.status,
                     &rec.passenger, &rec.speed);
    EXPECT_EQ(rec.speed, 12.0f);
    parser.ParseInfo(payload.data(), payload.size(), &rec.gps, rec.gsensor, rec.info, rec.status,
                     &rec.passenger, &rec.speed);
    EXPECT_EQ(rec.speed, 34.0f);

    // A NUL inside the counted length ends the text.
    const char withNul[] = "SPEED:1;\0SPEED:2;";
    // The - 1 leaves out the literal's own terminator, while the zero in the middle stays inside
    // the count.
    parser.ParseInfo(withNul, sizeof withNul - 1, &rec.gps, rec.gsensor, rec.info, rec.status,
                     &rec.passenger, &rec.speed);
    EXPECT_EQ(rec.speed, 1.0f);

    // A null text leaves the record alone, and the next call shows that null outputs are accepted
    // for sections that would fill them.
    parser.ParseInfo(nullptr, &rec.gps, rec.gsensor, rec.info, rec.status, &rec.passenger,
                     &rec.speed);
    parser.ParseInfo("SPEED:3;STATUS:1;", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rec.speed, 1.0f);
}

// Copies as many bytes as T has, so callers must pass the exact type of the field: 42.5f writes 4
// bytes, 48.125 writes 8, and 'N' writes 1. Going through memcpy also allows offsets that are not
// aligned for T.
template <class T>
void Put(std::vector<unsigned char>& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(InfoParserTest, GoldenRecordBytes)
{
    static_assert(offsetof(DISK_PLAY_INFO, gps) + offsetof(DISK_PLAY_GPS, latSeconds) == 48);
    static_assert(offsetof(DISK_PLAY_INFO, gps) + offsetof(DISK_PLAY_GPS, lonSeconds) == 60);
    static_assert(offsetof(DISK_PLAY_INFO, gps) + offsetof(DISK_PLAY_GPS, year) == 84);

    DISK_PLAY_INFO rec = FreshRecord();
    Parse("GPS:$GNRMC,235960,A,4807.5000,N,01115.2500,W,10.0,0.5,311226,,;"
          "G-SENSOR:+0500,-0250,-0500;INFO:car 12;STATUS:10110001;SPEED:42.5;"
          "PASSENGER:03ABC000007110009;",
          &rec);

    // Starts at zero, so bytes not set below, padding included, must be zero in the record too.
    // The offsets are written out as numbers so that a moved or resized field fails here.
    std::vector<unsigned char> want(sizeof(DISK_PLAY_INFO), 0);
    Put(want, 16, 42.5f);
    Put(want, 24, 48.125);
    // 15.25 minutes west: -(11 + 15.25 / 60) degrees, -152500 in ten-thousandths of a minute, and
    // 0.25 * 60 = 15 seconds, negative as well.
    Put(want, 32, -(11.0 + 15.25 / 60.0));
    Put(want, 40, int32_t{48});
    Put(want, 44, int32_t{75000});
    Put(want, 48, int32_t{30});
    Put(want, 52, int32_t{-11});
    Put(want, 56, int32_t{-152500});
    Put(want, 60, int32_t{-15});
    Put(want, 64, 18.52f);
    Put(want, 68, 0.5f);
    Put(want, 80, 'N');
    Put(want, 81, 'W');
    // 23:59:60 on 31 December 2026 has rolled over to 1 January 2027, 00:00:00.
    Put(want, 84, int32_t{2027});
    Put(want, 88, uint16_t{1});
    Put(want, 90, uint16_t{1});
    Put(want, 92, uint16_t{0});
    Put(want, 94, uint16_t{0});
    Put(want, 96, uint16_t{0});
    Put(want, 128, 0.5f);
    Put(want, 132, -0.25f);
    // Third axis: 1 - (-0.500) = 1.5.
    Put(want, 136, 1.5f);
    std::memcpy(want.data() + 140, "car 12", 6);
    const int32_t status[12] = {1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 6};
    std::memcpy(want.data() + 232, status, sizeof status);
    Put(want, 280, int32_t{3});
    std::memcpy(want.data() + 284, "ABC", 3);
    // Group 000007 fills counter00 and 110009 fills counter11. The two counters between them stay
    // zero.
    Put(want, 412, int32_t{7});
    Put(want, 424, int32_t{9});

    std::vector<unsigned char> got(sizeof rec);
    std::memcpy(got.data(), &rec, sizeof rec);
    // Comparing byte by byte names the offset that differs. The casts make the values print as
    // numbers and not as characters.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(int(got[i]), int(want[i])) << "byte " << i;
}

} // namespace

namespace {

// Players and export jobs parse on their own threads, each with its own
// parser; the shared G-sensor settings must not race.
TEST(InfoParserTest, ParsersOnSeveralThreadsAgree)
{
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&mismatches] {
            // Each Parse creates a parser, which writes the shared G-sensor defaults again, so
            // four threads touch them at the same time for 200 rounds.
            for (int i = 0; i < 200; ++i) {
                DISK_PLAY_INFO rec = FreshRecord();
                Parse(std::string("GPS:$GPRMC") + kRmcTail + ";G-SENSOR:+0100,-0250,+0020;", &rec);
                if (rec.gps.latDegrees != 48 || rec.gsensor[1] != -0.25f)
                    ++mismatches;
            }
        });
    }
    // The threads hold a reference to mismatches, so they must be joined before it is read and
    // before it goes out of scope.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
}

} // namespace
