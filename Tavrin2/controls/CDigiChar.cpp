/*
 * Holds the shapes of the display's characters and the masks that light them. Bit i of a mask
 * belongs to entry i of m_segments, so the segment lists in the SetElementData methods and the
 * tables in the MaskOf methods must keep the same order. A caller gets a mask from MaskOf, passes
 * it to SetElementData, which builds the segments, and then calls Draw. The constructors set only
 * width and segment count, so a character drawn before SetElementData shows nothing.
 */
#include "CDigiChar.h"

#include <QBrush>
#include <QPainter>
#include <QPen>

namespace {

using P = QPoint;
const unsigned char M = CDSegment::MoveTo, L = CDSegment::LineTo, C = CDSegment::CurveTo;

// A straight shape: a move, then lines.
CDSegment Straight(const QVector<QPoint>& points)
{
    // Needs at least one point, because the first type is overwritten with the move.
    QVector<unsigned char> types(points.size(), L);
    types[0] = M;
    return CDSegment(points, types);
}

// Straight shapes.
const CDSegment& S1() { static const CDSegment s = Straight({P(20, 13), P(20, 36), P(24, 40), P(28, 36), P(28, 13)}); return s; }
// An upper left diagonal; its three mirror images fill the other quadrants.
const CDSegment& S2() { static const CDSegment s = Straight({P(5, 5), P(15, 35), P(20, 37), P(18, 25)}); return s; }
// The left half of the middle bar. It is symmetric about y = 41, so only a horizontal mirror is
// needed for the right half.
const CDSegment& S3() { static const CDSegment s = Straight({P(6, 41), P(14, 45), P(18, 45), P(22, 41), P(18, 37), P(14, 37)}); return s; }
const CDSegment& S4() { static const CDSegment s = Straight({P(4, 7), P(4, 40), P(11, 36), P(11, 26)}); return s; }
const CDSegment& S5() { static const CDSegment s = Straight({P(6, 4), P(11, 11), P(37, 11), P(42, 4)}); return s; }
const CDSegment& S11() { static const CDSegment s = Straight({P(5, 4), P(12, 11), P(36, 11), P(43, 4)}); return s; }
const CDSegment& S12() { static const CDSegment s = Straight({P(4, 6), P(4, 40), P(11, 36), P(11, 13)}); return s; }
// The full middle bar, symmetric in both directions and used without mirroring.
const CDSegment& S13() { static const CDSegment s = Straight({P(6, 41), P(14, 45), P(34, 45), P(42, 41), P(34, 37), P(14, 37)}); return s; }
// Three squares of 9 units, from top to bottom; i must be 0 to 2.
const CDSegment& D(int i)
{
    static const CDSegment d[3] = {Straight({P(4, 23), P(4, 32), P(13, 32), P(13, 23)}),
                                   Straight({P(4, 50), P(4, 59), P(13, 59), P(13, 50)}),
                                   Straight({P(4, 68), P(4, 77), P(13, 77), P(13, 68)})};
    return d[i];
}

// Curved shapes.
const CDSegment& S6()
{
    // Points and types are matched by index, 13 of each here. The run of five C entries bends from
    // (20, 25) to (28, 25), and the L after a run supplies its end point. Keep that L when
    // editing, or Path falls back to straight lines.
    static const CDSegment s({P(20, 12), P(20, 25), P(22, 36), P(23, 39), P(24, 40), P(25, 39), P(26, 36), P(28, 25),
                              P(28, 12), P(26, 10), P(24, 9), P(22, 10), P(20, 12)},
                             {M, L, C, C, C, C, C, L, L, C, C, C, L});
    return s;
}
const CDSegment& S7()
{
    static const CDSegment s({P(10, 10), P(10, 13), P(11, 20), P(13, 28), P(21, 38), P(21, 37), P(19, 26), P(15, 16),
                              P(11, 10), P(10, 10)},
                             {M, C, C, C, L, L, C, C, C, L});
    return s;
}
const CDSegment& S8()
{
    // Stays straight although it belongs to the curved set.
    static const CDSegment s = Straight({P(8, 41), P(12, 45), P(16, 45), P(23, 41), P(16, 37), P(12, 37)});
    return s;
}
const CDSegment& S9()
{
    static const CDSegment s({P(4, 7), P(4, 39), P(5, 40), P(6, 40), P(9, 37), P(11, 33), P(11, 25), P(9, 14), P(5, 6),
                              P(4, 7)},
                             {M, L, C, C, C, C, L, C, C, L});
    return s;
}
const CDSegment& S10()
{
    // Three curve runs: the left end, the dip in the middle of the lower edge and the right end.
    static const CDSegment s({P(8, 4), P(7, 5), P(7, 6), P(9, 8), P(12, 9), P(14, 11), P(19, 11), P(21, 9), P(24, 7),
                              P(27, 9), P(29, 11), P(34, 11), P(36, 9), P(39, 8), P(41, 6), P(41, 5), P(40, 4)},
                             {M, C, C, C, C, L, L, C, C, C, L, L, C, C, C, C, L});
    return s;
}
const CDSegment& S14()
{
    static const CDSegment s({P(6, 4), P(5, 5), P(5, 6), P(8, 9), P(12, 11), P(36, 11), P(39, 4)},
                             {M, C, C, C, L, L, L});
    return s;
}
const CDSegment& S15()
{
    static const CDSegment s({P(4, 9), P(4, 39), P(6, 40), P(7, 40), P(9, 38), P(11, 36), P(11, 12)},
                             {M, L, C, C, C, L, L});
    return s;
}
const CDSegment& S16()
{
    // The right side has its own table because it is not the mirror image of S15: its outer edge
    // runs up to y = 6, where S15 stops at 9.
    static const CDSegment s({P(37, 36), P(39, 38), P(41, 40), P(42, 40), P(44, 39), P(44, 6), P(42, 4), P(41, 4),
                              P(39, 8), P(37, 12)},
                             {M, C, C, L, L, L, C, C, C, L});
    return s;
}
const CDSegment& S17()
{
    static const CDSegment s = Straight({P(8, 41), P(12, 45), P(36, 45), P(40, 41), P(36, 37), P(12, 37)});
    return s;
}

} // namespace

