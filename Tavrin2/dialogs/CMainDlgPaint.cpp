// The main dialog's gauges over its background: the G-sensor curves, the
// speed needle, position and digits, the volume bar and the unit image.
#include "CMainDlg.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>

#include "CDigiStatic.h"
#include "CVxSkinSldButton.h"
#include "MainDlgLayout.h"
#include "SkinBitmap.h"

using namespace MainDlg;

namespace {

// Black is the needle's transparent colour.
QImage BlackToAlpha(const QImage& in)
{
    // The mask leaves out the alpha byte, so black of any opacity becomes transparent. Near-black
    // such as 0x000001 stays visible.
    QImage out = in.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0)
                line[x] = 0;
    }
    return out;
}

// The skin's bitmaps, decoded once (user-interface thread only).
const QImage& Bitmap(int id)
{
    // A std::map keeps its elements in place when others are added, so callers may hold several of
    // the returned references at once, as PaintGauges() does with lit and unlit.
    static std::map<int, QImage> cache;
    auto it = cache.find(id);
    if (it == cache.end())
        it = cache.emplace(id, LoadSkinBitmap(id)).first;
    return it->second;
}

const QImage& Needle()
{
    static const QImage needle = BlackToAlpha(LoadSkinBitmap(140));
    return needle;
}

}  // namespace

void CMainDlg::paintEvent(QPaintEvent* e)
{
    CVxSkinDialog::paintEvent(e);
    QPainter p(this);
    PaintGauges(p);
}

// Draws the same picture as paintEvent(), but into an image, with the background composed first.
QImage CMainDlg::GaugesImage()
{
    QImage img = ComposeBackground(width(), height());
    QPainter p(&img);
    PaintGauges(p);
    return img;
}

// Draws all gauges for both the screen and GaugesImage(). The two panels are painted on copies of
// the cached bitmaps, so curves and texts from one call do not stay in the cache for the next.
void CMainDlg::PaintGauges(QPainter& p)
{
    const double s = scale_;
    const bool small = SmallInterface();

    // The G-sensor curves: zero at 38, 33 pixels per 512.
    QImage g = Bitmap(small ? 223 : 180);
    if (!g.isNull()) {
        QPainter gp(&g);
        const int x0 = int(30 * s), y0 = int(38 * s), k = int(33 * s);
        const QColor colours[3] = {ToQColor(255), ToQColor(0x00FF00), ToQColor(0xFF4000)};
        for (int axis = 0; axis < 3 && !gsensor_.empty(); ++axis) {
            auto value = [axis](const GSample& v) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
            gp.setPen(QPen(colours[axis], 1));
            // A positive value goes up. At scale 1 a value of 512 lies 33 pixels above the zero
            // line, at y 5.
            QPoint last(x0, y0 - value(gsensor_.front()) * k / 512);
            for (size_t i = 0; i < gsensor_.size(); ++i) {
                // Each sample moves one pixel to the right at every scale, so the curve's length
                // depends on the number of samples alone.
                const QPoint pt(x0 + 1 + int(i), y0 - value(gsensor_[i]) * k / 512);
                gp.drawLine(last, pt);
                last = pt;
            }
        }
        gp.end();
        p.drawImage(GSensorPanelRect(s), g);
    }

    // The speed panel: the needle turned by the course, the position texts.
    QImage sp = Bitmap(small ? 222 : 216);
    if (!sp.isNull()) {
        QPainter pp(&sp);
        pp.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!Needle().isNull()) {
            pp.save();
            // The origin moves to the dial's centre before the turn, and the needle is drawn from
            // (-7, -43), so it turns about its own pixel (7, 43). The save and restore around it
            // keep the texts below upright and in place.
            pp.translate(108 * s, 87 * s);
            pp.rotate(course_);
            pp.drawImage(QPoint(-7, -43), Needle());
            pp.restore();
        }
        pp.setPen(ToQColor(255));
        QFont f = pp.font();
        f.setPixelSize(std::max(8, int(11 * s)));
        pp.setFont(f);
        const QString lat = QString::asprintf("%9.6f  %c", std::fabs(latitude_), latitude_ >= 0 ? 'N' : 'S');
        const QString lon = QString::asprintf("%9.6f  %c", std::fabs(longitude_), longitude_ >= 0 ? 'E' : 'W');
        const QFontMetrics fm(f);
        // drawText() takes the baseline, so the ascent is added to make 177 and 191 the tops of
        // the two lines.
        pp.drawText(QPoint(int(56 * s), int(177 * s) + fm.ascent()), lat);
        pp.drawText(QPoint(int(56 * s), int(191 * s) + fm.ascent()), lon);
        pp.end();
        p.drawImage(SpeedPanelRect(s), sp);
    }
    // The speed is held in km/h and converted only for display: 100 shows as 62 in miles per hour
    // and as 54 in knots.
    double shown = speedKmh_;
    if (settings_.speedUnit == 1)
        shown = speedKmh_ / 1.609;
    else if (settings_.speedUnit == 2)
        shown = speedKmh_ / 1.852;
    const QString digits = QString::asprintf("%3.0f", shown);
    // Only a changed number is handed to the control, so a repaint with the same speed leaves it
    // alone.
    if (speed_->text() != digits)
        speed_->SetText(digits);

    // The volume bar: lit up to the volume, unlit beyond.
    int w = volume_->GetPos() * 202 / 28;
    if (w > 201)
        w = 202;
    if (w < 0)
        w = 0;
    const QImage& unlit = Bitmap(small ? 227 : 218);
    const QImage& lit = Bitmap(small ? 228 : 217);
    const int y = int(554 * s + 0.5), h = int(46 * s + 0.5);
    const int from = int(w * s);
    // The bitmap is cut at the same point where the bar is divided. At scale 1 and w 101 the unlit
    // part starts at x 155 and shows the bitmap from column 101 on.
    if (!unlit.isNull())
        p.drawImage(QRect(int((54 + w) * s + 0.5), y, int((202 - w) * s + 0.5), h), unlit,
                    QRect(from, 0, unlit.width() - from, unlit.height()));
    if (!lit.isNull() && w > 0)
        p.drawImage(QRect(int(54 * s + 0.5), y, int(w * s + 0.5), h), lit,
                    QRect(0, 0, int(w * s + 0.5), lit.height()));

    // The speed unit's name (none for km/h).
    if (settings_.speedUnit == 1 || settings_.speedUnit == 2) {
        const QImage& unit = Bitmap(settings_.speedUnit == 1 ? 221 : 220);
        p.drawImage(UnitImageRect(small), unit);
    }
}
