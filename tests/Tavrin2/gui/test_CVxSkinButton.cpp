/*
 * Drives the skinned buttons, slider and dialog with synthetic mouse, key and leave events, then
 * checks their state, the messages they post and the pixels they draw. A MessageRecorder stands as
 * parent or sibling where messages matter, and posted messages take effect once DrainPosted has
 * run, so a check made before that still sees the old state. The slider tests share a fixture that
 * gives each of them a fresh parent and slider. Bitmaps are painted in memory from plain colours,
 * so that a frame or a stretched part can be told by its colour.
 */
#include "CVxSkinButton.h"
#include "CVxSkinDialog.h"
#include "CVxSkinSldButton.h"
#include "KitTestSupport.h"
#include "SkinBitmap.h"

#include <QKeyEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include <climits>

namespace {

// A strip of n frames of w x h: frame i filled with colours[i].
QImage Strip(const QVector<QColor>& colours, int w, int h)
{
    // QImage leaves new pixels unset, but the fills below cover the whole strip: four colours at
    // 30 x 12 give 120 x 12, with frame 2 at x 60 to 89.
    QImage strip(w * colours.size(), h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&strip);
    for (int i = 0; i < colours.size(); ++i)
        p.fillRect(i * w, 0, w, h, colours[i]);
    return strip;
}

TEST(CVxSkinButton, KindComesFromTheButtonStyle)
{
    // The last three rows use raw style values: 0x1 and 0x8 come out as Push, 0xB as Toggle.
    const struct {
        unsigned style;
        int kind;
    } cases[] = {{BS_PUSHBUTTON, CVxSkinButton::Push}, {BS_AUTOCHECKBOX, CVxSkinButton::Toggle},
                 {BS_AUTORADIOBUTTON, CVxSkinButton::Radio}, {0x1, CVxSkinButton::Push},
                 {0xB, CVxSkinButton::Toggle}, {0x8, CVxSkinButton::Push}};
    for (const auto& c : cases) {
        CVxSkinButton b(nullptr, c.style);
        EXPECT_EQ(b.kind(), c.kind) << "style " << c.style;
    }
}

TEST(CVxSkinButton, PushNeverReportsChecked)
{
    CVxSkinButton b;
    b.SetCheck(1);
    EXPECT_EQ(b.GetCheck(), 0);
    SendMouse(&b, QEvent::MouseButtonPress, 3);
    SendMouse(&b, QEvent::MouseButtonRelease, 3);
    EXPECT_EQ(b.GetCheck(), 0);
}

TEST(CVxSkinButton, ToggleFlipsOnReleaseOverItOrSpaceOnly)
{
    QWidget parent;
    CVxSkinButton b(&parent, BS_AUTOCHECKBOX);
    // The width decides the release checks below: x 5 is over the button, x 80 is outside it.
    b.setGeometry(0, 0, 40, 20);
    SendMouse(&b, QEvent::MouseButtonPress, 5);
    EXPECT_TRUE(b.isPressed());
    SendMouse(&b, QEvent::MouseButtonRelease, 5);
    EXPECT_FALSE(b.isPressed());
    EXPECT_EQ(b.GetCheck(), 1);
    // Released outside: no change.
    SendMouse(&b, QEvent::MouseButtonPress, 5);
    SendMouse(&b, QEvent::MouseButtonRelease, 80);
    EXPECT_EQ(b.GetCheck(), 1);
    // sendEvent delivers straight to the button, so no focus is needed, and the key press alone
    // takes the check from 1 back to 0.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&b, &space);
    EXPECT_EQ(b.GetCheck(), 0);
}

TEST(CVxSkinButton, CheckingARadioUnchecksTheRestOfItsGroup)
{
    MessageRecorder dialog;
    // New children go to the end of the parent's child list, so b and plain follow a in its group,
    // and next opens another one.
    auto* a = new CVxSkinButton(&dialog, BS_AUTORADIOBUTTON);
    auto* b = new CVxSkinButton(&dialog, BS_AUTORADIOBUTTON);
    auto* plain = new MessageRecorder(&dialog); // not a skinned button
    auto* next = new CVxSkinButton(&dialog, BS_AUTORADIOBUTTON);
    SetGroupStart(a, true);
    SetGroupStart(next, true);
    b->SetCheck(1);
    next->SetCheck(1);
    // Unchecking is posted rather than done at once, so the queue is drained before the states are
    // read.
    DrainPosted();
    EXPECT_EQ(b->GetCheck(), 1);
    EXPECT_EQ(plain->messages.size(), 1u); // from b
    plain->messages.clear();

    a->SetCheck(0); // posts nothing
    DrainPosted();
    EXPECT_TRUE(plain->messages.empty());
    EXPECT_EQ(b->GetCheck(), 1);

    SendMouse(a, QEvent::MouseButtonPress, 2);
    SendMouse(a, QEvent::MouseButtonRelease, 2);
    // The release checks a immediately; b loses its check when the posted message is delivered.
    EXPECT_EQ(a->GetCheck(), 1);
    DrainPosted();
    EXPECT_EQ(b->GetCheck(), 0);
    ASSERT_EQ(plain->messages.size(), 1u);
    EXPECT_EQ(plain->messages[0].message, unsigned(WM_SKIN_UNCHECK));
    EXPECT_EQ(plain->messages[0].wParam, 0u);
    EXPECT_EQ(next->GetCheck(), 1); // another group
    EXPECT_EQ(a->GetCheck(), 1);
    EXPECT_TRUE(dialog.messages.empty());
}

// The frames are 0 at rest, 1 under the mouse, 2 pressed or checked and 3 disabled. The button is
// still checked when it is disabled at the end, so frame 3 must win over frame 2.
TEST(CVxSkinButton, FrameFollowsTheState)
{
    QWidget parent;
    CVxSkinButton b(&parent, BS_AUTOCHECKBOX);
    b.setGeometry(0, 0, 40, 20);
    EXPECT_EQ(b.currentFrame(), 0);
    SendMouse(&b, QEvent::MouseMove, 5);
    EXPECT_TRUE(b.isHovering());
    EXPECT_EQ(b.currentFrame(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.currentFrame(), 0);
    b.setDown(true);
    EXPECT_EQ(b.currentFrame(), 2);
    b.setDown(false);
    b.SetCheck(1);
    EXPECT_EQ(b.currentFrame(), 2);
    b.setEnabled(false);
    EXPECT_EQ(b.currentFrame(), 3);
}

TEST(CVxSkinButton, BitmapSizesInsetAndStretch)
{
    CVxSkinButton b;
    // The last argument says whether the strip has a fifth frame: 120 / 4 and 150 / 5 both give a
    // width of 30. Values out of range go to the nearest limit: stretch 7 to 2 and -1 to 0, inset
    // -4 to 0.
    b.SetBitmapImage(Strip({Qt::red, Qt::green, Qt::blue, Qt::gray}, 30, 12), 7, 0, -4, 0);
    EXPECT_EQ(b.frameWidth(), 30);
    EXPECT_EQ(b.frameHeight(), 12);
    EXPECT_EQ(b.inset(), 0);
    EXPECT_EQ(b.stretchMode(), 2);
    b.SetBitmapImage(Strip({Qt::red, Qt::green, Qt::blue, Qt::gray, Qt::black}, 30, 12), -1, 0, 3, 1);
    EXPECT_EQ(b.frameWidth(), 30);
    EXPECT_EQ(b.stretchMode(), 0);
    EXPECT_EQ(b.inset(), 3);
    // The kit's own strips load by identifier; an unknown one leaves none.
    b.SetBitmap(901);
    EXPECT_EQ(b.frameWidth(), 80);
    EXPECT_EQ(b.frameHeight(), 28);
    b.SetBitmap(12345);
    EXPECT_EQ(b.frameWidth(), 0);
    EXPECT_TRUE(b.frameImage(0).isNull());
}

TEST(CVxSkinButton, WhiteMaskKeepsTheParentsBackground)
{
    QWidget parent;
    parent.resize(40, 20);
    parent.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::blue);
    parent.setPalette(pal);
    auto* b = new CVxSkinButton(&parent);
    b->setGeometry(0, 0, 20, 20);
    // Mask frame: left half white, right half black.
    QImage strip = Strip({Qt::red, Qt::yellow, Qt::green, Qt::gray, Qt::black}, 20, 20);
    // The fifth frame begins at x 80, so its white half is 80 to 89. The temporary painter ends
    // with this statement, before the strip is handed over.
    QPainter(&strip).fillRect(80, 0, 10, 20, Qt::white);
    b->SetBitmapImage(strip, 1, 0, 0, 1);
    const QImage shot = parent.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(4, 10)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shot.pixel(15, 10)), QColor(Qt::red));
    // A four-frame strip covers its area.
    b->SetBitmapImage(strip, 1, 0, 0, 0);
    // The same 100 pixels are now cut into four frames, not five.
    EXPECT_EQ(b->frameWidth(), 25);
}

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent owns the slider as its Qt child, so the fixture deletes nothing itself.
        slider = new CVxSkinSldButton(&parent);
        slider->setGeometry(0, 0, 200, 18);
        // The thumb's pixels stay unset, since the tests read its 14 pixel width and no colours.
        slider->SetThumbImage(QImage(14, 18, QImage::Format_ARGB32_Premultiplied));
        slider->SetNotifyId(3);
        slider->SetRange(0, 27);
    }
    std::vector<KitMessage> Take()
    {
        // Draining first and clearing afterwards makes each call return just what was posted since
        // the one before.
        DrainPosted();
        auto out = parent.messages;
        parent.messages.clear();
        return out;
    }
    MessageRecorder parent;
    CVxSkinSldButton* slider = nullptr;
};

