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

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The output folder; main sets it before the first bitmap is painted, because save() builds each
// path from it.
QString g_root;

// The four faces follow the frame order of the strips: 0 normal, 1 hovering, 2 pressed, 3
// disabled. The button painters put them in an array indexed by frame number, so that order must
// hold.
const QColor kFace(54, 60, 70);
const QColor kFaceHover(72, 82, 98);
const QColor kFacePressed(30, 110, 190);
const QColor kFaceDisabled(90, 90, 90);
const QColor kAccent(60, 150, 235);
const QColor kEdge(20, 22, 26);

// Paints one bitmap and writes it as id.png under g_root. The draw callback gets an antialiasing
// painter over the whole w x h image, so a strip must be saved with the summed width of its
// frames. What draw leaves unpainted stays black, or transparent when opaque is false. A failed
// write is reported on stderr and the run goes on with the next bitmap.
void save(int id, int w, int h, const std::function<void(QPainter&)>& draw, bool opaque = true)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? QColor(Qt::black) : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Drawing is finished before the image is written.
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
    // The pen is 2 wide and centred on its path, so a rectangle inset by 1 puts the rim exactly on
    // the outermost two pixels.
    p.drawRect(QRectF(1, 1, w - 2, h - 2));
    p.setPen(QPen(QColor(80, 90, 105), 1));
    // The line lies just below the 28-pixel title band and stops 8 pixels short of the sides: x 8
    // to 231 for a width of 240.
    p.drawLine(8, 29, w - 9, 29);
}

// A rectangular four-frame button with a play mark at its left.
void rectButton(QPainter& p, int frame, int fw, int fh)
{
    const QColor faces[4] = {kFace, kFaceHover, kFacePressed, kFaceDisabled};
    // Each frame is inset by 1 on all sides so that neighbours do not touch: with fw 80, frame 2
    // covers x 161 to 239.
    const QRectF r(frame * fw + 1, 1, fw - 2, fh - 2);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    // A factor below 100 makes lighter() darken, so the pressed frame is darker at its top while
    // the others are brighter there.
    g.setColorAt(0, faces[frame].lighter(frame == 2 ? 90 : 130));
    g.setColorAt(1, faces[frame]);
    p.setPen(QPen(kEdge, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 4, 4);
    // The mark sits at the left, leaving the middle to a caption.
    const QPointF c = QPointF(r.left() + 12, r.center().y()) + (frame == 2 ? QPointF(1, 1) : QPointF());
    QPolygonF tri;
    // The triangle is 10 wide and 12 high. In an 80 x 28 button its centre is (13, 14), moved by
    // one pixel each way in the pressed frame, so it spans x 9 to 19.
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
        // Without antialiasing the mask holds pure black and pure white only; soft edges would add
        // greys that are neither shown nor masked.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(frame * fw, 0, fw, fh), Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(r);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The mask has to leave here, as the faces array below has entries for frames 0 to 3 only.
        return;
    }
    const QColor faces[4] = {QColor(190, 50, 45), QColor(225, 80, 70), QColor(120, 25, 20), kFaceDisabled};
    // The disc uses the same rectangle as the mask and is also drawn without antialiasing, so both
    // have the same outline and no magenta blends into the edge.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(frame * fw, 0, fw, fh), QColor(255, 0, 255)); // hidden by the mask
    // The highlight is moved up and left by a sixth of the frame to make the disc look domed: for
    // 48 x 48 its centre is (16, 16) instead of (24, 24), with a radius of 30.
    QRadialGradient g(r.center() - QPointF(fw / 6.0, fh / 6.0), fw / 1.6);
    g.setColorAt(0, faces[frame].lighter(150));
    g.setColorAt(1, faces[frame]);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r);
    // The ring may be smooth again, since it lies well inside the disc: its radius is 8 in a
    // 48-pixel frame, the disc's is 22, so its edge blends with the face alone.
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
    // The whole frame is filled first, so the ground around the groove is part of the bitmap.
    p.fillRect(r, QColor(28, 31, 37));
    const QColor fill[4] = {QColor(70, 78, 92), QColor(85, 95, 112), kAccent, QColor(70, 70, 70)};
    p.setPen(QPen(kEdge, 1));
    p.setBrush(fill[frame]);
    // The groove is always 6 high and centred: y 6 to 12 in an 18-pixel frame, 1 to 7 in the
    // 8-pixel one. A track lower than about 7 would cut off its outline.
    p.drawRoundedRect(QRectF(r.left() + 2, fh / 2.0 - 3, fw - 4, 6), 3, 3);
}

