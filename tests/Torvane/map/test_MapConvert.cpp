// The datum conversions, the correction grid and its file, the page calls
// as text, and the heading pictures.
#include "CMapView.h"
#include "CoordinateFix.h"
#include "GpsConvert.h"
#include "MapScripts.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The macro has to be a string literal, since it is joined to the file name at compile time.
const std::string kGridFile = TORVANE_MAP_FILES_DIR "/CoordinateFixResource.txt";

// All values are degrees, longitude first. That is the argument order of the datum functions but
// the reverse of CoordinateFixGrid::fix, which takes latitude first.
struct Shift {
    const char* name;
    double lon, lat;          // WGS-84
    double gcjLon, gcjLat;    // GCJ-02
    double bdLon, bdLat;      // BD-09
};

// Reference values of the published formulas.
const Shift kShifts[] = {
    {"Beijing", 116.4074, 39.9042, 116.41364225378803, 39.90560334316507, 116.42004633029816, 39.91186533561899},
    {"Shanghai", 121.4737, 31.2304, 121.47822305927693, 31.22845773757727, 121.484781468503, 31.234310593689997},
    {"Guangzhou", 113.25, 22.5, 113.2552823522745, 22.497125710185728, 113.26176686347249, 22.50321907441323},
    {"Ngari", 82.0, 30.0, 82.00256021087473, 29.997021808627665, 82.0091123015502, 30.002870366951594},
    {"south-west corner", 72.1, 10.0, 72.10373076429013, 9.998469818465557, 72.11022890358903, 10.004614759821656},
};

// Flat-earth distance, good enough for short offsets: a degree of longitude shrinks with the
// cosine of the latitude. Shanghai's shift of 0.004523 and -0.001942 degrees becomes about 431 m
// east and 215 m south, together 481 m.
double metres(double dLon, double dLat, double lat)
{
    return std::hypot(dLon * 111320.0 * std::cos(lat * M_PI / 180.0), dLat * 110574.0);
}

TEST(GpsConvert, ShiftsMatchThePublishedFormulas)
{
    for (const Shift& s : kShifts) {
        const GeoPoint gcj = wgs84ToGcj02(s.lon, s.lat);
        EXPECT_NEAR(gcj.lon, s.gcjLon, 1e-9) << s.name;
        EXPECT_NEAR(gcj.lat, s.gcjLat, 1e-9) << s.name;
        const double moved = metres(gcj.lon - s.lon, gcj.lat - s.lat, s.lat);
        // A plausibility range besides the exact values: a conversion that did nothing would give
        // 0 m, and one that mixed up its units would leave the range.
        EXPECT_GT(moved, 100) << s.name;
        EXPECT_LT(moved, 1000) << s.name;

        const GeoPoint bd = gcj02ToBd09(gcj.lon, gcj.lat);
        EXPECT_NEAR(bd.lon, s.bdLon, 1e-9) << s.name;
        EXPECT_NEAR(bd.lat, s.bdLat, 1e-9) << s.name;

        // BD-09 back to GCJ-02 to within a few decimetres (the inverse
        // formula is approximate).
        const GeoPoint back = bd09ToGcj02(bd.lon, bd.lat);
        EXPECT_LT(metres(back.lon - gcj.lon, back.lat - gcj.lat, gcj.lat), 0.2) << s.name;
        // The first-order inverse comes back to within a few metres.
        const GeoPoint wgs = gcj02ToWgs84(gcj.lon, gcj.lat);
        EXPECT_LT(metres(wgs.lon - s.lon, wgs.lat - s.lat, s.lat), 5.0) << s.name;
    }
}

TEST(GpsConvert, TheChinaBoxAndPointsOutsideIt)
{
    struct Case {
        double lon, lat;
        bool out;
    };
    const Case cases[] = {
        {72.004, 30.0, false},   {72.0039, 30.0, true},  {137.8374, 30.0, false},
        {137.8375, 30.0, true},  {137.8347, 30.0, false}, {100.0, 0.8293, false},
        {100.0, 0.8292, true},   {100.0, 55.8271, false}, {100.0, 55.8272, true},
        {-0.1, 51.5, true},      {116.4, 39.9, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outOfChina(c.lon, c.lat), c.out) << c.lon << "," << c.lat;
        if (!c.out)
            continue;
        // Outside the box both directions must return the input bit for bit, so the comparison is
        // exact and not within a tolerance.
        const GeoPoint a = wgs84ToGcj02(c.lon, c.lat);
        const GeoPoint b = gcj02ToWgs84(c.lon, c.lat);
        EXPECT_EQ(a.lon, c.lon);
        EXPECT_EQ(a.lat, c.lat);
        EXPECT_EQ(b.lon, c.lon);
        EXPECT_EQ(b.lat, c.lat);
    }
}