TEST_F(SliderTest, PositionsAtTheEndsAndBeyond)
{
    // The position is the share of the width times the range, plus a half, with the fraction
    // dropped toward zero. For x 100 that is 13.5 + 0.5 = 14; for x -50 it is -6.75 + 0.5 = -6.25,
    // giving -6 and not -7. Positions beyond the track are not held to the range.
    const struct {
        int x;
        int pos;
    } cases[] = {{0, 0}, {100, 14}, {199, 27}, {200, 27}, {-50, -6}, {300, 41}};
    for (const auto& c : cases) {
        SendMouse(slider, QEvent::MouseButtonPress, c.x);
        SendMouse(slider, QEvent::MouseButtonRelease, c.x);
        EXPECT_EQ(slider->GetPos(), c.pos) << "x " << c.x;
        const auto msgs = Take();
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0].message, unsigned(WM_SLIDER_PRESSED));
        EXPECT_EQ(msgs[1].message, unsigned(WM_SLIDER_RELEASED));
        EXPECT_EQ(msgs[1].wParam, 3u);
        EXPECT_EQ(msgs[1].lParam, c.pos);
    }
}

TEST_F(SliderTest, DragPostsOnlyWhenThePositionChanges)
{
    SendMouse(slider, QEvent::MouseButtonPress, 100);
    SendMouse(slider, QEvent::MouseMove, 101); // still 14
    SendMouse(slider, QEvent::MouseMove, 150); // 20
    SendMouse(slider, QEvent::MouseMove, 150);
    // Half a width to the left gives -13.5 + 0.5 = -13.
    SendMouse(slider, QEvent::MouseMove, -100); // beyond the left end
    SendMouse(slider, QEvent::MouseButtonRelease, -100);
    const auto msgs = Take();
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[0].message, unsigned(WM_SLIDER_PRESSED));
    EXPECT_EQ(msgs[0].lParam, 14);
    EXPECT_EQ(msgs[1].message, unsigned(WM_SLIDER_DRAGGING));
    EXPECT_EQ(msgs[1].lParam, 20);
    EXPECT_EQ(msgs[2].message, unsigned(WM_SLIDER_DRAGGING));
    EXPECT_EQ(msgs[2].lParam, -13);
    EXPECT_EQ(msgs[3].message, unsigned(WM_SLIDER_RELEASED));
    // A move without a press posts nothing.
    SendMouse(slider, QEvent::MouseMove, 10);
    EXPECT_TRUE(Take().empty());
}

