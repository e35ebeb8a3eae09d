// Paints the images of skin/default. Run once after changing a drawing and
// commit the PNGs:
//   g++ -std=c++17 -fPIC paint_skin.cpp -o /tmp/paint_skin \
//       $(pkg-config --cflags --libs Qt5Gui) &&
//   QT_QPA_PLATFORM=offscreen /tmp/paint_skin ../skin/default ../images
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <functional>

namespace {

// Several translucent fills below repeat these numbers with an alpha, such as 60, 140, 231 at
// alpha 70 in hook.png and 90 in the pane layouts, so a change of accent has to be made there too.
// The fading line in image/logo.png repeats kAccentLight in the same way.
const QColor kAccent(60, 140, 231);
const QColor kAccentLight(110, 175, 245);
const QColor kGlyph(235, 235, 235);
const QColor kGlyphHover(255, 255, 255);
const QColor kBar(58, 58, 58);
const QColor kBarHover(80, 80, 80);
const QColor kArrow(110, 110, 110);

// Folder that save() puts before a name, read afresh at every call. main() sets it from the first
// argument and changes it once, so where an image lands depends on whether its save() comes before
// or after that change.
QString g_root;

// Gives draw a painter on a transparent w x h image and writes the result under g_root. The
// callback runs before save() returns and gets a fresh painter, so no pen, brush or transform
// carries over from one image to the next. A failed write is reported on stderr and the run goes
// on.
void save(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw)
{
    // The alpha channel is what lets glyphs sit on bars of different colours, and gear() relies on
    // it to cut its hole.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // The painter has to let go of the image before it is read for saving.
    painter.end();
    const QString path = g_root + "/" + name;
    // A name may hold a subfolder such as icon/, which is created here because writing an image
    // does not create folders.
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Round caps do real work here: strokes drawn as separate lines meet without a notch, and a single
// drawPoint comes out as a round dot.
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
    // The size comes from the shorter side of r: a is half of it, the base is 2a long and the
    // triangle is a deep, half on each side of the centre. For a box of 15 x 14, a is 7, so the
    // base is 14 and the depth 7.
    QPolygonF poly;
    const QPointF c = r.center();
    const qreal a = qMin(r.width(), r.height()) / 2;
    switch (dir) {
    case 'l': poly << QPointF(c.x() - a / 2, c.y()) << QPointF(c.x() + a / 2, c.y() - a) << QPointF(c.x() + a / 2, c.y() + a); break;
    case 'r': poly << QPointF(c.x() + a / 2, c.y()) << QPointF(c.x() - a / 2, c.y() - a) << QPointF(c.x() - a / 2, c.y() + a); break;
    // In Qt's coordinates y grows downwards, so the tip of an upward triangle has the smaller y.
    case 'u': poly << QPointF(c.x(), c.y() - a / 2) << QPointF(c.x() - a, c.y() + a / 2) << QPointF(c.x() + a, c.y() + a / 2); break;
    // Any letter other than l, r and u ends up here and points down; callers pass 'd'.
    default: poly << QPointF(c.x(), c.y() + a / 2) << QPointF(c.x() - a, c.y() - a / 2) << QPointF(c.x() + a, c.y() - a / 2); break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(poly);
}

// Measurements are fractions of size, so the drawing scales as a whole. At 128 the plate starts
// 5.12 in from the edge and is 117.76 wide.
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
    // The triangle is shifted right of the middle on purpose: its corners average (0.45 + 0.61 +
    // 0.45) / 3, about 0.503, so its weight lies on the centre of the lens. The corners stay
    // inside the dark circle of radius 0.20.
    play << QPointF(s * 0.45, s * 0.39) << QPointF(s * 0.61, s * 0.5) << QPointF(s * 0.45, s * 0.61);
    p.setBrush(Qt::white);
    p.drawPolygon(play);
}

void handleBar(QPainter& p, int w, int h, bool vertical, char dir, bool hover)
{
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? kBarHover : kBar);
    p.drawRoundedRect(QRectF(0, 0, w, h), 2, 2);
    // A box 12 long, centred on the long side of the bar. On a 7 x 60 bar it runs from y 24 to 36,
    // and the narrow side of 7 then decides the size of the triangle, 7 high and 3.5 deep.
    const QRectF r = vertical ? QRectF(0, h / 2.0 - 6, w, 12) : QRectF(w / 2.0 - 6, 0, 12, h);
    triangle(p, r, dir, hover ? kAccentLight : kGlyph);
}

// The corners are fractions of the side s: for 16 they are about (3.5, 8.3), (6.7, 11.5) and
// (12.8, 4.5), inside a check box drawn from 1.5 to 14.5.
void check(QPainter& p, qreal s, const QColor& colour, qreal width)
{
    p.setPen(glyphPen(colour, width));
    // drawPath would fill even an open path with the brush the caller left behind.
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(s * 0.22, s * 0.52);
    path.lineTo(s * 0.42, s * 0.72);
    path.lineTo(s * 0.80, s * 0.28);
    p.drawPath(path);
}


