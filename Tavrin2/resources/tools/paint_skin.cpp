// Paints Tavrin2's skin bitmaps, named by resource identifier. Run once
// after changing a drawing and commit the PNGs:
//   g++ -std=c++17 -fPIC paint_skin.cpp -o /tmp/paint_skin_t2 \
//       $(pkg-config --cflags --libs Qt5Gui) &&
//   QT_QPA_PLATFORM=offscreen /tmp/paint_skin_t2 ../bmp
//
// Strips are horizontal rows of equal frames: normal, hovering, pressed or
// checked, disabled, and for five-frame strips a mask (black shows the
// frame, white keeps what lies behind).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

QString g_root;

const QColor kFace(54, 60, 70);
const QColor kFaceHover(72, 82, 98);
const QColor kFacePressed(30, 110, 190);
const QColor kFaceDisabled(90, 90, 90);
const QColor kAccent(60, 150, 235);
const QColor kEdge(20, 22, 26);

void save(int id, int w, int h, const std::function<void(QPainter&)>& draw, bool opaque = true)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? QColor(Qt::black) : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    const QString path = QStringLiteral("%1/%2.png").arg(g_root).arg(id);
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The dialog background: a dark panel with a lighter rim and a title band.
void dialogBackground(QPainter& p, int w, int h)
{
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(44, 50, 60));
    g.setColorAt(1, QColor(24, 27, 33));
    p.fillRect(0, 0, w, h, g);
    p.fillRect(0, 0, w, 28, QColor(36, 80, 130));
    p.setPen(QPen(kAccent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, w - 2, h - 2));
    p.setPen(QPen(QColor(80, 90, 105), 1));
    p.drawLine(8, 29, w - 9, 29);
}

// A rectangular four-frame button with a play mark at its left.
void rectButton(QPainter& p, int frame, int fw, int fh)
{
    const QColor faces[4] = {kFace, kFaceHover, kFacePressed, kFaceDisabled};
    const QRectF r(frame * fw + 1, 1, fw - 2, fh - 2);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, faces[frame].lighter(frame == 2 ? 90 : 130));
    g.setColorAt(1, faces[frame]);
    p.setPen(QPen(kEdge, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 4, 4);
    // The mark sits at the left, leaving the middle to a caption.
    const QPointF c = QPointF(r.left() + 12, r.center().y()) + (frame == 2 ? QPointF(1, 1) : QPointF());
    QPolygonF tri;
    tri << QPointF(c.x() - 4, c.y() - 6) << QPointF(c.x() + 6, c.y()) << QPointF(c.x() - 4, c.y() + 6);
    p.setPen(Qt::NoPen);
    p.setBrush(frame == 3 ? QColor(150, 150, 150) : QColor(235, 235, 235));
    p.drawPolygon(tri);
}

// A round five-frame button: the mask frame is a black disc on white.
void roundButton(QPainter& p, int frame, int fw, int fh)
{
    const QRectF r(frame * fw + 2, 2, fw - 4, fh - 4);
    if (frame == 4) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(frame * fw, 0, fw, fh), Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(r);
        p.setRenderHint(QPainter::Antialiasing, true);
        return;
    }
    const QColor faces[4] = {QColor(190, 50, 45), QColor(225, 80, 70), QColor(120, 25, 20), kFaceDisabled};
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(frame * fw, 0, fw, fh), QColor(255, 0, 255)); // hidden by the mask
    QRadialGradient g(r.center() - QPointF(fw / 6.0, fh / 6.0), fw / 1.6);
    g.setColorAt(0, faces[frame].lighter(150));
    g.setColorAt(1, faces[frame]);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A record mark: a white ring.
    p.setPen(QPen(frame == 3 ? QColor(170, 170, 170) : QColor(250, 250, 250), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.center(), fw / 6.0, fh / 6.0);
}

// A slider track: a groove over the whole frame.
void track(QPainter& p, int frame, int fw, int fh)
{
    const QRectF r(frame * fw, 0, fw, fh);
    p.fillRect(r, QColor(28, 31, 37));
    const QColor fill[4] = {QColor(70, 78, 92), QColor(85, 95, 112), kAccent, QColor(70, 70, 70)};
    p.setPen(QPen(kEdge, 1));
    p.setBrush(fill[frame]);
    p.drawRoundedRect(QRectF(r.left() + 2, fh / 2.0 - 3, fw - 4, 6), 3, 3);
}

void thumb(QPainter& p, int w, int h)
{
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(230, 230, 230));
    g.setColorAt(1, QColor(150, 160, 175));
    p.setPen(QPen(kEdge, 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    p.setPen(QPen(QColor(90, 100, 115), 1));
    for (int x = w / 2 - 3; x <= w / 2 + 3; x += 3)
        p.drawLine(QPointF(x + 0.5, 5), QPointF(x + 0.5, h - 5));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    g_root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("../bmp");
    QDir().mkpath(g_root);
    // The control kit's own bitmaps, 900 upwards.
    save(900, 240, 180, [](QPainter& p) { dialogBackground(p, 240, 180); });
    save(901, 4 * 80, 28, [](QPainter& p) {
        for (int f = 0; f < 4; ++f)
            rectButton(p, f, 80, 28);
    });
    save(902, 5 * 48, 48, [](QPainter& p) {
        for (int f = 0; f < 5; ++f)
            roundButton(p, f, 48, 48);
    });
    save(903, 4 * 200, 18, [](QPainter& p) {
        for (int f = 0; f < 4; ++f)
            track(p, f, 200, 18);
    });
    save(904, 14, 18, [](QPainter& p) { thumb(p, 14, 18); });
    return 0;
}