TEST_F(SliderTest, ThumbStaysInsideTheTrack)
{
    SendMouse(slider, QEvent::MouseButtonPress, 400);
    // grab renders the slider, so thumbX is read after a paint with the position far out of range.
    // The left edge may go no further than the width less the thumb, 186.
    slider->grab();
    EXPECT_EQ(slider->thumbX(), 200 - 14);
    SendMouse(slider, QEvent::MouseMove, -400);
    slider->grab();
    EXPECT_EQ(slider->thumbX(), 0);
    SendMouse(slider, QEvent::MouseButtonRelease, -400);
}

TEST_F(SliderTest, SetPosPostsNothingAndEmptyRangeIsTheLeftEnd)
{
    slider->SetPos(27);
    EXPECT_DOUBLE_EQ(slider->ratio(), 1.0);
    EXPECT_EQ(slider->thumbX(), 186);
    // A range of no length has no share to divide out, so the ratio is 0 even for position 9. The
    // click at 150 lands on 5 as well, because any share of nothing adds nothing.
    slider->SetRange(5, 5);
    slider->SetPos(5);
    EXPECT_DOUBLE_EQ(slider->ratio(), 0.0);
    EXPECT_EQ(slider->thumbX(), 0);
    slider->SetPos(9);
    EXPECT_DOUBLE_EQ(slider->ratio(), 0.0);
    EXPECT_TRUE(Take().empty());
    SendMouse(slider, QEvent::MouseButtonPress, 150);
    SendMouse(slider, QEvent::MouseButtonRelease, 150);
    EXPECT_EQ(slider->GetPos(), 5);
    EXPECT_EQ(slider->GetRangeMin(), 5);
    EXPECT_EQ(slider->GetRangeMax(), 5);
}