// Paints a slider thumb as a single image without state frames: a rounded block shaded from left
// to right, with three grip lines.
void thumb(QPainter& p, int w, int h)
{
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(230, 230, 230));
    g.setColorAt(1, QColor(150, 160, 175));
    p.setPen(QPen(kEdge, 1));
    p.setBrush(g);
    // The half-pixel offsets put the 1-wide outline on pixel centres, which keeps it sharp under
    // antialiasing.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    p.setPen(QPen(QColor(90, 100, 115), 1));
    for (int x = w / 2 - 3; x <= w / 2 + 3; x += 3)
        p.drawLine(QPointF(x + 0.5, 5), QPointF(x + 0.5, h - 5));
}


// The main dialog: its background at scale s (1 full, 0.75 small), drawn in
// full-size coordinates.
void mainBackground(QPainter& p, double s)
{
    // Everything below is in 1280 x 800 units. At 0.75 they land on 960 x 600, the size
    // paintMainDialog gives the small bitmap; scale and bitmap size must be changed together.
    p.scale(s, s);
    const int w = 1280, h = 800;
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(40, 45, 54));
    g.setColorAt(1, QColor(20, 23, 28));
    p.fillRect(0, 0, w, h, g);
    p.fillRect(0, 0, w, 30, QColor(30, 66, 110));
    p.setPen(QPen(kAccent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, w - 2, h - 2));
    // The channel panels' frames.
    const QRect panels[4] = {QRect(271, 37, 496, 373), QRect(776, 37, 497, 373), QRect(271, 420, 496, 373),
                             QRect(776, 420, 497, 373)};
    p.setPen(QPen(QColor(70, 80, 96), 1));
    p.setBrush(QColor(8, 9, 11));
    // The frame goes outside the panel's own area: the first panel's x 271 and width 496 become
    // 269 and 499.
    for (const QRect& r : panels)
        p.drawRect(r.adjusted(-2, -2, 1, 1));
    // The left column: list and gauges, the sliders, the transport, the tools.
    auto inset = [&](const QRect& r) {
        p.setPen(QPen(QColor(14, 16, 20), 1));
        p.setBrush(QColor(26, 29, 35));
        p.drawRoundedRect(QRectF(r), 5, 5);
    };
    inset(QRect(4, 8, 260, 420));
    inset(QRect(6, 432, 256, 170));
    inset(QRect(6, 624, 256, 74));
    inset(QRect(4, 710, 266, 48));
    // The text colour is set after the last inset, because inset leaves its own dark outline pen
    // in the painter.
    p.setPen(QColor(150, 160, 175));
    QFont f;
    // The size is scaled with the painter, so the small dialog's labels come out at 8.25 pixels.
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRect(14, 466, 120, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SPEED"));
    p.drawText(QRect(14, 512, 120, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VOLUME"));
    p.drawText(QRect(14, 556, 36, 40), Qt::AlignCenter, QStringLiteral("VOL"));
}

// A transport or tool glyph centred on c, of size d.
void glyph(QPainter& p, const QString& kind, QPointF c, double d)
{
    // An arrowhead centred on x, d/2 wide and 2d/3 high. dir 1 points it right, -1 mirrors it to
    // the left.
    auto tri = [&](double x, double dir) {
        QPolygonF t;
        t << QPointF(x - dir * d / 4, c.y() - d / 3) << QPointF(x + dir * d / 4, c.y())
          << QPointF(x - dir * d / 4, c.y() + d / 3);
        p.drawPolygon(t);
    };
    // An upright bar centred on x, d/7 wide and as high as the arrowhead, so the two line up in
    // the combined marks.
    auto bar = [&](double x) { p.drawRect(QRectF(x - d / 14, c.y() - d / 3, d / 7, 2 * d / 3)); };
    // The shapes take their colour from the brush and expect no pen, both set by the caller. A
    // kind that matches no branch draws nothing, so a misspelt name yields a blank button.
    if (kind == "play")
        tri(c.x(), 1);
    else if (kind == "back")
        tri(c.x(), -1);
    else if (kind == "pause") {
        bar(c.x() - d / 6);
        bar(c.x() + d / 6);
    } else if (kind == "stop")
        p.drawRect(QRectF(c.x() - d / 4, c.y() - d / 4, d / 2, d / 2));
    else if (kind == "nextframe") {
        // The arrowhead is moved back by d/10 to make room: it ends 0.15 d right of the centre and
        // the bar starts at about 0.18 d.
        tri(c.x() - d / 10, 1);
        bar(c.x() + d / 4);
    } else if (kind == "prevframe") {
        tri(c.x() + d / 10, -1);
        bar(c.x() - d / 4);
    } else if (kind == "nextfile") {
        // The two arrowheads overlap by 0.175 d and read as one double arrow; the bar at the end
        // tells it from a frame step.
        tri(c.x() - d / 5, 1);
        tri(c.x() + d / 8, 1);
        bar(c.x() + d / 2.6);
    } else if (kind == "prevfile") {
        tri(c.x() + d / 5, -1);
        tri(c.x() - d / 8, -1);
        bar(c.x() - d / 2.6);
    } else if (kind == "mini")
        p.drawRect(QRectF(c.x() - d / 3, c.y() + d / 6, 2 * d / 3, d / 8));
    else if (kind == "close") {
        // Lines need a pen, and the caller has switched it off, so the cross borrows the brush
        // colour. The restore brings back the state without a pen.
        p.save();
        p.setPen(QPen(p.brush().color(), d / 8));
        p.drawLine(QPointF(c.x() - d / 4, c.y() - d / 4), QPointF(c.x() + d / 4, c.y() + d / 4));
        p.drawLine(QPointF(c.x() + d / 4, c.y() - d / 4), QPointF(c.x() - d / 4, c.y() + d / 4));
        p.restore();
    } else if (kind == "playback") {  // a list
        // Three bars, at d/4 above the centre, on it and d/4 below.
        for (int i = -1; i <= 1; ++i)
            p.drawRect(QRectF(c.x() - d / 3, c.y() + i * d / 4 - d / 16, 2 * d / 3, d / 8));
    } else if (kind == "backup") {  // a disk with an arrow
        p.drawRect(QRectF(c.x() - d / 3, c.y() + d / 8, 2 * d / 3, d / 5));
        QPolygonF a;
        // The head points down, its tip d/16 above the tray.
        a << QPointF(c.x(), c.y() + d / 16) << QPointF(c.x() - d / 5, c.y() - d / 6)
          << QPointF(c.x() + d / 5, c.y() - d / 6);
        p.drawPolygon(a);
        // The shaft starts d/2.4 above the centre and is d/4 long, so it ends exactly at the
        // head's upper edge, d/6 above the centre.
        p.drawRect(QRectF(c.x() - d / 16, c.y() - d / 2.4, d / 8, d / 4));
    } else if (kind == "config") {  // a gear
        p.save();
        p.translate(c);
        // One tooth is drawn pointing up and the painter is turned by 45 degrees eight times. The
        // teeth reach from 0.385 d in to 0.185 d, inside the disc of radius d/4, so no gap shows
        // between them.
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(-d / 14, -d / 2.6, d / 7, d / 5));
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), d / 4, d / 4);
        // The hole is painted in a fixed dark colour, not cut out, so it looks the same on each of
        // the four faces.
        p.setBrush(QColor(30, 34, 40));
        p.drawEllipse(QPointF(0, 0), d / 10, d / 10);
        p.restore();
    } else if (kind == "map") {  // a pin
        p.drawEllipse(QPointF(c.x(), c.y() - d / 8), d / 4, d / 4);
        QPolygonF a;
        // The triangle's upper edge is hidden in the round head, which reaches down to d/8 below
        // the centre; the tip is at 0.4 d.
        a << QPointF(c.x() - d / 5, c.y()) << QPointF(c.x() + d / 5, c.y()) << QPointF(c.x(), c.y() + d / 2.5);
        p.drawPolygon(a);
    } else if (kind == "snapshot") {  // a camera
        p.drawRoundedRect(QRectF(c.x() - d / 2.6, c.y() - d / 5, 2 * d / 2.6, d / 2), 2, 2);
        p.drawRect(QRectF(c.x() - d / 8, c.y() - d / 3, d / 4, d / 8));
        // The lens colour stays in the painter afterwards, as does the red pen of the format mark.
        // That works because glyphStrip sets pen and brush anew for each frame.
        p.setBrush(QColor(30, 34, 40));
        p.drawEllipse(QPointF(c.x(), c.y() + d / 20), d / 7, d / 7);
    } else if (kind == "format") {  // a card with a cross
        QPolygonF card;
        // Five corners: the upper right one is cut off, as on a memory card.
        card << QPointF(c.x() - d / 3, c.y() - d / 2.5) << QPointF(c.x() + d / 6, c.y() - d / 2.5)
             << QPointF(c.x() + d / 3, c.y() - d / 4) << QPointF(c.x() + d / 3, c.y() + d / 2.5)
             << QPointF(c.x() - d / 3, c.y() + d / 2.5);
        p.drawPolygon(card);
        p.setPen(QPen(QColor(200, 60, 50), d / 10));
        p.drawLine(QPointF(c.x() - d / 6, c.y() - d / 8), QPointF(c.x() + d / 6, c.y() + d / 4));
        p.drawLine(QPointF(c.x() + d / 6, c.y() - d / 8), QPointF(c.x() - d / 6, c.y() + d / 4));
    }
}

