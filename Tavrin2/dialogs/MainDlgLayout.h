// The main dialog's layout: its buttons and sliders with their bitmaps and
// tips, the channel panels, the speed steps and the interface scale.
#pragma once

#include <QRect>
#include <QSize>

#include <array>

namespace MainDlg {

// Command and control identifiers.
enum : int {
    kPrevFile = 1020,
    kPrevFrame = 1021,
    kBackWardPlay = 1022,
    kPause = 1023,
    kStop = 1024,
    kPlay = 1025,
    kNextFrame = 1026,
    kNextFile = 1027,
    kMini = 1028,
    kClose = 1029,
    kBackup = 1030,
    kConfiguration = 1031,
    kMap = 1032,
    kPlayback = 1033,
    kFormat = 1034,
    kSpeedDown = 1040,
    kSpeedUp = 1041,
    kPositionSlider = 1045,
    kVolumeSlider = 1046,
    kSpeedSlider = 1047,
    kSnapShot = 1099,
    kRecordList = 1005,
    kSpeedDisplay = 1140,
};

// Notify identifiers of the three sliders.
enum : int { kNotifyPosition = 1, kNotifyVolume = 2, kNotifySpeed = 3 };

struct SkinItem {
    int id;
    QRect rect;  // full-size client pixels
    int bitmap;
    const char* tip;
    bool slider;
};

// The twenty-two buttons and sliders that are shown, in table order.
const std::array<SkinItem, 19>& SkinItems();

// The item's rectangle and bitmap at the interface's size: when small, the
// left and top are scaled while the size stays, a few bitmaps move 6 pixels
// left, and the sliders take their small bitmaps and widths.
struct PlacedItem {
    QRect rect;
    int bitmap;
};
PlacedItem Place(const SkinItem& item, bool small);

// Whether the interface is drawn small: UIMode 1 full, 2 small, otherwise
// small on a screen narrower than 1440 or lower than 900 pixels.
bool SmallInterface(int uiMode, QSize screen);
inline double Scale(bool small) { return small ? 0.75 : 1.0; }

// A rectangle's coordinates multiplied by s, each truncated.
QRect ScaleRect(const QRect& r, double s);

// Channel ch's panel (0..3), full size.
QRect PanelRect(int ch);

// The left column (record list, gauges, sliders) ends here, full size;
// channel 1 starts right of it.
constexpr int kLeftColumnRight = 262;

// The speed unit's picture beside the speed digits, at the interface's
// scale, inside the left column.
QRect UnitImageRect(bool small);

// The G-sensor curves and the speed panel (needle, position texts) at
// scale s: what a new chunk record changes.
QRect GSensorPanelRect(double s);
QRect SpeedPanelRect(double s);

// The speed slider's steps, index 0..8; index 4 is normal speed.
constexpr std::array<int, 9> kSpeedSteps = {-5, -4, -3, -2, 1, 2, 3, 4, 5};
constexpr int kNormalSpeedIndex = 4;

constexpr int kVolumeMax = 27;

}  // namespace MainDlg