TEST(CVxSkinSldButton, PositionIsHeldInsideTheIntRange)
{
    // Ten times the full int range does not fit an int, and converting such a double is undefined
    // in C++, so the value has to be limited before the conversion.
    EXPECT_EQ(CVxSkinSldButton::PositionFor(INT_MIN, INT_MAX, 10.0), INT_MAX);
    EXPECT_EQ(CVxSkinSldButton::PositionFor(INT_MIN, INT_MAX, -10.0), INT_MIN);
    EXPECT_EQ(CVxSkinSldButton::PositionFor(0, 27, 0.5), 14);
    EXPECT_EQ(CVxSkinSldButton::PositionFor(0, 27, -0.25), -6);
}

class CornerDialog : public CVxSkinDialog {
public:
    // The corner sizes are in place before the test loads a bitmap and composes a background from
    // it.
    CornerDialog(int w, int h)
    {
        m_cornerWidth = w;
        m_cornerHeight = h;
    }
};

TEST(CVxSkinDialog, NinePartsRegionAndDrag)
{
    CornerDialog dlg(20, 20);
    // Quadrants of a 40 x 20 bitmap in four colours.
    QImage bmp(40, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&bmp);
    p.fillRect(0, 0, 20, 10, Qt::red);
    p.fillRect(20, 0, 20, 10, Qt::green);
    p.fillRect(0, 10, 20, 10, Qt::blue);
    p.fillRect(20, 10, 20, 10, Qt::yellow);
    // The painter would otherwise stay active on the bitmap until the test returns.
    p.end();
    EXPECT_EQ(dlg.SetBitmapImage(bmp), 1);
    EXPECT_EQ(dlg.bitmapWidth(), 40);
    const QImage out = dlg.ComposeBackground(100, 60);
    EXPECT_EQ(QColor(out.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(out.pixel(98, 0)), QColor(Qt::green));
    EXPECT_EQ(QColor(out.pixel(0, 58)), QColor(Qt::blue));
    EXPECT_EQ(QColor(out.pixel(98, 58)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(out.pixel(50, 2)), QColor(Qt::green)); // top edge stretched
    EXPECT_EQ(QColor(out.pixel(2, 30)), QColor(Qt::blue)); // left edge stretched

    // Changing the flags hides a window that is already visible, so this comes before show.
    dlg.setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    dlg.setGeometry(100, 100, 200, 100);
    dlg.show();
    // The corner pixel is cut away, while column 199, the last of 200, stays in the shape at mid
    // height.
    EXPECT_FALSE(dlg.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dlg.mask().contains(QPoint(100, 50)));
    EXPECT_TRUE(dlg.mask().contains(QPoint(199, 50)));

    const QPoint start = dlg.pos();
    SendMouse(&dlg, QEvent::MouseButtonPress, 50, 50);
    SendMouse(&dlg, QEvent::MouseMove, 80, 70);
    SendMouse(&dlg, QEvent::MouseButtonRelease, 80, 70);
    // The window moves by the distance from the press point: 80 - 50 and 70 - 50.
    EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));
    dlg.hide();

    CVxSkinDialog plain;
    plain.resize(50, 50);
    EXPECT_FALSE(plain.hasBitmap());
    // An empty mask is what Qt reports for a window with no shape set.
    EXPECT_TRUE(plain.mask().isEmpty());
    EXPECT_EQ(plain.SetBitmap(900), 1);
    EXPECT_EQ(plain.bitmapWidth(), 240);
}

} // namespace
