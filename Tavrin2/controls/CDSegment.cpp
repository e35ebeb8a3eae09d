/*
 * Turns a segment's design points into a painter path for one cell. Path scales the points, draws
 * plain ones as lines and hands each run of curve points to FitBezier, which searches for two
 * control points by calling BezierFitError over and over. That function measures how far the run's
 * inner points lie from a candidate curve. Mirrored makes copies of a shape, so one table can
 * serve several places in a character.
 */
#include "CDSegment.h"

#include <cmath>

namespace {

const int kHeight = 83;
const int kMirrorX = 48;
const int kMirrorY = 82;

// The curve in u in [-1, 1], one coordinate: a3 u^3 + a2 u^2 + a1 u + a0.
struct Cubic {
    double a3, a2, a1, a0;
    Cubic(double p0, double c1, double c2, double p3)
    {
        // The coefficients make u = -1 give p0 and u = 1 give p3. With 0, 0, 8, 8 they are -2, 0,
        // 6, 4, so at(0) is 4 and at(1) is 8.
        a3 = (p3 - p0 + 3 * (c1 - c2)) / 8;
        a2 = 3 * (p3 + p0 - c1 - c2) / 8;
        a1 = (p3 - p0) / 2 - a3;
        a0 = (p3 + p0) / 2 - a2;
    }
    double at(double u) const { return ((a3 * u + a2) * u + a1) * u + a0; }
    double slope(double u) const { return (3 * a3 * u + 2 * a2) * u + a1; }
};

struct Curve {
    Cubic x, y;
    // g = B'(u) . (B(u) - q), d = |B(u) - q|^2
    void eval(double u, const QPointF& q, double& g, double& d) const
    {
        const double ex = x.at(u) - q.x(), ey = y.at(u) - q.y();
        // g is half the derivative of d, so it is zero where the curve is nearest to q or turns
        // from nearer to farther.
        g = x.slope(u) * ex + y.slope(u) * ey;
        d = ex * ex + ey * ey;
    }
};

} // namespace

CDSegment::CDSegment(const QVector<QPoint>& points, const QVector<unsigned char>& types)
    : m_points(points), m_types(types)
{
    // Keeps one type for each point: surplus types are dropped and missing ones become 0, which
    // Path draws as a line.
    m_types.resize(m_points.size());
}

CDSegment CDSegment::Mirrored(Mirror m) const
{
    CDSegment out(*this);
    for (QPoint& p : out.m_points) {
        if (m == H || m == HV)
            p.setX(kMirrorX - p.x());
        if (m == V || m == HV)
            p.setY(kMirrorY - p.y());
    }
    return out;
}

double BezierFitError(const QVector<QPointF>& q, const QPointF& c1, const QPointF& c2)
{
    const int m = q.size() - 1;
    const Curve curve{Cubic(q[0].x(), c1.x(), c2.x(), q[m].x()), Cubic(q[0].y(), c1.y(), c2.y(), q[m].y())};
    // This is 1 / (m + 1): with four points m is 3 and the step 0.25, giving nine samples from -1
    // to 1. The limit of 1.01 keeps the last one despite rounding.
    const double step = 2.0 / (2.0 * (m + 1));
    double error = 0;
    for (int j = 1; j < m; ++j) {
        double g, d;
        double ub = -1, bestD = -1, bestG = 0;
        for (double u = -1; u <= 1.01; u += step) {
            curve.eval(u, q[j], g, d);
            if (bestD < 0 || d < bestD) {
                bestD = d;
                bestG = g;
                ub = u;
            }
            // An exact hit leaves bestD and d both 0, so the refinement is skipped and the point
            // adds nothing.
            if (d == 0)
                break;
        }
        if (bestD != 0) {
            // Secant steps on g from the best sample towards its root.
            double u0 = ub, g0 = bestG;
            // The second starting value must differ from the first, so a best sample at the upper
            // end takes its neighbour below.
            double u1 = ub + step > 1 ? 1 - step : ub + step;
            double g1;
            curve.eval(u1, q[j], g1, d);
            for (int guard = 0; guard < 100 && d != 0 && g1 != 0; ++guard) {
                double next = g1 != g0 ? u1 - g1 * (u1 - u0) / (g1 - g0) : (u0 + u1) / 2;
                // Without the clamp a secant step could leave the drawn part of the curve.
                next = std::fmax(-1.0, std::fmin(1.0, next));
                const double moved = std::fabs(next - u1);
                u0 = u1;
                g0 = g1;
                u1 = next;
                curve.eval(u1, q[j], g1, d);
                if (moved < 0.001)
                    break;
            }
        }
        error += d;
    }
    return error;
}