// A four-frame strip of fw x fh buttons showing a glyph.
void glyphStrip(int id, int fw, int fh, const QString& kind)
{
    // The bitmap is four frames wide, while fw and fh are those of a single frame: a 32 x 22
    // button gives a 128 x 22 strip.
    save(id, 4 * fw, fh, [&](QPainter& p) {
        const QColor faces[4] = {kFace, kFaceHover, kFacePressed, kFaceDisabled};
        for (int f = 0; f < 4; ++f) {
            const QRectF r(f * fw + 0.5, 0.5, fw - 1, fh - 1);
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, faces[f].lighter(f == 2 ? 90 : 135));
            g.setColorAt(1, faces[f]);
            p.setPen(QPen(kEdge, 1));
            p.setBrush(g);
            p.drawRoundedRect(r, 4, 4);
            // glyph relies on this pen and brush, and some marks change them, so they have to be
            // set inside the loop.
            p.setPen(Qt::NoPen);
            p.setBrush(f == 3 ? QColor(140, 140, 140) : QColor(235, 238, 242));
            const QPointF shift = f == 2 ? QPointF(1, 1) : QPointF();
            // The mark takes three quarters of the shorter side: 16.5 in a 32 x 22 button, 25.5 in
            // a 37 x 34 one. The pressed mark is moved one pixel right and down along with its
            // button.
            glyph(p, kind, r.center() + shift, qMin(fw, fh) * 0.75);
        }
    });
}