// Binary mode keeps the line ends as stored. A file that cannot be opened gives an empty string,
// which the size check of the caller then reports.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CoordinateFixFile, GeneratedGridHasTheFixedLayoutAndSurveyedLines)
{
    const std::string text = fileText(kGridFile);
    // Each line has four fields of 12 characters and a CR LF, 50 bytes in all, and holds two nodes
    // as longitude and latitude. 7425000 / 50 is 148500 lines, so 297000 nodes, which is 660
    // columns by 450 rows.
    ASSERT_EQ(text.size(), 7425000u);
    EXPECT_EQ(text.substr(0, 50), "     7200000     1000000     7210372      999847\r\n");
    EXPECT_EQ(text.substr(text.size() - 50), "    13780891     5490250    13790000     5490000\r\n");
    EXPECT_EQ(text, coordinateFixText());
    // Checks the line end of every 997th line; the 48 characters before it are the four fields.
    for (size_t line = 0; line < text.size(); line += 50 * 997)
        EXPECT_EQ(text.substr(line + 48, 2), "\r\n") << line;
}

TEST(CoordinateFixFile, LoadsNodesInEntryOrderWithoutTheLocale)
{
    // A locale with a decimal comma must not change what is read, and the
    // load must leave the process's locale alone.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // A null argument only queries the locale. The result is copied into a string because a later
    // setlocale call may overwrite the returned buffer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    CoordinateFixGrid grid;
    ASSERT_TRUE(grid.load(kGridFile));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    // Puts back the plain locale, which is shared by the whole process and so by the tests that
    // follow.
    std::setlocale(LC_ALL, "C");

    // The file stores degrees times 100000: 7210372 is read as 72.10372 and 999847 as 9.99847.
    EXPECT_DOUBLE_EQ(grid.lon(0), 72.0);
    EXPECT_DOUBLE_EQ(grid.lat(0), 10.0);
    EXPECT_DOUBLE_EQ(grid.lon(1), 72.10372);
    EXPECT_DOUBLE_EQ(grid.lat(1), 9.99847);
    // The last two nodes are columns 658 and 659 of row 449. The first, at 137.8 east, still lies
    // in the China box and is shifted; the last, at 137.9, lies beyond it and keeps its own
    // coordinates.
    const int last = CoordinateFixGrid::kNodes - 1;
    EXPECT_DOUBLE_EQ(grid.lon(last - 1), 137.80891);
    EXPECT_DOUBLE_EQ(grid.lat(last - 1), 54.9025);
    EXPECT_DOUBLE_EQ(grid.lon(last), 137.9);
    EXPECT_DOUBLE_EQ(grid.lat(last), 54.9);
    // Node (i, j) is entry i + 660 j: Beijing's node.
    const int node = 444 + 660 * 299;  // 116.4, 39.9
    // The grid starts at 72.0, 10.0 with steps of 0.1 degrees, so 116.4 is column 444 and 39.9 row
    // 299, entry 197784. The tolerance is half of the file's last digit, the most that rounding
    // can take away.
    const GeoPoint gcj = wgs84ToGcj02(116.4, 39.9);
    EXPECT_NEAR(grid.lon(node), gcj.lon, 0.5e-5);
    EXPECT_NEAR(grid.lat(node), gcj.lat, 0.5e-5);
}

