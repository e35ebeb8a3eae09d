/*
 * Checks the segment display from its tables up to its painted pixels. A character class turns a
 * character into a mask whose bit n lights segment n, and turns a style into segment outlines in
 * design units; CDigiStatic picks a class for each character of its text, lays out the cells and
 * paints. The expected masks, points and colours are literal values, so a change to a shape or a
 * table has to be repeated here. Each test builds its own objects, and within a test style and
 * text are set before the results are read.
 */
#include "CDigiStatic.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CDigiChar, MasksOfEveryCharacter)
{
    const char* seven = "0123456789 -";
    // Bit n stands for segment n: "1" is 0x24, bits 2 and 5, the two right-hand verticals. A blank
    // is 0x00, a valid character with nothing lit, unlike the -1 of an unsupported one.
    const int sevenMasks[] = {0x77, 0x24, 0x5D, 0x6D, 0x2E, 0x6B, 0x7B, 0x25, 0x7F, 0x6F, 0x00, 0x08};
    for (int i = 0; seven[i]; ++i)
        EXPECT_EQ(CDigi7Segment::MaskOf(QLatin1Char(seven[i])), sevenMasks[i]) << seven[i];
    const char* fourteen = "0123456789 -ABCDEFGHIJKLMNOPQRSTUVWXYZ*+()\\/'";
    // One mask for each character above, in the same order; the loop stops at the string's end, so
    // a character added there without a mask would read past this array. "-" is 0x00C0, bits 6 and
    // 7, because the middle bar is split in two here.
    const int fourteenMasks[] = {0x3F00, 0x1800, 0x36C0, 0x3CC0, 0x19C0, 0x2DC0, 0x2FC0, 0x3800, 0x3FC0, 0x3DC0,
                                 0x0000, 0x00C0, 0x3BC0, 0x3CA1, 0x2700, 0x3C21, 0x27C0, 0x23C0, 0x2F80, 0x1BC0,
                                 0x2421, 0x1E00, 0x0354, 0x0700, 0x1B06, 0x1B12, 0x3F00, 0x33C0, 0x3F10, 0x33D0,
                                 0x2DC0, 0x2021, 0x1F00, 0x030C, 0x1B18, 0x001E, 0x11E0, 0x240C, 0x00FF, 0x00E1,
                                 0x0014, 0x000A, 0x0012, 0x000C, 0x0001};
    for (int i = 0; fourteen[i]; ++i)
        EXPECT_EQ(CDigi14Segment::MaskOf(QLatin1Char(fourteen[i])), fourteenMasks[i]) << fourteen[i];
    EXPECT_EQ(CDigiColonDotChar::MaskOf(QLatin1Char(':')), 0x03);
    EXPECT_EQ(CDigiColonDotChar::MaskOf(QLatin1Char('.')), 0x04);
    // The colon and dot belong to CDigiColonDotChar alone, and MaskOf takes no lower case;
    // CDigiStatic accepts "a" as "A".
    for (char c : {'a', '#', ':', '.'}) {
        EXPECT_EQ(CDigi7Segment::MaskOf(QLatin1Char(c)), -1);
        EXPECT_EQ(CDigi14Segment::MaskOf(QLatin1Char(c)), -1);
    }
    EXPECT_EQ(CDigiColonDotChar::MaskOf(QLatin1Char('1')), -1);
}