// A slider track strip (four frames) and its thumb.
void sliderTrack(int id, int w, int h)
{
    // The strip holds the track alone; its thumb is a bitmap of its own with its own identifier.
    save(id, 4 * w, h, [&](QPainter& p) {
        for (int f = 0; f < 4; ++f)
            track(p, f, w, h);
    });
}

// The G-sensor panel: a grid with the zero line at 38 (scaled), x from 30.
void gsensorPanel(QPainter& p, double s)
{
    p.scale(s, s);
    p.fillRect(QRectF(0, 0, 251, 73), QColor(10, 14, 18));
    p.setPen(QPen(QColor(34, 48, 58), 1));
    for (int x = 30; x < 251; x += 20)
        p.drawLine(QPointF(x + 0.5, 4), QPointF(x + 0.5, 71));
    // Lines at 5, 16, 27, 38, 49, 60 and 71. The fourth is the zero line, drawn over again in a
    // brighter colour below.
    for (int y = 5; y <= 71; y += 11)
        p.drawLine(QPointF(30, y + 0.5), QPointF(250, y + 0.5));
    p.setPen(QPen(QColor(90, 110, 125), 1));
    p.drawLine(QPointF(30, 38.5), QPointF(250, 38.5));
    QFont f;
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(QColor(150, 160, 175));
    // The labels keep to x 2 to 29, left of where the grid starts.
    p.drawText(QRectF(2, 4, 27, 14), Qt::AlignLeft, QStringLiteral("+2g"));
    p.drawText(QRectF(2, 31, 27, 14), Qt::AlignLeft, QStringLiteral("0"));
    p.drawText(QRectF(2, 58, 27, 14), Qt::AlignLeft, QStringLiteral("-2g"));
}

