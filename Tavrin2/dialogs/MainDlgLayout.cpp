/*
 * Computes the main dialog's geometry from full-size pixel tables. SmallInterface makes the size
 * choice and Scale turns it into 1.0 or 0.75; Place and UnitImageRect take the choice, ScaleRect
 * and the gauge panels the factor. Scaled coordinates are truncated, except that the G-sensor
 * panel's size is rounded. No state is kept, so results depend on the arguments alone.
 */
#include "MainDlgLayout.h"

namespace MainDlg {

namespace {

// Right and bottom are exclusive here: Ltrb(16, 633, 48, 655) is 32 by 22. QRect's own two-point
// form would include them and be one pixel larger each way.
QRect Ltrb(int l, int t, int r, int b)
{
    return QRect(QPoint(l, t), QSize(r - l, b - t));
}

}  // namespace

const std::array<SkinItem, 19>& SkinItems()
{
    static const std::array<SkinItem, 19> items = {{
        {kPrevFile, Ltrb(16, 633, 48, 655), 141, "PrevFile", false},
        {kPrevFrame, Ltrb(56, 633, 88, 655), 143, "PrevFrame", false},
        {kBackWardPlay, Ltrb(96, 633, 128, 655), 145, "BackWardPlay", false},
        {kPause, Ltrb(136, 633, 168, 655), 147, "Pause", false},
        {kStop, Ltrb(176, 633, 208, 655), 148, "Stop", false},
        {kPlay, Ltrb(216, 633, 248, 655), 146, "Play", false},
        {kNextFrame, Ltrb(96, 666, 128, 688), 144, "NextFrame", false},
        {kNextFile, Ltrb(136, 666, 168, 688), 142, "NextFile", false},
        {kBackup, Ltrb(9, 717, 46, 751), 153, "Backup", false},
        {kConfiguration, Ltrb(53, 717, 90, 751), 151, "Configuration", false},
        {kMap, Ltrb(97, 717, 134, 751), 152, "Map", false},
        {kPlayback, Ltrb(141, 717, 178, 751), 150, "Playback", false},
        {kSnapShot, Ltrb(185, 717, 222, 751), 188, "SnapShot", false},
        {kFormat, Ltrb(229, 717, 266, 751), 154, "Format", false},
        {kVolumeSlider, Ltrb(56, 537, 255, 553), 186, "Volume", true},
        {kSpeedSlider, Ltrb(55, 489, 254, 498), 181, "Speed", true},
        {kPositionSlider, Ltrb(12, 440, 256, 458), 184, "Position", true},
        {kMini, Ltrb(1211, 2, 1239, 26), 135, "Mini", false},
        {kClose, Ltrb(1239, 2, 1267, 26), 136, "Close", false},
    }};
    return items;
}

PlacedItem Place(const SkinItem& item, bool small)
{
    PlacedItem p{item.rect, item.bitmap};
    if (!small)
        return p;
    const double s = Scale(true);
    // moveTo keeps the size: PrevFile goes from (16, 633) to (12, 474) and stays 32 by 22.
    p.rect.moveTo(int(item.rect.left() * s), int(item.rect.top() * s));
    switch (item.bitmap) {
    case 135:
    case 150:
    case 151:
    case 152:
    case 153:
    case 154:
    case 188:
        p.rect.translate(-6, 0);
        break;
    default:
        break;
    }
    switch (item.id) {
    case kSpeedSlider:
        p.bitmap = 226;
        p.rect.setSize(QSize(149, 8));
        break;
    case kPositionSlider:
        p.bitmap = 225;
        p.rect.setWidth(183);
        break;
    case kVolumeSlider:
        p.bitmap = 224;
        p.rect.setWidth(149);
        break;
    default:
        break;
    }
    return p;
}

bool SmallInterface(int uiMode, QSize screen)
{
    if (uiMode == 1)
        return false;
    if (uiMode == 2)
        return true;
    // Both limits are strict: 1440 by 900 is still full size, 1366 by 768 is small.
    return screen.width() < 1440 || screen.height() < 900;
}

QRect ScaleRect(const QRect& r, double s)
{
    // The edges are scaled, not the width, so rectangles that share an edge still meet. For panel
    // 0 at 0.75, 271 and 767 become 203 and 575, a width of 372.
    const int l = int(r.left() * s), t = int(r.top() * s);
    const int rr = int((r.left() + r.width()) * s), b = int((r.top() + r.height()) * s);
    return QRect(QPoint(l, t), QSize(rr - l, b - t));
}

QRect PanelRect(int ch)
{
    static const QRect rects[4] = {Ltrb(271, 37, 767, 410), Ltrb(776, 37, 1273, 410), Ltrb(271, 420, 767, 793),
                                   Ltrb(776, 420, 1273, 793)};
    return rects[ch & 3];
}

QRect GSensorPanelRect(double s)
{
    // The added 0.5 rounds the size: 73 * 0.75 = 54.75 gives 55, not 54.
    return QRect(int(9 * s), int(281 * s), int(251 * s + 0.5), int(73 * s + 0.5));
}

QRect SpeedPanelRect(double s)
{
    return QRect(int(25 * s), int(16 * s), int(216 * s), int(209 * s));
}

QRect UnitImageRect(bool small)
{
    const double s = Scale(small);
    QRect r(int(190 * s), int(383 * s), int(114 * s), int(19 * s));
    const int columnRight = int(kLeftColumnRight * s);
    // At full size the picture would end at 303, so it is moved to end at 262 and starts at 149,
    // its width kept.
    if (r.right() > columnRight)
        r.moveRight(columnRight);
    return r;
}

}  // namespace MainDlg