void CDigiChar::SetElementData(unsigned mask, unsigned style)
{
    // Only the mask and the hiding flag are kept here; the derived classes add the segments.
    m_mask = mask;
    m_hideUnlit = (style & DS_HIDEUNLIT) != 0;
}

void CDigiChar::Draw(QPainter& p, const QRectF& cell, const QPen& litPen, const QBrush& litBrush,
                     const QPen& unlitPen, const QBrush& unlitBrush) const
{
    // The second limit covers a character whose segments have not been built yet.
    for (int i = 0; i < m_segmentCount && i < m_segments.size(); ++i) {
        const bool lit = (m_mask & (1u << i)) != 0;
        if (!lit && m_hideUnlit)
            continue;
        p.setPen(lit ? litPen : unlitPen);
        p.setBrush(lit ? litBrush : unlitBrush);
        // The path is computed anew on each draw, curve fitting included, so it follows any change
        // of cell size.
        p.drawPath(m_segments[i].Path(cell, m_width));
    }
}

CDigi7Segment::CDigi7Segment()
{
    m_width = 49;
    m_segmentCount = 7;
}

void CDigi7Segment::SetElementData(unsigned mask, unsigned style)
{
    CDigiChar::SetElementData(mask, style);
    using Mi = CDSegment::Mirror;
    m_segments.clear();
    // Both sets use the same order: top, upper left, upper right, middle, lower left, lower right,
    // bottom. The masks therefore hold for either style.
    if (style & DS_CURVED)
        m_segments = {S14(), S15(), S16(), S17(), S15().Mirrored(Mi::V), S16().Mirrored(Mi::V), S14().Mirrored(Mi::V)};
    else
        m_segments = {S11(), S12(), S12().Mirrored(Mi::H), S13(), S12().Mirrored(Mi::V), S12().Mirrored(Mi::HV),
                      S11().Mirrored(Mi::V)};
}

