// Paints the images of skin/default. Run once after changing a drawing and
// commit the PNGs:
//   g++ -std=c++17 -fPIC paint_skin.cpp -o /tmp/paint_skin \
//       $(pkg-config --cflags --libs Qt5Gui) &&
//   QT_QPA_PLATFORM=offscreen /tmp/paint_skin ../skin/default
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <functional>

namespace {

const QColor kAccent(60, 140, 231);
const QColor kAccentLight(110, 175, 245);
const QColor kGlyph(235, 235, 235);
const QColor kGlyphHover(255, 255, 255);
const QColor kBar(58, 58, 58);
const QColor kBarHover(80, 80, 80);
const QColor kArrow(110, 110, 110);

QString g_root;

void save(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    const QString path = g_root + "/" + name;
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

QPen glyphPen(const QColor& colour, qreal width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A filled triangle pointing left, right, up or down inside rect.
void triangle(QPainter& p, const QRectF& r, char dir, const QColor& colour)
{
    QPolygonF poly;
    const QPointF c = r.center();
    const qreal a = qMin(r.width(), r.height()) / 2;
    switch (dir) {
    case 'l': poly << QPointF(c.x() - a / 2, c.y()) << QPointF(c.x() + a / 2, c.y() - a) << QPointF(c.x() + a / 2, c.y() + a); break;
    case 'r': poly << QPointF(c.x() + a / 2, c.y()) << QPointF(c.x() - a / 2, c.y() - a) << QPointF(c.x() - a / 2, c.y() + a); break;
    case 'u': poly << QPointF(c.x(), c.y() - a / 2) << QPointF(c.x() - a, c.y() + a / 2) << QPointF(c.x() + a, c.y() + a / 2); break;
    default: poly << QPointF(c.x(), c.y() + a / 2) << QPointF(c.x() - a, c.y() - a / 2) << QPointF(c.x() + a, c.y() - a / 2); break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(poly);
}

void logo(QPainter& p, int size)
{
    const qreal s = size;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccent.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.2, s * 0.2);
    // A lens over a play mark: the recorder's eye.
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.30, s * 0.30);
    p.setBrush(kAccent.darker(140));
    p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.20, s * 0.20);
    QPolygonF play;
    play << QPointF(s * 0.45, s * 0.39) << QPointF(s * 0.61, s * 0.5) << QPointF(s * 0.45, s * 0.61);
    p.setBrush(Qt::white);
    p.drawPolygon(play);
}

void handleBar(QPainter& p, int w, int h, bool vertical, char dir, bool hover)
{
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? kBarHover : kBar);
    p.drawRoundedRect(QRectF(0, 0, w, h), 2, 2);
    const QRectF r = vertical ? QRectF(0, h / 2.0 - 6, w, 12) : QRectF(w / 2.0 - 6, 0, 12, h);
    triangle(p, r, dir, hover ? kAccentLight : kGlyph);
}

void check(QPainter& p, qreal s, const QColor& colour, qreal width)
{
    p.setPen(glyphPen(colour, width));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(s * 0.22, s * 0.52);
    path.lineTo(s * 0.42, s * 0.72);
    path.lineTo(s * 0.80, s * 0.28);
    p.drawPath(path);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: paint_skin SKIN_FOLDER\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);

    save("icon/logo.png", 128, 128, [](QPainter& p) { logo(p, 128); });

    // Title-bar buttons, 23 x 23, light glyphs for dark bars.
    save("icon/sys_min.png", 23, 23, [](QPainter& p) {
        p.setPen(glyphPen(kGlyph, 2));
        p.drawLine(QPointF(6.5, 15.5), QPointF(16.5, 15.5));
    });
    save("icon/sys_max.png", 23, 23, [](QPainter& p) {
        p.setPen(glyphPen(kGlyph, 1.6));
        p.drawRect(QRectF(6.5, 6.5, 10, 10));
        p.drawLine(QPointF(6.5, 7.5), QPointF(16.5, 7.5));
    });
    save("icon/sys_normal.png", 23, 23, [](QPainter& p) {
        p.setPen(glyphPen(kGlyph, 1.6));
        p.drawRect(QRectF(5.5, 8.5, 9, 9));
        p.drawPolyline(QPolygonF() << QPointF(8.5, 8.5) << QPointF(8.5, 5.5) << QPointF(17.5, 5.5)
                                   << QPointF(17.5, 14.5) << QPointF(14.5, 14.5));
    });
    save("icon/sys_cls.png", 23, 23, [](QPainter& p) {
        p.setPen(glyphPen(kGlyph, 2));
        p.drawLine(QPointF(7, 7), QPointF(16, 16));
        p.drawLine(QPointF(16, 7), QPointF(7, 16));
    });

    // Splitter handles: 01/02 vertical bars (7 x 60) pointing left/right,
    // 03/04 horizontal bars (60 x 7) pointing down/up; _1 under the mouse.
    for (bool hover : {false, true}) {
        const QString s = hover ? "_1" : "";
        save("icon/handle01" + s + ".png", 7, 60, [hover](QPainter& p) { handleBar(p, 7, 60, true, 'l', hover); });
        save("icon/handle02" + s + ".png", 7, 60, [hover](QPainter& p) { handleBar(p, 7, 60, true, 'r', hover); });
        save("icon/handle03" + s + ".png", 60, 7, [hover](QPainter& p) { handleBar(p, 60, 7, false, 'd', hover); });
        save("icon/handle04" + s + ".png", 60, 7, [hover](QPainter& p) { handleBar(p, 60, 7, false, 'u', hover); });
    }

    // Check mark over a checked channel button.
    save("icon/hook.png", 44, 44, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 140, 231, 70));
        p.drawRect(QRectF(2, 2, 40, 40));
        p.setBrush(kAccent);
        QPolygonF corner;
        corner << QPointF(22, 42) << QPointF(42, 42) << QPointF(42, 22);
        p.drawPolygon(corner);
        p.setPen(glyphPen(Qt::white, 2.5));
        p.drawLine(QPointF(30, 36), QPointF(33, 39));
        p.drawLine(QPointF(33, 39), QPointF(39, 31));
    });

    // Check box indicators of the style sheet, 16 x 16.
    save("icon/checkbox_off.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(QColor(140, 140, 140), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    });
    save("icon/checkbox_on.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(kAccent, 1));
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
        check(p, 16, Qt::white, 2);
    });
    save("icon/checkbox_disabled.png", 16, 16, [](QPainter& p) {
        p.setPen(QPen(QColor(190, 190, 190), 1));
        p.setBrush(QColor(225, 225, 225));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    });

    // Slider handle of the style sheet, 14 x 14.
    save("icon/slider_handle.png", 14, 14, [](QPainter& p) {
        p.setPen(QPen(kAccent.darker(120), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    });

    // Scroll arrows of the tab bar, 15 x 22.
    save("image/arrowLeft.png", 15, 22, [](QPainter& p) { triangle(p, QRectF(0, 4, 15, 14), 'l', kArrow); });
    save("image/arrowRight.png", 15, 22, [](QPainter& p) { triangle(p, QRectF(0, 4, 15, 14), 'r', kArrow); });
    // Drop-down arrow of combo boxes, 12 x 12.
    save("image/arrowDown.png", 12, 12, [](QPainter& p) { triangle(p, QRectF(0, 0, 12, 12), 'd', kArrow); });
    return 0;
}
