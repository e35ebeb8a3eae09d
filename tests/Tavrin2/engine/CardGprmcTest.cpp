/*
 * Checks ParseGprmc and CreateFolderPath. The sentence tests all start from one valid RMC sentence
 * and change single fields through Replace, so each refusal has one cause. The folder test creates
 * paths below a scratch folder and looks at the result with stat.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "CardFolder.h"
#include "CardGprmc.h"
#include "Tavrin2/engine/CardTestImage.h"

namespace {

const std::string kRmc = "$GPRMC,123519,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*6A";

// Changes only the first match. The text must occur in s: otherwise find gives npos and replace
// throws, so a mistyped pattern can't pass as an unchanged sentence.
std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    return s.replace(s.find(from), from.size(), to);
}

TEST(CardGprmc, PositionSpeedAndCourse)
{
    double lat = 0, lon = 0, speed = 0, course = 0;
    ASSERT_TRUE(ParseGprmc("noise " + kRmc + "\r\n", &lat, &lon, &speed, &course));
    // Degrees and minutes become decimal degrees: 4807.0380 is 48 + 7.038 / 60 = 48.1173.
    EXPECT_NEAR(lat, 48.1173, 1e-9);
    EXPECT_NEAR(lon, 11.516666667, 1e-8);
    // Knots become km/h: 22.4 * 1.852 = 41.4848.
    EXPECT_NEAR(speed, 41.4848, 1e-9);
    EXPECT_NEAR(course, 84.4, 1e-9);
    EXPECT_TRUE(ParseGprmc(kRmc, nullptr, nullptr, nullptr, nullptr));

    std::string sw = Replace(Replace(kRmc, ",N,", ",S,"), ",E,", ",W,");
    ASSERT_TRUE(ParseGprmc(sw, &lat, &lon, nullptr, nullptr));
    EXPECT_NEAR(lat, -48.1173, 1e-9);
    EXPECT_NEAR(lon, -11.516666667, 1e-8);
    // The text of a chunk: 160 bytes, not terminated.
    std::string field = kRmc + std::string(160 - kRmc.size(), 'x');
    EXPECT_TRUE(ParseGprmc(std::string_view(field.data(), 160), &lat, nullptr, nullptr, nullptr));
}

TEST(CardGprmc, RefusedSentences)
{
    const std::string bad[] = {
        Replace(kRmc, ",A,", ",V,"),                 // no fix
        Replace(kRmc, "4807.0380", "4807.038"),      // three decimals
        Replace(kRmc, "01131.0000", "1131.0000"),    // two longitude degree digits
        Replace(kRmc, "4807.0380", "48O7.0380"),
        Replace(kRmc, "4807.0380", "4867.0380"),     // 67 minutes
        Replace(kRmc, ",N,", ",X,"),
        Replace(kRmc, ",E,", ",,"),
        Replace(kRmc, "*6A", ""),                    // no '*'
        Replace(kRmc, ",W*", ",N*"),                 // 'N' before the '*'
        Replace(kRmc, "$GPRMC", "$GPGGA"),
        Replace(kRmc, "022.4", "fast"),
        "$GPRMC,123519,A*00",
        "",
    };
    for (const std::string& s : bad) {
        // A start value that no sentence here yields shows that a refused sentence leaves the
        // output untouched.
        double lat = 7;
        EXPECT_FALSE(ParseGprmc(s, &lat, nullptr, nullptr, nullptr)) << s;
        EXPECT_EQ(lat, 7) << s;
    }
}

TEST(CardFolder, CreatesEveryFolderUpToTheLastSeparator)
{
    CardTestImage scratch("file", 0);
    const std::string base = scratch.Folder();
    EXPECT_TRUE(CreateFolderPath(base + "/a//b\\c/name.txt"));
    struct stat st {};
    EXPECT_EQ(stat((base + "/a/b\\c").c_str(), &st), -1);  // '\' separates too
    ASSERT_EQ(stat((base + "/a/b").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat((base + "/a/b/c").c_str(), &st), -1);
    EXPECT_EQ(stat((base + "/a/b/c/name.txt").c_str(), &st), -1);
    EXPECT_TRUE(CreateFolderPath(base + "/a/b/"));  // existing folders are fine

    // Path() is a regular file, so no folder can be made below it.
    EXPECT_FALSE(CreateFolderPath(scratch.Path() + "/x/"));  // a file on the way
    EXPECT_FALSE(CreateFolderPath("/proc/no/such/"));
}

}  // namespace