// Owns a uniquely named file in /tmp for as long as the object lives; the destructor deletes it.
class TempFile {
public:
    explicit TempFile(const std::string& text)
    {
        // A writable array, because mkstemp replaces the six X characters in place. The name is
        // therefore copied only after the call.
        char name[] = "/tmp/torvane_gridXXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            const ssize_t n = write(fd, text.data(), text.size());
            (void)n;
            close(fd);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(CoordinateFixFile, ShortLongAndDamagedFilesStayInsideTheTables)
{
    // A short file fills what it holds; pieces that are no number count as
    // 0; a file with more nodes than the grid has is read up to the grid.
    TempFile shortFile("     7200000     1000000  garbage      999847\r\n\r\n12 -5\n");
    // Traced through the short text: node 0 is 72.0, 10.0; node 1 gets 0 for the word and 9.99847;
    // the blank line is skipped; 12 and -5 become node 2 as 0.00012 and -0.00005. Node 3 stays
    // zero.
    CoordinateFixGrid grid;
    ASSERT_TRUE(grid.load(shortFile.path()));
    EXPECT_DOUBLE_EQ(grid.lon(0), 72.0);
    EXPECT_DOUBLE_EQ(grid.lat(0), 10.0);
    EXPECT_DOUBLE_EQ(grid.lon(1), 0.0);
    EXPECT_DOUBLE_EQ(grid.lat(1), 9.99847);
    EXPECT_DOUBLE_EQ(grid.lon(2), 0.00012);
    EXPECT_DOUBLE_EQ(grid.lat(2), -0.00005);
    EXPECT_DOUBLE_EQ(grid.lon(3), 0.0);

    // One line more than the grid holds, two nodes too many. The last real node must still be the
    // one from the full file.
    TempFile longFile(coordinateFixText() + "     1111111     2222222     3333333     4444444\r\n");
    ASSERT_TRUE(grid.load(longFile.path()));
    EXPECT_DOUBLE_EQ(grid.lon(CoordinateFixGrid::kNodes - 1), 137.9);

    // The same grid object was filled just before, so zeros afterwards show that a failed load
    // also drops the earlier nodes.
    EXPECT_FALSE(grid.load("/nonexistent/CoordinateFixResource.txt"));
    EXPECT_DOUBLE_EQ(grid.lon(0), 0.0) << "a failed load leaves the tables cleared";
}

TEST(CoordinateFix, CorrectsInsideTheBoxAndToleratesItsEdges)
{
    CoordinateFixGrid grid;
    ASSERT_TRUE(grid.load(kGridFile));
    struct Case {
        const char* name;
        double lat, lon;
        double wantLat, wantLon, tolerance;
    };
    // The north edge case expects the plain formula's result for its own point, computed here
    // instead of written out.
    const GeoPoint ne = wgs84ToGcj02(137.8, 54.85);
    const Case cases[] = {
        {"Ngari", 30.0, 82.0, 29.99702, 82.00256, 1e-5},
        {"Beijing", 39.9042, 116.4074, 39.90560, 116.41364, 5e-5},
        // Rounded i = 659 and j = 449: the cell before the last column or
        // row is extended; east of 137.8374 the nodes are not shifted.
        {"north-east corner", 54.9, 137.9, 54.9, 137.9, 1e-9},
        {"east edge", 54.87, 137.88, 54.87, 137.88, 2e-3},
        {"north edge", 54.85, 137.8, ne.lat, ne.lon, 2e-3},
        {"south-west corner", 10.0, 72.0, 10.0, 72.0, 1e-9},
        {"north of the box", 55.0, 100.0, 55.0, 100.0, 0.0},
        {"west of the box", 30.0, 71.99, 30.0, 71.99, 0.0},
        {"London", 51.5, -0.1, 51.5, -0.1, 0.0},
    };
    for (const Case& c : cases) {
        // Latitude comes first here. Points outside the box have a tolerance of 0.0 and must come
        // back unchanged, while Ngari lies on a node and differs only by the file's rounding.
        const GeoPoint fixed = grid.fix(c.lat, c.lon);
        EXPECT_NEAR(fixed.lat, c.wantLat, c.tolerance) << c.name;
        EXPECT_NEAR(fixed.lon, c.wantLon, c.tolerance) << c.name;
    }
}

// With all nodes at zero the correction is not neutral: 30 becomes 15 and 82 becomes 41. Callers
// must not take the result of an unloaded grid for the original position.
TEST(CoordinateFix, WithoutAGridTheFirstRoundHalvesThePoint)
{
    CoordinateFixGrid empty;
    EXPECT_FALSE(empty.load("/nonexistent/grid.txt"));
    const GeoPoint fixed = empty.fix(30.0, 82.0);
    EXPECT_DOUBLE_EQ(fixed.lat, 15.0);
    EXPECT_DOUBLE_EQ(fixed.lon, 41.0);
}

TEST(CoordinateFix, TheProgramGridCorrects)
{
    const std::string path = coordinateFixPath();
    // The suffix is 30 characters long. A shorter path would make substr throw and fail the test.
    EXPECT_EQ(path.substr(path.size() - 30), "/map/CoordinateFixResource.txt");
    const GeoPoint fixed = fixCoordinate(30.0, 82.0);
    EXPECT_NEAR(fixed.lat, 29.99702, 1e-5);
    EXPECT_NEAR(fixed.lon, 82.00256, 1e-5);
}

// A copy of this program in a folder without the map folder: the grid it
// corrects with is the compiled-in one.
TEST(CoordinateFix, AProgramFolderWithoutTheGridFileStillCorrects)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath("program");
    // /proc/self/exe is the running binary, so the copy contains these same tests. It needs the
    // owner's execute permission before it can be started.
    ASSERT_TRUE(QFile::copy("/proc/self/exe", copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_FALSE(QFile::exists(dir.filePath("map/CoordinateFixResource.txt")));

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter runs one other test in the child, so the child does not start a further copy of
    // itself. Both output channels are merged to show its failures in the messages below.
    child.start(copy, {"--gtest_filter=CoordinateFix.TheProgramGridCorrects"});
    ASSERT_TRUE(child.waitForFinished(-1));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // A filter that matches no test also exits with 0, so the line about one passed test is what
    // shows that the check ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

// The program carries the same grid compiled in.
TEST(CoordinateFix, TheGridIsCompiledInAsAResource)
{
    QFile resource(":/map/CoordinateFixResource.txt");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray text = resource.readAll();
    EXPECT_EQ(text.size(), 7425000);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 7 MB.
    EXPECT_TRUE(text == QByteArray::fromStdString(coordinateFixText()));
    CoordinateFixGrid grid;
    // The view only points into text, which therefore has to outlive the call.
    grid.parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    const GeoPoint fixed = grid.fix(30.0, 82.0);
    EXPECT_NEAR(fixed.lat, 29.99702, 1e-5);
    EXPECT_NEAR(fixed.lon, 82.00256, 1e-5);
}

// Two number formats are pinned here. Marker positions and address requests carry 15 fixed
// decimals, while centre and path points carry six significant digits, so 113.123456789 becomes
// 113.123 and -1e-7 becomes -1e-07. Every argument is quoted, whole numbers too.
TEST(MapScripts, EveryCallIsExactText)
{
    const std::pair<QString, const char*> cases[] = {
        {MapScripts::setMarker(113.25, 22.5, 0, true),
         R"(setMarker("113.250000000000000","22.500000000000000","0","1"))"},
        {MapScripts::setMarker(-0.1, 51.5, 12, false),
         R"(setMarker("-0.100000000000000","51.500000000000000","12","0"))"},
        {MapScripts::moveMarker(116.4074, 39.9042, 3),
         R"(moveMarker("116.407399999999996","39.904200000000003","3"))"},
        {MapScripts::reSetMarker(2), R"(reSetMarker("2"))"},
        {MapScripts::showMarker(7), R"(showMarker("7"))"},
        {MapScripts::setCenterObj(-1), R"(setCenterObj("-1"))"},
        {MapScripts::setCenter(113.123456789, 22.5), R"(setCenter("113.123","22.5"))"},
        {MapScripts::setCenter(0.0, -1e-7), R"(setCenter("0","-1e-07"))"},
        {MapScripts::setCenterOnEnable(1), R"(setCenterOnEnable("1"))"},
        {MapScripts::setMarkerIcon(0, 90.5f), R"(setMarkerIcon("0","90.5"))"},
        {MapScripts::setMarkerIcon(4, 271.25f), R"(setMarkerIcon("4","271.25"))"},
        {MapScripts::pushPathPoint(0, 116.413642, 39.905603), R"(pushPathPoint("0","116.414","39.9056"))"},
        {MapScripts::resetPath(0), R"(resetPath("0"))"},
        {MapScripts::getAddress(-1, 116.42, 39.912),
         R"(getAddress("-1","116.420000000000002","39.911999999999999"))"},
    };
    for (const auto& [script, want] : cases)
        EXPECT_EQ(script.toStdString(), want);
}

// Each of the 16 pictures covers about 22.5 degrees around its direction: 11 is still n, 11.5 is
// nne, 34.1 is ne. North takes both ends of the circle, so 349.5 and 360 give n, as does a
// negative heading.
TEST(CMapView, HeadingPictures)
{
    const std::pair<double, const char*> cases[] = {
        {-5, "n.png"},     {0, "n.png"},      {11, "n.png"},     {11.5, "nne.png"}, {34, "nne.png"},
        {34.1, "ne.png"},  {57, "nee.png"},   {90, "e.png"},     {102, "see.png"},  {125, "se.png"},
        {147, "sse.png"},  {180, "s.png"},    {192, "ssw.png"},  {215, "sw.png"},   {237, "sww.png"},
        {270, "w.png"},    {282, "nww.png"},  {305, "nw.png"},   {327, "nnw.png"},  {349, "nnw.png"},
        {349.5, "n.png"},  {360, "n.png"},
    };
    for (const auto& [heading, file] : cases)
        EXPECT_EQ(CMapView::headingPicture(heading).toStdString(), file) << heading;
}

}  // namespace