TEST(CDigiChar, ShapesMirroredAsLaidOut)
{
    using Pts = QVector<QPoint>;
    const struct {
        int kind; // 7, 14 or 3
        unsigned style;
        // Index into segments(), the same number as the segment's bit in a mask.
        int segment;
        Pts points;
    } cases[] = {
        {7, 0, 0, {{5, 4}, {12, 11}, {36, 11}, {43, 4}}},
        {7, 0, 2, {{44, 6}, {44, 40}, {37, 36}, {37, 13}}},
        {7, 0, 4, {{4, 76}, {4, 42}, {11, 46}, {11, 69}}},
        {7, 0, 5, {{44, 76}, {44, 42}, {37, 46}, {37, 69}}},
        {7, 0, 6, {{5, 78}, {12, 71}, {36, 71}, {43, 78}}},
        {7, DS_CURVED, 2, {{37, 36}, {39, 38}, {41, 40}, {42, 40}, {44, 39}, {44, 6}, {42, 4}, {41, 4}, {39, 8}, {37, 12}}},
        {7, DS_CURVED, 5, {{37, 46}, {39, 44}, {41, 42}, {42, 42}, {44, 43}, {44, 76}, {42, 78}, {41, 78}, {39, 74}, {37, 70}}},
        {14, 0, 2, {{43, 5}, {33, 35}, {28, 37}, {30, 25}}},
        {14, 0, 4, {{43, 77}, {33, 47}, {28, 45}, {30, 57}}},
        {14, 0, 5, {{20, 69}, {20, 46}, {24, 42}, {28, 46}, {28, 69}}},
        {14, 0, 7, {{42, 41}, {34, 45}, {30, 45}, {26, 41}, {30, 37}, {34, 37}}},
        {14, 0, 10, {{6, 78}, {11, 71}, {37, 71}, {42, 78}}},
        {14, 0, 11, {{44, 75}, {44, 42}, {37, 46}, {37, 56}}},
        {14, 0, 13, {{6, 4}, {11, 11}, {37, 11}, {42, 4}}},
        {14, DS_CURVED, 6, {{8, 41}, {12, 45}, {16, 45}, {23, 41}, {16, 37}, {12, 37}}},
        {3, DS_CURVED, 2, {{4, 68}, {4, 77}, {13, 77}, {13, 68}}},
    };
    for (const auto& c : cases) {
        CDigi7Segment seven;
        CDigi14Segment fourteen;
        CDigiColonDotChar colon;
        CDigiChar& ch = c.kind == 7 ? static_cast<CDigiChar&>(seven)
            : c.kind == 14          ? static_cast<CDigiChar&>(fourteen)
                                    : static_cast<CDigiChar&>(colon);
        // The style decides the outlines, so it is set before segments() is read.
        ch.SetElementData(0, c.style);
        ASSERT_EQ(ch.segments().size(), ch.segmentCount());
        // The order of the points counts too. Lower shapes mirror upper ones by y -> 82 - y in a
        // cell 83 high: {44, 6} of segment 2 becomes {44, 76} of segment 5.
        EXPECT_EQ(ch.segments()[c.segment].points(), c.points) << c.kind << " style " << c.style << " #" << c.segment;
        EXPECT_EQ(ch.segments()[c.segment].types().front(), CDSegment::MoveTo);
    }
    CDigi14Segment curved;
    curved.SetElementData(0, DS_CURVED);
    EXPECT_EQ(curved.segments()[0].types()[2], CDSegment::CurveTo);
    EXPECT_EQ(CDigiColonDotChar().width(), 18);
    EXPECT_EQ(CDigi7Segment().segmentCount(), 7);
}

TEST(CDigiStatic, CharactersCellsAndStyles)
{
    CDigiStatic d;
    d.SetWindowText("12");
    EXPECT_EQ(d.Characters().size(), 2u); // "?" shows the window text
    // The first argument holds the bits to remove, the second the bits to add; 1 means the change
    // was accepted. The 0x16 below also contains DS_SOFTOUTLINE, which a new control already has.
    ASSERT_EQ(d.ModifyDigiStyle(0, DS_FOURTEEN | DS_KEEPASPECT), 1);
    EXPECT_EQ(d.style(), 0x16u);
    d.SetText("12:34");
    // Four digits of 49 and a colon of 18 make 214 design units by 83. The height allows only
    // scale 1, so the row is centred: (428 - 214) / 2 = 107 on the left.
    const QVector<QRectF> cells = d.CellRects(428, 83);
    ASSERT_EQ(cells.size(), 5);
    EXPECT_DOUBLE_EQ(cells[0].left(), 107.0);
    EXPECT_DOUBLE_EQ(cells[0].width(), 49.0);
    EXPECT_DOUBLE_EQ(cells[2].width(), 18.0);
    EXPECT_DOUBLE_EQ(cells[4].right(), 107.0 + 214.0);
    EXPECT_NE(dynamic_cast<const CDigi14Segment*>(d.Characters()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<const CDigiColonDotChar*>(d.Characters()[2].get()), nullptr);
    EXPECT_EQ(d.Characters()[2]->mask(), 0x03u);

    // Lower case as upper case; characters outside the sets take no cell.
    d.SetText("a#b.");
    ASSERT_EQ(d.Characters().size(), 3u);
    EXPECT_EQ(d.Characters()[0]->mask(), 0x3BC0u);
    EXPECT_EQ(d.Characters()[1]->mask(), 0x3CA1u);
    EXPECT_EQ(d.Characters()[2]->mask(), 0x04u);

    // Without the aspect bit the cells fill the client.
    d.ModifyDigiStyle(DS_KEEPASPECT | DS_FOURTEEN, 0);
    d.SetText("8");
    EXPECT_NE(dynamic_cast<const CDigi7Segment*>(d.Characters()[0].get()), nullptr);
    EXPECT_EQ(d.CellRects(98, 166)[0], QRectF(0, 0, 98, 166));

    // Overlapping sets are refused; the same text does not rebuild.
    EXPECT_EQ(d.ModifyDigiStyle(DS_CURVED, DS_CURVED | DS_HIDEUNLIT), 0);
    EXPECT_EQ(d.style(), unsigned(DS_SOFTOUTLINE));
    // Brings the characters up to date first, so that a dirty state afterwards could only come
    // from SetText.
    d.Characters();
    d.SetText("8");
    EXPECT_FALSE(d.isDirty());
    d.SetText("");
    EXPECT_TRUE(d.CellRects(100, 100).isEmpty());
}

TEST(CDigiStatic, OutlineColourAndHiddenUnlitSegments)
{
    CDigiStatic d;
    // The soft outline is three quarters of the colour, rounded down: 255 * 3 / 4 = 191.
    EXPECT_EQ(d.OutlineColor(RGB(0, 255, 0)), QColor(0, 191, 0));
    d.ModifyDigiStyle(DS_SOFTOUTLINE | DS_KEEPASPECT, 0);
    EXPECT_EQ(d.OutlineColor(RGB(0, 255, 0)), QColor(0, 255, 0));
    // The widget gets the same size that is passed to CellRects, so the sample points computed
    // below fall on the painted segments.
    d.resize(98, 166);
    d.SetText("1"); // right-hand verticals lit, top bar unlit
    const QRectF cell = d.CellRects(98, 166)[0];
    // The centre of the bounding box lies inside the bar, away from its edges, so an exact colour
    // can be expected. 49 is the design width of the cell.
    const QPointF top = d.Characters()[0]->segments()[0].Path(cell, 49).boundingRect().center();
    const QPointF right = d.Characters()[0]->segments()[2].Path(cell, 49).boundingRect().center();
    QImage shot = d.grab().toImage();
    // An unlit segment is still painted, in a dim green; with DS_HIDEUNLIT the same pixel shows
    // the black background.
    EXPECT_EQ(QColor(shot.pixel(top.toPoint())), QColor(0, 0x34, 0));
    EXPECT_EQ(QColor(shot.pixel(right.toPoint())), QColor(0, 0xFF, 0));
    d.ModifyDigiStyle(0, DS_HIDEUNLIT);
    shot = d.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(top.toPoint())), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(right.toPoint())), QColor(0, 0xFF, 0));
}

