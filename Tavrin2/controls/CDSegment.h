#pragma once
// One segment of a digit character: an outline path in design units.
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QVector>

class CDSegment {
public:
    enum : unsigned char { MoveTo = 6, LineTo = 2, CurveTo = 4 };

    CDSegment() = default;
    CDSegment(const QVector<QPoint>& points, const QVector<unsigned char>& types);

    enum Mirror { None, H, V, HV };
    // The shape mirrored about x = 24 (H), y = 41 (V) or both.
    CDSegment Mirrored(Mirror m) const;

    const QVector<QPoint>& points() const { return m_points; }
    const QVector<unsigned char>& types() const { return m_types; }
    int count() const { return m_points.size(); }

    // The outline scaled into a cell of a character charWidth units wide:
    // plain points rounded to pixels, runs of curve points fitted by one
    // cubic Bezier curve.
    QPainterPath Path(const QRectF& cell, int charWidth) const;

private:
    QVector<QPoint> m_points;
    QVector<unsigned char> m_types;
};

// The inner control points of a cubic from q.first() to q.last() that
// passes close to every point of q (at least three points).
void FitBezier(const QVector<QPointF>& q, QPointF& c1, QPointF& c2);
// The fit's error for given control points: the sum of the squared
// distances from the inner points to the curve.
double BezierFitError(const QVector<QPointF>& q, const QPointF& c1, const QPointF& c2);