void FitBezier(const QVector<QPointF>& q, QPointF& c1, QPointF& c2)
{
    const int m = q.size() - 1;
    // First guess: each control point continues the end's first chord by its own length.
    c1 = q[1] + (q[1] - q[0]);
    c2 = q[m - 1] + (q[m - 1] - q[m]);
    double best = BezierFitError(q, c1, c2);
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 4; ++k) {
            QPointF& c = k < 2 ? c1 : c2;
            const QPointF& anchor = k < 2 ? q[0] : q[m];
            const bool isX = (k % 2) == 0;
            // Each trial moves one coordinate by f times its distance from the anchor. A success
            // repeats with the same f; a failure is undone and turns back with a third of it: 0.5,
            // -0.167, 0.056, -0.019, then below 0.01 and done.
            double f = 0.5;
            while (std::fabs(f) >= 0.01) {
                const double old = isX ? c.x() : c.y();
                const double moved = old + (old - (isX ? anchor.x() : anchor.y())) * f;
                isX ? c.setX(moved) : c.setY(moved);
                const double error = BezierFitError(q, c1, c2);
                // A coordinate level with its anchor does not move at all; without this exit f
                // would never shrink and the loop would not end.
                if (error == best)
                    break;
                if (error > best) {
                    isX ? c.setX(old) : c.setY(old);
                    f /= -3;
                } else {
                    best = error;
                }
            }
        }
    }
}

QPainterPath CDSegment::Path(const QRectF& cell, int charWidth) const
{
    QPainterPath path;
    if (charWidth <= 0 || m_points.isEmpty())
        return path;
    const double fx = cell.width() / charWidth, fy = cell.height() / kHeight;
    auto exact = [&](int i) { return QPointF(m_points[i].x() * fx + cell.left(), m_points[i].y() * fy + cell.top()); };
    auto pixel = [&](int i) {
        return QPointF(int(m_points[i].x() * fx + cell.left() + 0.5), int(m_points[i].y() * fy + cell.top() + 0.5));
    };
    const int n = m_points.size();
    for (int i = 0; i < n; ++i) {
        if (m_types[i] == MoveTo) {
            path.moveTo(pixel(i));
        } else if (m_types[i] == CurveTo && i > 0) {
            // The run's curve points end before index end; the point there, whatever its type,
            // closes the curve. Types M, C, C, C, L give one curve from point 0 to point 4.
            int end = i;
            while (end < n && m_types[end] == CurveTo)
                ++end;
            if (end >= n) { // a run without an end point: straight lines
                for (; i < n; ++i)
                    path.lineTo(pixel(i));
                break;
            }
            // The fit uses unrounded points, so pixel rounding does not distort the shape; only
            // its results are rounded.
            QVector<QPointF> q;
            for (int j = i - 1; j <= end; ++j)
                q.append(exact(j));
            QPointF c1, c2;
            FitBezier(q, c1, c2);
            path.cubicTo(QPointF(std::lround(c1.x()), std::lround(c1.y())),
                         QPointF(std::lround(c2.x()), std::lround(c2.y())), pixel(end));
            // The end point is already drawn, so the loop goes on after it.
            i = end;
        } else {
            path.lineTo(pixel(i));
        }
    }
    path.closeSubpath();
    return path;
}