// Title-bar glyph: a gear.
void gear(QPainter& p, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Centre of a 23 x 23 image. Callers with another size move or scale the painter first, and
    // the transforms in the loop add to theirs.
    const QPointF c(11.5, 11.5);
    for (int i = 0; i < 8; ++i) {
        // Saving and restoring keeps each tooth's turn separate; otherwise the translations and
        // rotations would pile up from one pass to the next.
        p.save();
        p.translate(c);
        p.rotate(i * 45);
        // A tooth reaches from radius 4 to 8, and the disc of radius 5.5 drawn afterwards covers
        // its inner end, so the teeth join it without a gap.
        p.drawRect(QRectF(-1.6, -8, 3.2, 4));
        p.restore();
    }
    p.drawEllipse(c, 5.5, 5.5);
    // Clear mode erases to full transparency whatever the brush colour, which makes the hub a real
    // hole that shows the background. The normal mode is put back afterwards for whatever the
    // caller draws next.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(c, 2.4, 2.4);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Top view of the vehicle inside 220 x 280, nose up.
const QRectF kBody(70, 42, 80, 196);

// The lamp and door overlays repeat positions from this drawing as plain numbers, so moving a part
// here means moving it in turnSignal() and in images 3 to 6 as well. The vehicle is symmetrical
// about x 110, half of 220.
void vehicle(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    // The wheels come first so that the body hides their inner edge: the left ones span x 64 to 74
    // and the body starts at 70, leaving 6 visible.
    for (qreal y : {70.0, 190.0})
        for (qreal x : {64.0, 146.0})
            p.drawRoundedRect(QRectF(x, y, 10, 30), 3, 3);
    // The gradient runs only across the width, darker at both flanks and lightest along the
    // middle, which makes the flat shape look rounded.
    QLinearGradient body(kBody.left(), 0, kBody.right(), 0);
    body.setColorAt(0, QColor(150, 156, 166));
    body.setColorAt(0.5, QColor(205, 210, 218));
    body.setColorAt(1, QColor(150, 156, 166));
    p.setPen(QPen(QColor(90, 94, 100), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(kBody, 26, 30);
    // Mirrors.
    p.setBrush(QColor(120, 125, 133));
    // Drawn after the body and overlapping it by 2, so the mirrors look attached. They keep the
    // body's outline pen.
    p.drawRoundedRect(QRectF(60, 98, 12, 7), 2, 2);
    p.drawRoundedRect(QRectF(148, 98, 12, 7), 2, 2);
    // Windscreen, roof and rear window.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 80, 105));
    QPainterPath front;
    front.moveTo(80, 112);
    // The curve goes only halfway to its control point: between ends at y 112 with the control at
    // 88, the top edge peaks at y 100.
    front.quadTo(110, 88, 140, 112);
    front.lineTo(136, 130);
    front.quadTo(110, 122, 84, 130);
    front.closeSubpath();
    p.drawPath(front);
    QPainterPath rear;
    rear.moveTo(84, 196);
    rear.quadTo(110, 202, 136, 196);
    rear.lineTo(139, 212);
    rear.quadTo(110, 224, 81, 212);
    rear.closeSubpath();
    p.drawPath(rear);
    p.setBrush(QColor(175, 180, 190));
    // Spans y 132 to 194, which leaves a strip of 2 between it and the corners of the windscreen
    // at 130 and of the rear window at 196.
    p.drawRoundedRect(QRectF(84, 132, 52, 62), 8, 8);
    // Lamps when off.
    p.setBrush(QColor(230, 230, 215));
    // The front lamps are centred on x 85 and 135, the values used for the beams in image/4.png.
    // The rear ones below are centred on 86 and 134, as in image/3.png.
    p.drawEllipse(QRectF(78, 46, 14, 7));
    p.drawEllipse(QRectF(128, 46, 14, 7));
    p.setBrush(QColor(110, 40, 40));
    p.drawRoundedRect(QRectF(78, 230, 16, 5), 2, 2);
    p.drawRoundedRect(QRectF(126, 230, 16, 5), 2, 2);
}

// Solid out to 35 percent of the radius, then fading to nothing at the rim. A radius of 11 gives a
// solid core of 3.85.
void glow(QPainter& p, const QPointF& at, qreal radius, const QColor& colour)
{
    QRadialGradient g(at, radius);
    // The outer stop is the same colour with alpha 0, so only the opacity falls off and the hue
    // stays.
    QColor clear = colour;
    clear.setAlpha(0);
    g.setColorAt(0, colour);
    g.setColorAt(0.35, colour);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(at, radius, radius);
}

// A turn arrow beside the vehicle and the lamps of that side lit.
void turnSignal(QPainter& p, bool left)
{
    const QColor amber(255, 170, 0);
    // The nose is up, so the vehicle's left is also the left of the picture. Both points lie just
    // inside the body's corners, front and rear.
    const qreal lampX = left ? 80 : 140;
    glow(p, QPointF(lampX, 50), 11, amber);
    glow(p, QPointF(lampX, 232), 11, amber);
    QPolygonF arrow;
    // x is the tip of the arrow and d the direction from the tip to the tail, so one list of
    // points serves both sides. The left arrow runs from 12 to 58 and the right one from 208 back
    // to 162, mirrored about x 110.
    const qreal x = left ? 12 : 208, d = left ? 1 : -1;
    arrow << QPointF(x, 140) << QPointF(x + d * 26, 118) << QPointF(x + d * 26, 131)
          << QPointF(x + d * 46, 131) << QPointF(x + d * 46, 149) << QPointF(x + d * 26, 149)
          << QPointF(x + d * 26, 162);
    p.setPen(Qt::NoPen);
    p.setBrush(amber);
    p.drawPolygon(arrow);
}

// A unit label for the speed button, 48 x 24.
void unitLabel(QPainter& p, const QString& text)
{
    // This pen draws the border and, further down, the text, since drawText takes its colour from
    // the pen.
    p.setPen(QPen(QColor(255, 180, 1), 1));
    p.setBrush(QColor(40, 40, 40));
    // The half-unit inset puts the 1-wide border exactly on a row of pixels; on whole coordinates
    // antialiasing would smear it over two.
    p.drawRoundedRect(QRectF(0.5, 0.5, 47, 23), 4, 4);
    QFont font;
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, 48, 24), Qt::AlignCenter, text);
}

// The pane-count glyphs of the monitor tool bar: rectangles in 41 x 25.
void paneGlyph(QPainter& p, int kind, bool pressed)
{
    QLinearGradient bg(0, 0, 0, 25);
    bg.setColorAt(0, pressed ? QColor(205, 205, 205) : QColor(249, 249, 249));
    bg.setColorAt(1, pressed ? QColor(180, 180, 180) : QColor(221, 218, 217));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRect(QRectF(0, 0, 41, 25));
    const QColor ink = pressed ? kAccent : QColor(95, 95, 95);
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::NoBrush);
    // Centred in the button: (41 - 18) / 2 is 11.5 and (25 - 16) / 2 is 4.5. The halves also keep
    // the 1-wide outline sharp.
    const QRectF box(11.5, 4.5, 18, 16);
    p.drawRect(box);
    // Both helpers measure from the top left corner of box, so the numbers in the cases run from 0
    // to 18 across and 0 to 16 down.
    auto vline = [&](qreal x, qreal y0, qreal y1) { p.drawLine(QPointF(box.left() + x, box.top() + y0), QPointF(box.left() + x, box.top() + y1)); };
    auto hline = [&](qreal y, qreal x0, qreal x1) { p.drawLine(QPointF(box.left() + x0, box.top() + y), QPointF(box.left() + x1, box.top() + y)); };
    switch (kind) {
    case 1: // 1 pane
        break;
    case 2: // 4 panes
        vline(9, 0, 16); hline(8, 0, 18);
        break;
    case 3: // 6 panes: a large one and five small
        // The large pane is 12 x 11. The short horizontal line splits the column on its right in
        // two, and the bottom row is cut at 6 and 12 into three: 1 + 2 + 3 = 6.
        vline(12, 0, 16); hline(11, 0, 18); vline(6, 11, 16); hline(5.5, 12, 18);
        break;
    case 4: // 8 panes: a large one and seven small
        // The large pane is 13.5 x 12, with three panes of height 4 on its right and four of width
        // 4.5 below: 1 + 3 + 4 = 8.
        vline(13.5, 0, 16); hline(12, 0, 18); vline(4.5, 12, 16); vline(9, 12, 16);
        hline(4, 13.5, 18); hline(8, 13.5, 18);
        break;
    case 5: // 9 panes
        // Thirds of the box: 18 / 3 is 6 across, and 16 / 3 is about 5.33 down.
        vline(6, 0, 16); vline(12, 0, 16); hline(5.33, 0, 18); hline(10.67, 0, 18);
        break;
    default: // 16 panes
        for (qreal f : {4.5, 9.0, 13.5}) vline(f, 0, 16);
        for (qreal f : {4.0, 8.0, 12.0}) hline(f, 0, 18);
        break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before any text is drawn, because Qt's fonts need the application object. It
    // also removes the options Qt itself understands from argc and argv, so the checks below see
    // only the folders.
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
        // A second stroke one unit below the top edge thickens it into a title strip. Together the
        // two 1.6-wide strokes cover y 5.7 to 8.3.
        p.drawLine(QPointF(6.5, 7.5), QPointF(16.5, 7.5));
    });
    save("icon/sys_normal.png", 23, 23, [](QPainter& p) {
        p.setPen(glyphPen(kGlyph, 1.6));
        p.drawRect(QRectF(5.5, 8.5, 9, 9));
        // The rear window is an open line that starts on the top edge of the front one and ends on
        // its right edge, so the hidden part is never drawn.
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
        // The suffix goes before the extension, giving handle01.png and handle01_1.png.
        const QString s = hover ? "_1" : "";
        save("icon/handle01" + s + ".png", 7, 60, [hover](QPainter& p) { handleBar(p, 7, 60, true, 'l', hover); });
        save("icon/handle02" + s + ".png", 7, 60, [hover](QPainter& p) { handleBar(p, 7, 60, true, 'r', hover); });
        save("icon/handle03" + s + ".png", 60, 7, [hover](QPainter& p) { handleBar(p, 60, 7, false, 'd', hover); });
        save("icon/handle04" + s + ".png", 60, 7, [hover](QPainter& p) { handleBar(p, 60, 7, false, 'u', hover); });
    }

    // Check mark over a checked channel button.
    save("icon/hook.png", 44, 44, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        // The low alpha only tints the area, so what lies beneath the image still shows through.
        p.setBrush(QColor(60, 140, 231, 70));
        p.drawRect(QRectF(2, 2, 40, 40));
        p.setBrush(kAccent);
        QPolygonF corner;
        // A right triangle in the bottom right corner. Its long side is the line x + y = 64, and
        // the ends and bend of the tick have sums of 66, 72 and 70, so they lie on the coloured
        // part.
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
        // The same box as in the off and disabled images, so the indicator does not shift when its
        // state changes.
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
    // Title bar of the main window: preferences and version, 23 x 23.
    save("icon/preference.png", 23, 23, [](QPainter& p) { gear(p, kGlyph); });
    save("icon/sys_ver.png", 23, 23, [](QPainter& p) {
        p.setPen(glyphPen(kGlyph, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(11.5, 11.5), 8, 8);
        p.setPen(glyphPen(kGlyph, 2));
        // With the round cap this is a dot 2 across, and with the stroke below it makes a letter i
        // in the circle.
        p.drawPoint(QPointF(11.5, 7.5));
        p.drawLine(QPointF(11.5, 10.5), QPointF(11.5, 15.5));
    });
    // Logo band under the company text, 220 x 60; the bar shows x 10-220, y 5-50.
    save("image/logo.png", 220, 60, [](QPainter& p) {
        // The gradient starts and ends with the rectangle it fills, x 10 to 220, so the band
        // reaches alpha 0 exactly at its right end. The stop at 0.55 falls at x 125.5.
        QLinearGradient band(10, 0, 220, 0);
        band.setColorAt(0, kAccent.darker(115));
        band.setColorAt(0.55, QColor(60, 140, 231, 110));
        band.setColorAt(1, QColor(60, 140, 231, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(band);
        p.drawRect(QRectF(10, 5, 210, 45));
        QLinearGradient line(10, 0, 220, 0);
        line.setColorAt(0, kAccentLight);
        line.setColorAt(1, QColor(110, 175, 245, 0));
        p.setBrush(line);
        // Covers the last two rows of the band, which ends at y 50.
        p.drawRect(QRectF(10, 48, 210, 2));
        QFont font;
        font.setPixelSize(10);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 190));
        p.drawText(QRectF(14, 31, 200, 14), Qt::AlignLeft | Qt::AlignVCenter, "TORVANE");
    });

    // Vehicle status display, 220 x 280: the vehicle, then one overlay per
    // status bit (left turn, right turn, brake, headlights, reverse, door).
    save("image/0.png", 220, 280, [](QPainter& p) { vehicle(p); });
    // The overlays share the 220 x 280 size of image 0 and are transparent outside their own
    // marks, so they line up when laid over it at the same origin.
    save("image/1.png", 220, 280, [](QPainter& p) { turnSignal(p, true); });
    save("image/2.png", 220, 280, [](QPainter& p) { turnSignal(p, false); });
    save("image/3.png", 220, 280, [](QPainter& p) {
        const QColor red(255, 40, 40);
        glow(p, QPointF(86, 233), 14, red);
        glow(p, QPointF(134, 233), 14, red);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        // Centred on x 110 and just behind the body, which ends at y 238.
        p.drawRoundedRect(QRectF(96, 240, 28, 4), 2, 2);
    });
    save("image/4.png", 220, 280, [](QPainter& p) {
        for (qreal x : {85.0, 135.0}) {
            QPolygonF beam;
            // The beam widens from 10 at the lamp to 36 at the top. For x 85 it spans 67 to 103
            // there and for x 135 it spans 117 to 153, so the two never overlap.
            beam << QPointF(x - 5, 46) << QPointF(x + 5, 46) << QPointF(x + 18, 6) << QPointF(x - 18, 6);
            QLinearGradient g(0, 46, 0, 6);
            g.setColorAt(0, QColor(255, 245, 160, 230));
            g.setColorAt(1, QColor(255, 245, 160, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawPolygon(beam);
            glow(p, QPointF(x, 49), 8, QColor(255, 250, 200));
        }
    });
    save("image/5.png", 220, 280, [](QPainter& p) {
        glow(p, QPointF(104, 236), 9, QColor(255, 255, 255));
        glow(p, QPointF(116, 236), 9, QColor(255, 255, 255));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        QPolygonF arrow;
        // Points down, away from the nose, and starts at y 248, clear of the body.
        arrow << QPointF(110, 276) << QPointF(98, 260) << QPointF(105, 260) << QPointF(105, 248)
              << QPointF(115, 248) << QPointF(115, 260) << QPointF(122, 260);
        p.drawPolygon(arrow);
    });
    save("image/6.png", 220, 280, [](QPainter& p) {
        // The driver's door swung open.
        QPolygonF door;
        // The panel swings from the left flank at x 72 out to x 32 and back towards the rear. The
        // dashed line below follows the flank from the same hinge.
        door << QPointF(72, 156) << QPointF(72, 160) << QPointF(36, 192) << QPointF(32, 188);
        p.setPen(QPen(QColor(0, 200, 255), 2));
        p.setBrush(QColor(0, 200, 255, 120));
        p.drawPolygon(door);
        p.setPen(QPen(QColor(0, 200, 255), 2, Qt::DashLine));
        p.drawLine(QPointF(72, 158), QPointF(72, 196));
    });
    save("image/KMH.png", 48, 24, [](QPainter& p) { unitLabel(p, "km/h"); });
    save("image/MPH.png", 48, 24, [](QPainter& p) { unitLabel(p, "mph"); });
    // Video pane bar buttons, 18 x 18, light glyphs for the dark bar; the
    // second of each pair is the checked or pressed look.
    for (bool on : {false, true}) {
        const QColor ink = on ? QColor(255, 210, 60) : kGlyph;
        save(on ? "image/record.png" : "image/unrecord.png", 18, 18, [on, ink](QPainter& p) {
            p.setPen(QPen(ink, 1.4));
            p.setBrush(on ? QColor(225, 40, 40) : QColor(110, 110, 110));
            p.drawEllipse(QPointF(9, 9), 5.5, 5.5);
        });
        save(on ? "image/snapshot2.png" : "image/snapshot.png", 18, 18, [ink](QPainter& p) {
            p.setPen(QPen(ink, 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(2.5, 5.5, 13, 9), 1.5, 1.5);
            p.drawRect(QRectF(6.5, 3.5, 5, 2));
            p.drawEllipse(QPointF(9, 10), 2.6, 2.6);
        });
        save(on ? "image/color2.png" : "image/color.png", 18, 18, [ink](QPainter& p) {
            const QColor spots[3] = {QColor(230, 60, 60), QColor(60, 200, 80), QColor(60, 120, 240)};
            const QPointF at[3] = {QPointF(9, 6), QPointF(6, 11), QPointF(12, 11)};
            p.setPen(Qt::NoPen);
            for (int i = 0; i < 3; ++i) {
                p.setBrush(spots[i]);
                // The spots overlap and the later ones lie on top. The lower two reach about 7.2
                // from the middle, within the ring of radius 8.
                p.drawEllipse(at[i], 3.6, 3.6);
            }
            p.setPen(QPen(ink, 1.0));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(9, 9), 8, 8);
        });
    }

    // Play tool bar under the time line, 30 x 30: pane layouts, full screen,
    // play commands, zoom and sound.
    for (int n : {1, 4, 6, 9, 16}) {
        save(QString("image/s%1.png").arg(n), 30, 30, [n](QPainter& p) {
            // 6 and 9 both fall through to three columns, and the next line then gives 6 only two
            // rows. A new count in the list above needs its own case here unless it fits three
            // columns.
            const int cols = n == 1 ? 1 : n == 4 ? 2 : n == 16 ? 4 : 3;
            const int rows = n == 6 ? 2 : cols;
            // The grid fills a 20 x 20 square with a margin of 5. For 6 panes a cell is about 6.67
            // x 10.
            const qreal w = 20.0 / cols, h = 20.0 / rows;
            p.setPen(QPen(kGlyph, 1.2));
            p.setBrush(QColor(60, 140, 231, 90));
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    p.drawRect(QRectF(5 + c * w, 5 + r * h, w, h));
        });
    }
    save("image/sFull.png", 30, 30, [](QPainter& p) {
        p.setPen(glyphPen(kGlyph, 2));
        p.setBrush(Qt::NoBrush);
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                // sx and sy pick a corner at 6 or 24 on each axis, and subtracting along the same
                // sign turns the arms back towards the centre. For sx -1 and sy 1 the corner is
                // (6, 24) and the arms end at (12, 24) and (6, 18).
                const QPointF c(15 + sx * 9, 15 + sy * 9);
                p.drawLine(c, c - QPointF(sx * 6, 0));
                p.drawLine(c, c - QPointF(0, sy * 6));
            }
    });
    // Draws with whatever pen and brush the painter holds, so callers set both first. x is the
    // flat side and x + w the tip.
    auto play = [](QPainter& p, qreal x, qreal w) {
        QPolygonF t;
        t << QPointF(x, 8) << QPointF(x + w, 15) << QPointF(x, 22);
        p.drawPolygon(t);
    };
    // The mirror image of play: here x is the tip and x + w the flat side.
    auto back = [](QPainter& p, qreal x, qreal w) {
        QPolygonF t;
        t << QPointF(x + w, 8) << QPointF(x, 15) << QPointF(x + w, 22);
        p.drawPolygon(t);
    };
    save("image/Play.png", 30, 30, [play](QPainter& p) {
        p.setPen(Qt::NoPen); p.setBrush(kGlyph); play(p, 10, 12);
    });
    save("image/Pause.png", 30, 30, [](QPainter& p) {
        p.setPen(Qt::NoPen); p.setBrush(kGlyph);
        p.drawRect(QRectF(9, 8, 4, 14)); p.drawRect(QRectF(17, 8, 4, 14));
    });
    save("image/Stop.png", 30, 30, [](QPainter& p) {
        p.setPen(Qt::NoPen); p.setBrush(kGlyph); p.drawRoundedRect(QRectF(9, 9, 12, 12), 1.5, 1.5);
    });
    save("image/Slow.png", 30, 30, [back](QPainter& p) {
        p.setPen(Qt::NoPen); p.setBrush(kGlyph); back(p, 5, 10); back(p, 15, 10);
    });
    save("image/Fast.png", 30, 30, [play](QPainter& p) {
        p.setPen(Qt::NoPen); p.setBrush(kGlyph); play(p, 5, 10); play(p, 15, 10);
    });
    save("image/Next.png", 30, 30, [play](QPainter& p) {
        // The bar stands 1 beyond the tip. Prev.png is the mirror image about x 15, with its bar
        // at 7 to 10 and the triangle at 11 to 22.
        p.setPen(Qt::NoPen); p.setBrush(kGlyph); play(p, 8, 11); p.drawRect(QRectF(20, 8, 3, 14));
    });
    save("image/Prev.png", 30, 30, [back](QPainter& p) {
        p.setPen(Qt::NoPen); p.setBrush(kGlyph); back(p, 11, 11); p.drawRect(QRectF(7, 8, 3, 14));
    });
    save("image/PlayRewind.png", 30, 30, [back](QPainter& p) {
        p.setPen(Qt::NoPen); p.setBrush(kGlyph); back(p, 9, 12);
    });
    auto magnifier = [](QPainter& p, bool plus) {
        p.setPen(glyphPen(kGlyph, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(13, 13), 6.5, 6.5);
        // The handle starts just outside the lens, whose rim crosses the diagonal at about 17.6.
        p.drawLine(QPointF(18, 18), QPointF(24, 24));
        // The horizontal stroke alone makes the minus; the plus adds a vertical one of the same
        // length.
        p.drawLine(QPointF(10, 13), QPointF(16, 13));
        if (plus)
            p.drawLine(QPointF(13, 10), QPointF(13, 16));
    };
    save("image/narrow.png", 30, 30, [magnifier](QPainter& p) { magnifier(p, false); });
    save("image/wide.png", 30, 30, [magnifier](QPainter& p) { magnifier(p, true); });
    auto speaker = [](QPainter& p) {
        QPolygonF s;
        s << QPointF(5, 12) << QPointF(10, 12) << QPointF(16, 6) << QPointF(16, 24) << QPointF(10, 18) << QPointF(5, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(kGlyph);
        p.drawPolygon(s);
    };
    save("image/sound.png", 30, 30, [speaker](QPainter& p) {
        speaker(p);
        // speaker() leaves the pen switched off, so the waves need one of their own.
        p.setPen(glyphPen(kGlyph, 1.6));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree from three o'clock, anticlockwise. Starting at
        // -60 and spanning 120 gives the right-hand part of the ellipse, evenly above and below y
        // 15.
        p.drawArc(QRectF(12, 10, 8, 10), -60 * 16, 120 * 16);
        p.drawArc(QRectF(11, 6, 14, 18), -60 * 16, 120 * 16);
    });
    save("image/nosound.png", 30, 30, [speaker](QPainter& p) {
        speaker(p);
        p.setPen(glyphPen(QColor(230, 80, 80), 2));
        p.drawLine(QPointF(19, 11), QPointF(26, 19));
        p.drawLine(QPointF(26, 11), QPointF(19, 19));
    });

    // The disk and folder pages of the left panel: file items 16 x 16, the
    // Repair button 40 x 40, the tool row 25 x 25.
    save("icon/video.PNG", 16, 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(1, 3, 10, 10), 1.5, 1.5);
        QPolygonF lens;
        lens << QPointF(11, 8) << QPointF(15, 4.5) << QPointF(15, 11.5);
        p.drawPolygon(lens);
    });
    save("icon/repair.png", 40, 40, [](QPainter& p) {
        p.setPen(glyphPen(kGlyph, 5));
        p.drawLine(QPointF(10, 30), QPointF(24, 16));
        p.setPen(glyphPen(kAccentLight, 4));
        p.setBrush(Qt::NoBrush);
        // The arc runs from 200 degrees through 290 more to 130, leaving a gap of 70 degrees on
        // the left that forms the jaw.
        p.drawArc(QRectF(20, 6, 14, 14), 200 * 16, 290 * 16);
    });
    save("icon/export.png", 25, 25, [](QPainter& p) {
        p.setPen(glyphPen(kGlyph, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3.5, 9.5, 18, 12), 2, 2);
        p.setPen(glyphPen(kAccentLight, 2));
        // The shaft starts inside the box and crosses its top edge at y 9.5; it is drawn after the
        // box so that it lies over that edge.
        p.drawLine(QPointF(12.5, 15), QPointF(12.5, 3));
        p.drawLine(QPointF(8.5, 7), QPointF(12.5, 3));
        p.drawLine(QPointF(16.5, 7), QPointF(12.5, 3));
    });
    save("icon/config.png", 25, 25, [](QPainter& p) {
        // Moves the gear's centre from 11.5 to 12.5, the middle of a 25 x 25 image.
        p.translate(1, 1);
        gear(p, kGlyph);
    });
    save("icon/adddir.png", 25, 25, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 180, 60));
        QPolygonF folder;
        folder << QPointF(2, 6) << QPointF(9, 6) << QPointF(11, 8) << QPointF(21, 8) << QPointF(21, 20) << QPointF(2, 20);
        p.drawPolygon(folder);
        p.setPen(glyphPen(Qt::white, 2.2));
        p.drawLine(QPointF(11.5, 10.5), QPointF(11.5, 18));
        p.drawLine(QPointF(7.75, 14.25), QPointF(15.25, 14.25));
    });

    // The panes' images (":/resources/images/"), into the second folder.
    if (argc > 2) {
        // From here on save() writes to the second folder, so images for the skin must be saved
        // above this line. Without a second argument none of the images below are written.
        g_root = QString::fromLocal8Bit(argv[2]);
        // Arrow of the folded side bar, 10 x 16.
        save("arrow_left.png", 10, 16, [](QPainter& p) { triangle(p, QRectF(0, 0, 10, 16), 'l', QColor(200, 200, 200)); });
        // Monitor tool-bar commands, 16 x 16, dark glyphs for the light bar.
        const QColor ink(70, 70, 70);
        save("stop.png", 16, 16, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 50, 50));
            p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
        });
        save("snapshot.png", 16, 16, [ink](QPainter& p) {
            p.setPen(QPen(ink, 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
            p.drawRect(QRectF(5.5, 2.5, 5, 2));
            p.drawEllipse(QPointF(8, 9), 2.6, 2.6);
        });
        save("unrecord.png", 16, 16, [ink](QPainter& p) {
            p.setPen(QPen(ink, 1.3));
            p.setBrush(QColor(200, 200, 200));
            p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
        });
        save("audio.png", 16, 16, [ink](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            QPolygonF speaker;
            speaker << QPointF(2, 6) << QPointF(5, 6) << QPointF(9, 2.5) << QPointF(9, 13.5) << QPointF(5, 10) << QPointF(2, 10);
            p.drawPolygon(speaker);
            p.setPen(QPen(ink, 1.2));
            p.setBrush(Qt::NoBrush);
            // Both arcs are centred on y 8, the middle of the speaker, and end at x 12 and 15.
            p.drawArc(QRectF(7, 5, 5, 6), -60 * 16, 120 * 16);
            p.drawArc(QRectF(7, 2.5, 8, 11), -60 * 16, 120 * 16);
        });
        // Playback pane bars: top-bar buttons 40 x 20, play-bar buttons
        // 27 x 23, the slider's block and the configure icon.
        const QColor dark(70, 70, 70);
        for (bool pressed : {false, true}) {
            const QColor glyph = pressed ? kAccent : dark;
            // Two naming schemes meet in this loop: the top-bar images have no suffix when
            // unpressed, while the play-bar ones use _normal, as set in state below.
            const QString press = pressed ? "_press" : "";
            save("play_open" + press + ".png", 40, 20, [glyph](QPainter& p) {
                p.setPen(QPen(glyph, 1.3));
                p.setBrush(Qt::NoBrush);
                p.drawRect(QRectF(13.5, 6.5, 13, 9));
                p.drawLine(QPointF(13.5, 6.5), QPointF(17, 4.5));
                p.drawLine(QPointF(17, 4.5), QPointF(21, 4.5));
            });
            save("play_screenshot" + press + ".png", 40, 20, [glyph](QPainter& p) {
                p.setPen(QPen(glyph, 1.3));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(13.5, 5.5, 13, 9), 1.5, 1.5);
                p.drawEllipse(QPointF(20, 10), 2.6, 2.6);
            });
            save("play_save" + press + ".png", 40, 20, [glyph, pressed](QPainter& p) {
                p.setPen(QPen(glyph, 1.3));
                p.setBrush(pressed ? QColor(225, 40, 40) : QColor(200, 200, 200));
                p.drawEllipse(QPointF(20, 10), 5, 5);
            });
            const QString state = pressed ? "_press" : "_normal";
            save("stop" + state + ".png", 27, 23, [glyph](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(glyph);
                p.drawRect(QRectF(9, 7, 9, 9));
            });
            save("fast" + state + ".png", 27, 23, [glyph](QPainter& p) {
                // The boxes overlap but the triangles do not: with a of 5 they span x 7.5 to 12.5
                // and 14.5 to 19.5, so the pair is centred on 13.5, half of 27.
                triangle(p, QRectF(5, 5, 10, 13), 'r', glyph);
                triangle(p, QRectF(12, 5, 10, 13), 'r', glyph);
            });
            save("slow" + state + ".png", 27, 23, [glyph](QPainter& p) {
                triangle(p, QRectF(5, 5, 10, 13), 'l', glyph);
                triangle(p, QRectF(12, 5, 10, 13), 'l', glyph);
            });
        }
        save("play.png", 27, 23, [dark](QPainter& p) { triangle(p, QRectF(6, 4, 15, 15), 'r', dark); });
        save("pause.png", 27, 23, [dark](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(dark);
            p.drawRect(QRectF(9, 6, 3, 11));
            p.drawRect(QRectF(15, 6, 3, 11));
        });
        save("slideBlock.png", 23, 11, [](QPainter& p) {
            p.setPen(QPen(QColor(120, 120, 120), 1));
            p.setBrush(QColor(245, 245, 245));
            p.drawRoundedRect(QRectF(0.5, 0.5, 22, 10), 4, 4);
        });
        save("configIcon.png", 18, 18, [](QPainter& p) {
            // Scaling by 18 / 23 takes the gear's centre from 11.5 to 9, the middle of this image,
            // and shrinks its teeth and hole in proportion.
            p.scale(18.0 / 23.0, 18.0 / 23.0);
            gear(p, kGlyph);
        });
        // PTZ cursors, 24 x 24: a dot in the centre zone, else an arrow
        // pointing the zone's way.
        const char* const ptzNames[9] = {"ptzcenter", "ptzup", "ptzdown", "ptzleft", "ptzright",
                                         "ptzleftup", "ptzleftdown", "ptzrightup", "ptzrightdown"};
        // Goes with ptzNames index by index, so the two must be reordered together. The angles are
        // clockwise on screen from an arrow pointing right: -90 is up and 45 is down to the right.
        // The entry for zone 0 is not used.
        const qreal ptzAngles[9] = {0, -90, 90, 180, 0, -135, 135, -45, 45};
        for (int zone = 0; zone < 9; ++zone) {
            const qreal angle = ptzAngles[zone];
            save(QString("%1.png").arg(ptzNames[zone]), 24, 24, [zone, angle](QPainter& p) {
                p.setPen(QPen(Qt::black, 1.2));
                p.setBrush(Qt::white);
                if (zone == 0) {
                    p.drawEllipse(QPointF(12, 12), 5, 5);
                    // Leaves only the drawing; save() still writes the dot.
                    return;
                }
                // Moving first and turning second rotates the arrow about the centre of the cursor
                // rather than about the image's corner.
                p.translate(12, 12);
                p.rotate(angle);
                QPolygonF arrow;
                // No corner is more than 10 from the origin, so the arrow stays inside the 24 x 24
                // image at any angle.
                arrow << QPointF(10, 0) << QPointF(2, -7) << QPointF(2, -3) << QPointF(-9, -3)
                      << QPointF(-9, 3) << QPointF(2, 3) << QPointF(2, 7);
                p.drawPolygon(arrow);
            });
        }
        for (int kind = 1; kind <= 6; ++kind) {
            // The file name contains a space, as in "button1 normal.png". Kind 6 reaches the
            // default case of paneGlyph(), the 16 panes.
            save(QString("button%1 normal.png").arg(kind), 41, 25, [kind](QPainter& p) { paneGlyph(p, kind, false); });
            save(QString("button%1 press.png").arg(kind), 41, 25, [kind](QPainter& p) { paneGlyph(p, kind, true); });
        }
    }
    return 0;
}