TEST(CDSegment, BezierFitFollowsItsPoints)
{
    // Points on a straight line: the fit stays on it.
    const QVector<QPointF> line = {{0, 0}, {10, 5}, {20, 10}, {30, 15}, {40, 20}};
    QPointF c1, c2;
    FitBezier(line, c1, c2);
    // The points satisfy y = x / 2, so both control points must as well.
    EXPECT_NEAR(c1.y(), c1.x() / 2, 1e-9);
    EXPECT_NEAR(c2.y(), c2.x() / 2, 1e-9);
    EXPECT_LT(BezierFitError(line, c1, c2), 1e-3);

    // Every curved shape, ten times the design size: the fitted curves pass
    // within a pixel of every point they replace, and better than the start.
    for (unsigned style : {unsigned(DS_CURVED), unsigned(DS_CURVED | DS_FOURTEEN)}) {
        CDigi7Segment seven;
        CDigi14Segment fourteen;
        seven.SetElementData(0, style);
        fourteen.SetElementData(0, style);
        for (const CDigiChar* ch : {static_cast<const CDigiChar*>(&seven), static_cast<const CDigiChar*>(&fourteen)}) {
            for (const CDSegment& s : ch->segments()) {
                const auto& t = s.types();
                for (int i = 1; i < s.count(); ++i) {
                    // Only the first CurveTo of a run starts a check; the loop begins at 1 because
                    // the point before the run is the curve's start.
                    if (t[i] != CDSegment::CurveTo || t[i - 1] == CDSegment::CurveTo)
                        continue;
                    int end = i;
                    while (end < s.count() && t[end] == CDSegment::CurveTo)
                        ++end;
                    // A run must be followed by a point of another type, which serves as the
                    // curve's end; without it the copy below would read past the points.
                    ASSERT_LT(end, s.count());
                    QVector<QPointF> q;
                    // Takes the start point, the run and the end point, so q has at least three
                    // entries.
                    for (int j = i - 1; j <= end; ++j)
                        q.append(QPointF(s.points()[j]) * 10);
                    QPointF a, b;
                    FitBezier(q, a, b);
                    const double fitted = BezierFitError(q, a, b);
                    // The starting guess extends the first and last steps by their own length:
                    // q[0] = (0, 0) and q[1] = (10, 5) would give s1 = (20, 10).
                    const QPointF s1 = q[1] + (q[1] - q[0]), s2 = q[q.size() - 2] + (q[q.size() - 2] - q.last());
                    EXPECT_LE(fitted, BezierFitError(q, s1, s2));
                    // q.size() - 2 is the number of points between the ends. The points were
                    // scaled by 10, so 100 is the square of one design unit.
                    EXPECT_LT(fitted / (q.size() - 2), 100.0) << "run at " << i; // < 1 design unit each
                }
            }
        }
    }
}

} // namespace