// The speed panel: a compass dial about (108, 87) and the position's band.
void speedPanel(QPainter& p, double s)
{
    p.scale(s, s);
    p.fillRect(QRectF(0, 0, 216, 209), QColor(14, 17, 22));
    const QPointF c(108, 87);
    QRadialGradient g(c, 78);
    g.setColorAt(0, QColor(44, 52, 64));
    g.setColorAt(1, QColor(22, 26, 32));
    p.setPen(QPen(QColor(80, 92, 108), 3));
    p.setBrush(g);
    p.drawEllipse(c, 76, 76);
    for (int a = 0; a < 360; a += 10) {
        // Each tick is drawn pointing up and turned about the dial's centre. Without the save and
        // restore the turns and shifts would add up from tick to tick.
        p.save();
        p.translate(c);
        p.rotate(a);
        // Three grades: quarter points are bright, thick and long, other multiples of 30 thick and
        // long, and the rest thin and 5 units long.
        p.setPen(QPen(a % 90 == 0 ? QColor(230, 230, 230) : QColor(130, 140, 155), a % 30 == 0 ? 2 : 1));
        p.drawLine(QPointF(0, -72), QPointF(0, a % 30 == 0 ? -62 : -67));
        p.restore();
    }
    QFont f;
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    const char* marks[4] = {"N", "E", "S", "W"};
    for (int i = 0; i < 4; ++i) {
        const double a = i * M_PI / 2;
        // The angle runs clockwise from the top, with y pointing down: i = 1 gives an offset of
        // (50, 0), so E is centred on (158, 87).
        const QPointF at = c + QPointF(std::sin(a) * 50, -std::cos(a) * 50);
        p.setPen(i == 0 ? QColor(230, 70, 60) : QColor(220, 220, 220));
        p.drawText(QRectF(at.x() - 10, at.y() - 10, 20, 20), Qt::AlignCenter, QString::fromLatin1(marks[i]));
    }
    p.setPen(QPen(QColor(70, 80, 96), 1));
    p.setBrush(QColor(8, 10, 12));
    p.drawRoundedRect(QRectF(8, 170, 200, 36), 4, 4);
    f.setPixelSize(10);
    f.setBold(false);
    // The painter keeps its own copy of the font, so a change to f takes effect only when it is
    // set again.
    p.setFont(f);
    p.setPen(QColor(150, 160, 175));
    p.drawText(QRectF(12, 172, 44, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LAT"));
    p.drawText(QRectF(12, 186, 44, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LNG"));
}

// The volume bar: a rising ramp of bars, lit or unlit, 202 x 46 at scale 1.
void volumeBar(QPainter& p, double s, bool lit)
{
    p.scale(s, s);
    // The same fill as the inset boxes of mainBackground and the unit names, so the bitmaps blend
    // into the dialog; the colours have to be changed together.
    p.fillRect(QRectF(0, 0, 202, 46), QColor(26, 29, 35));
    for (int i = 0; i < 28; ++i) {
        const double x = i * 202.0 / 28;
        // The heights grow from 6 to 40 on a common base at y 42. Lit and unlit bitmaps share this
        // geometry, so a part of one lines up with the other.
        const double hgt = 6 + 34.0 * i / 27;
        // The hue falls from 120, green, to 0, red, in whole numbers: bar 13 gets 120 - 57 = 63, a
        // yellow.
        QColor c = lit ? QColor::fromHsv(120 - i * 120 / 27, 220, 235) : QColor(52, 58, 66);
        p.fillRect(QRectF(x + 1, 42 - hgt, 202.0 / 28 - 2, hgt), c);
    }
}

// A speed unit's name, 114 x 19.
void unitImage(QPainter& p, const QString& text)
{
    p.fillRect(QRect(0, 0, 114, 19), QColor(26, 29, 35));
    QFont f;
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0, 220, 0));
    p.drawText(QRect(0, 0, 114, 19), Qt::AlignCenter, text);
}

// The compass needle: pointing up from its pivot at (7, 43); black is
// transparent when drawn.
void needle(QPainter& p)
{
    QPolygonF north, south;
    // Both halves share the edge at y 43, the pivot's height. The red end is 43 long and the light
    // tail 15.
    north << QPointF(7, 0) << QPointF(12, 43) << QPointF(2, 43);
    south << QPointF(2, 43) << QPointF(12, 43) << QPointF(7, 58);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 60, 50));
    p.drawPolygon(north);
    p.setBrush(QColor(220, 220, 225));
    p.drawPolygon(south);
    p.setBrush(QColor(90, 90, 96));
    p.drawEllipse(QPointF(7, 43), 3, 3);
}

