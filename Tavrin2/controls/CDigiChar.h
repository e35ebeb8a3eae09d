#pragma once
// One character of the segment display, designed in a cell 83 units high:
// seven- and fourteen-segment characters 49 wide, the colon/point 18 wide.
#include "CDSegment.h"

#include <QVector>

class QPainter;
class QPen;
class QBrush;

// Style bits of the digit display.
enum : unsigned {
    DS_CURVED = 0x01,
    DS_FOURTEEN = 0x02,
    DS_KEEPASPECT = 0x04,
    DS_HIDEUNLIT = 0x08,
    DS_SOFTOUTLINE = 0x10,
};

class CDigiChar {
public:
    virtual ~CDigiChar() = default;

    // Builds the segments for a mask and the display's style bits.
    virtual void SetElementData(unsigned mask, unsigned style);

    int width() const { return m_width; }
    unsigned mask() const { return m_mask; }
    int segmentCount() const { return m_segmentCount; }
    bool hideUnlit() const { return m_hideUnlit; }
    const QVector<CDSegment>& segments() const { return m_segments; }

    // Lit segments with the lit pen and brush, unlit ones with the others
    // unless they are hidden.
    void Draw(QPainter& p, const QRectF& cell, const QPen& litPen, const QBrush& litBrush, const QPen& unlitPen,
              const QBrush& unlitBrush) const;

protected:
    int m_width = 49;
    unsigned m_mask = 0;
    QVector<CDSegment> m_segments;
    int m_segmentCount = 0;
    bool m_hideUnlit = false;
};

class CDigi7Segment : public CDigiChar {
public:
    CDigi7Segment();
    void SetElementData(unsigned mask, unsigned style) override;
    // The mask of a digit, blank or minus; -1 for others.
    static int MaskOf(QChar c);
};

class CDigi14Segment : public CDigiChar {
public:
    CDigi14Segment();
    void SetElementData(unsigned mask, unsigned style) override;
    // The mask of a digit, blank, minus, letter or sign; -1 for others.
    static int MaskOf(QChar c);
};

class CDigiColonDotChar : public CDigiChar {
public:
    CDigiColonDotChar();
    void SetElementData(unsigned mask, unsigned style) override;
    // ':' lights the upper two squares, '.' the lowest; -1 for others.
    static int MaskOf(QChar c);
};