int CDigi7Segment::MaskOf(QChar c)
{
    // Digit 1 is 0x24, bits 2 and 5, the two right sides. Digit 2 is 0x5D, bits 0, 2, 3, 4 and 6:
    // top, upper right, middle, lower left and bottom.
    static const int digits[10] = {0x77, 0x24, 0x5D, 0x6D, 0x2E, 0x6B, 0x7B, 0x25, 0x7F, 0x6F};
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return digits[c.unicode() - '0'];
    // A blank is a valid character with mask 0, so callers must test for >= 0 and not for nonzero.
    if (c == QLatin1Char(' '))
        return 0x00;
    if (c == QLatin1Char('-'))
        return 0x08;
    return -1;
}

CDigi14Segment::CDigi14Segment()
{
    m_width = 49;
    m_segmentCount = 14;
}

void CDigi14Segment::SetElementData(unsigned mask, unsigned style)
{
    CDigiChar::SetElementData(mask, style);
    using Mi = CDSegment::Mirror;
    const bool curved = style & DS_CURVED;
    // The references bind to the static shapes without copying them; the style changes the shapes
    // but not their places in the list.
    const CDSegment& s1 = curved ? S6() : S1();
    const CDSegment& s2 = curved ? S7() : S2();
    const CDSegment& s3 = curved ? S8() : S3();
    const CDSegment& s4 = curved ? S9() : S4();
    const CDSegment& s5 = curved ? S10() : S5();
    // Bits 0 and 5 are the centre verticals, 1 to 4 the diagonals, 6 and 7 the halves of the
    // middle bar. Bits 8 to 13 run round the border: upper left, lower left, bottom, lower right,
    // upper right, top.
    m_segments = {s1,
                  s2,
                  s2.Mirrored(Mi::H),
                  s2.Mirrored(Mi::V),
                  s2.Mirrored(Mi::HV),
                  s1.Mirrored(Mi::V),
                  s3,
                  s3.Mirrored(Mi::H),
                  s4,
                  s4.Mirrored(Mi::V),
                  s5.Mirrored(Mi::V),
                  s4.Mirrored(Mi::HV),
                  s4.Mirrored(Mi::H),
                  s5};
}

int CDigi14Segment::MaskOf(QChar c)
{
    // Digit 0 is 0x3F00, bits 8 to 13, the whole border; digit 1 is 0x1800, the two right sides.
    static const int digits[10] = {0x3F00, 0x1800, 0x36C0, 0x3CC0, 0x19C0, 0x2DC0, 0x2FC0, 0x3800, 0x3FC0, 0x3DC0};
    // Indexed from 'A', capitals only, so lower case must be converted first. T is 0x2021: the top
    // bar and both centre verticals.
    static const int letters[26] = {0x3BC0, 0x3CA1, 0x2700, 0x3C21, 0x27C0, 0x23C0, 0x2F80, 0x1BC0, 0x2421,
                                    0x1E00, 0x0354, 0x0700, 0x1B06, 0x1B12, 0x3F00, 0x33C0, 0x3F10, 0x33D0,
                                    0x2DC0, 0x2021, 0x1F00, 0x030C, 0x1B18, 0x001E, 0x11E0, 0x240C};
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return digits[c.unicode() - '0'];
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        return letters[c.unicode() - 'A'];
    switch (c.unicode()) {
    case ' ': return 0x0000;
    case '-': return 0x00C0;
    // The low eight bits are all the inner segments, without the border.
    case '*': return 0x00FF;
    case '+': return 0x00E1;
    case '(': return 0x0014;
    case ')': return 0x000A;
    case '\\': return 0x0012;
    case '/': return 0x000C;
    case '\'': return 0x0001;
    default: return -1;
    }
}

CDigiColonDotChar::CDigiColonDotChar()
{
    m_width = 18;
    m_segmentCount = 3;
}

void CDigiColonDotChar::SetElementData(unsigned mask, unsigned style)
{
    CDigiChar::SetElementData(mask, style);
    // The squares look the same in the curved style; only the hiding bit has an effect here.
    m_segments = {D(0), D(1), D(2)};
}

int CDigiColonDotChar::MaskOf(QChar c)
{
    if (c == QLatin1Char(':'))
        return 0x03;
    if (c == QLatin1Char('.'))
        return 0x04;
    return -1;
}