// Saves the main dialog's bitmaps at full size and, where there is a small version, at 0.75. The
// numbers become the file names, so each must stay unique here and among the 900s that main saves.
// The sizes passed for strips are those of one frame.
void paintMainDialog()
{
    save(134, 1280, 800, [](QPainter& p) { mainBackground(p, 1.0); });
    save(168, 960, 600, [](QPainter& p) { mainBackground(p, 0.75); });
    const struct {
        int id;
        const char* kind;
    } transport[] = {{141, "prevfile"}, {142, "nextfile"}, {143, "prevframe"}, {144, "nextframe"},
                     {145, "back"},     {146, "play"},     {147, "pause"},     {148, "stop"}};
    for (const auto& t : transport)
        glyphStrip(t.id, 32, 22, QString::fromLatin1(t.kind));
    const struct {
        int id;
        const char* kind;
    } tools[] = {{150, "playback"}, {151, "config"}, {152, "map"}, {153, "backup"}, {154, "format"}, {188, "snapshot"}};
    for (const auto& t : tools)
        glyphStrip(t.id, 37, 34, QString::fromLatin1(t.kind));
    glyphStrip(135, 28, 24, QStringLiteral("mini"));
    glyphStrip(136, 28, 24, QStringLiteral("close"));
    sliderTrack(186, 199, 16);  // volume
    sliderTrack(181, 199, 9);   // speed
    sliderTrack(184, 244, 18);  // position
    sliderTrack(224, 149, 16);  // small volume
    sliderTrack(226, 149, 8);   // small speed
    sliderTrack(225, 183, 18);  // small position
    save(185, 12, 16, [](QPainter& p) { thumb(p, 12, 16); });
    save(219, 10, 12, [](QPainter& p) { thumb(p, 10, 12); });
    save(183, 14, 18, [](QPainter& p) { thumb(p, 14, 18); });
    save(180, 251, 73, [](QPainter& p) { gsensorPanel(p, 1.0); });
    // The small sizes are three quarters rounded up, so that nothing is cut off: 251 x 73 gives
    // 188.25 x 54.75 and thus 189 x 55.
    save(223, 189, 55, [](QPainter& p) { gsensorPanel(p, 0.75); });
    save(216, 216, 209, [](QPainter& p) { speedPanel(p, 1.0); });
    save(222, 162, 157, [](QPainter& p) { speedPanel(p, 0.75); });
    save(217, 202, 46, [](QPainter& p) { volumeBar(p, 1.0, true); });
    save(218, 202, 46, [](QPainter& p) { volumeBar(p, 1.0, false); });
    save(228, 152, 35, [](QPainter& p) { volumeBar(p, 0.75, true); });
    save(227, 152, 35, [](QPainter& p) { volumeBar(p, 0.75, false); });
    save(221, 114, 19, [](QPainter& p) { unitImage(p, QStringLiteral("MILE/H")); });
    save(220, 114, 19, [](QPainter& p) { unitImage(p, QStringLiteral("KNOT")); });
    // Saved on the default black ground, the colour that counts as transparent for the needle.
    save(140, 15, 59, [](QPainter& p) { needle(p); });
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any text can be drawn, so it comes before the first
    // save.
    QGuiApplication app(argc, argv);
    g_root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("../bmp");
    // Creates missing parent folders too, and does no harm when the folder exists.
    QDir().mkpath(g_root);
    // The control kit's own bitmaps, 900 upwards.
    save(900, 240, 180, [](QPainter& p) { dialogBackground(p, 240, 180); });
    save(901, 4 * 80, 28, [](QPainter& p) {
        for (int f = 0; f < 4; ++f)
            rectButton(p, f, 80, 28);
    });
    // Five frames, as the round button carries its mask as the last one.
    save(902, 5 * 48, 48, [](QPainter& p) {
        for (int f = 0; f < 5; ++f)
            roundButton(p, f, 48, 48);
    });
    save(903, 4 * 200, 18, [](QPainter& p) {
        for (int f = 0; f < 4; ++f)
            track(p, f, 200, 18);
    });
    save(904, 14, 18, [](QPainter& p) { thumb(p, 14, 18); });
    // The main dialog's bitmaps.
    paintMainDialog();
    return 0;
}
