/*
 * Drives CLabel through its setters and checks the outcome in its getters, in rendered pixels, or
 * in what a mouse press sends out. The URL opener is static, shared by every label, so the fixture
 * swaps in a recorder before each test and takes it out afterwards; no browser is started. A press
 * ends up either as a message in the parent MessageRecorder or as a string in the fixture's list,
 * depending on the link flags at that moment. The drawing tests paint into a QImage or grab a
 * parent widget, so no window has to be shown.
 */
#include "CLabel.h"
#include "KitTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

class LabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opened.clear();
        // The lambda keeps a pointer to this fixture, so it must not outlive the test. Returning
        // true reports the link as opened.
        CLabel::SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url.toString());
            return true;
        });
    }
    void TearDown() override
    {
        // Replaces the recorder before the fixture is destroyed; a later click on any label would
        // otherwise write through a dangling pointer.
        CLabel::SetUrlOpener([](const QUrl&) { return false; });
    }
    std::vector<QString> opened;
};

TEST_F(LabelTest, TextFormatFromTheStaticStyle)
{
    // SS_CENTERIMAGE overrides the other rules: SS_RIGHT gives way to horizontal centring and a
    // tab no longer adds TextExpandTabs. Text with a line break also loses vertical centring and
    // the single-line flag. Style 0x3 falls back to left aligned with word wrap.
    const struct {
        unsigned style;
        const char* text;
        int format;
    } cases[] = {
        {0, "a", Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap},
        {SS_CENTER, "a", Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap},
        {SS_RIGHT, "a", Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap},
        {SS_LEFTNOWORDWRAP, "a", Qt::AlignLeft | Qt::AlignTop},
        {0x3, "a", Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap},
        {SS_RIGHT, "a\tb", Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs},
        {SS_CENTERIMAGE | SS_RIGHT, "a\tb", Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine},
        {SS_CENTERIMAGE, "one\r\ntwo", Qt::AlignHCenter | Qt::AlignTop},
    };
    for (const auto& c : cases) {
        CLabel label(nullptr, c.style);
        EXPECT_EQ(label.TextFormat(c.text), c.format) << "style " << c.style << " text " << c.text;
    }
}

TEST_F(LabelTest, GradientBandsInFixedPoint)
{
    // 50 pixels: one band a column, red grows by 4 a band.
    QImage img(50, 2, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read back.
        QPainter p(&img);
        CLabel::DrawGradRect(p, img.rect(), RGB(0, 0, 0), RGB(200, 0, 100));
    }
    // Blue steps by 100 * 256 / 50 = 512 in 1/256 units, so column 25 holds 25 * 512 >> 8 = 50.
    // Column 49 holds red 196 and blue 98: the last band stops one step short of the end colour.
    for (int x : {0, 1, 25, 49}) {
        EXPECT_EQ(qRed(img.pixel(x, 1)), 4 * x) << x;
        EXPECT_EQ(qBlue(img.pixel(x, 1)), (x * (100 * 256 / 50)) >> 8) << x;
    }
    // 250 pixels: 100 bands of 2, the last one to the right edge.
    QImage wide(250, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    {
        QPainter p(&wide);
        CLabel::DrawGradRect(p, wide.rect(), RGB(0, 0, 0), RGB(100, 0, 0));
    }
    // Pixel 3 lies in band 1 (pixels 2 and 3), hence red 1. A hundred bands of 2 cover only 200
    // pixels, so band 99 stretches from 198 to 249 and keeps red 99.
    EXPECT_EQ(qRed(wide.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(wide.pixel(3, 0)), 1);
    EXPECT_EQ(qRed(wide.pixel(249, 0)), (99 * (100 * 256 / 100)) >> 8);
    // 1 and 0 pixels draw one band.
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::white);
    {
        QPainter p(&one);
        // Both calls start from the same colour, so the pixel is 10, 20, 30 after either. The
        // empty rectangle must not lead to a division by its zero width.
        CLabel::DrawGradRect(p, one.rect(), RGB(10, 20, 30), RGB(200, 0, 0));
        CLabel::DrawGradRect(p, QRect(0, 0, 0, 1), RGB(10, 20, 30), RGB(200, 0, 0));
    }
    EXPECT_EQ(QColor(one.pixel(0, 0)), QColor(10, 20, 30));
}

TEST_F(LabelTest, SettersChainAndKeepTheDescription)
{
    CLabel label;
    CLabel& same = label.SetFontBold(true)
                       .SetFontItalic(true)
                       .SetFontUnderline(true)
                       .SetFontName(QString(40, QLatin1Char('x')), 134)
                       .SetRotationAngle(45, true)
                       .SetFontSize(12);
    EXPECT_EQ(&same, &label);
    EXPECT_EQ(label.logFont().weight, 700);
    EXPECT_EQ(label.logFont().italic, 1);
    EXPECT_EQ(label.logFont().charSet, 134);
    // The 40-character name is cut to 31, the longest that fits a LOGFONT face name with its
    // terminator.
    EXPECT_EQ(label.logFont().faceName.size(), 31);
    // Escapement counts tenths of a degree, so 45 degrees become 450.
    EXPECT_EQ(label.logFont().escapement, 450);
    // A negative height asks for the character height, without internal leading, as in LOGFONT.
    EXPECT_LT(label.logFont().height, 0);
    EXPECT_TRUE(label.labelFont().bold());
    EXPECT_TRUE(label.labelFont().underline());
    label.SetSunken(true).SetBorder(true);
    EXPECT_TRUE(label.GetExStyle() & WS_EX_STATICEDGE);
    EXPECT_TRUE(label.GetStyle() & WS_BORDER);
    label.SetSunken(false);
    EXPECT_FALSE(label.GetExStyle() & WS_EX_STATICEDGE);
    // Transparent style stays on whatever the flag.
    label.SetTransparent(false);
    EXPECT_TRUE(label.GetExStyle() & WS_EX_TRANSPARENT);
}

TEST_F(LabelTest, TextBlinkingHidesTheTextInPhaseZero)
{
    CLabel label;
    label.SetTextColor(RGB(255, 0, 0)).SetBkColor(RGB(0, 0, 255));
    label.FlashText(true);
    EXPECT_TRUE(label.timerRunning());
    // Blinking starts in the hidden phase, so the text takes the background colour at once, before
    // any timer tick.
    EXPECT_FALSE(label.blinkPhase());
    EXPECT_EQ(label.PaintTextColor(), QColor(0, 0, 255));
    // A gradient has no background brush: black.
    label.SetBkColor(RGB(0, 0, 255), RGB(0, 255, 0), true);
    EXPECT_FALSE(label.hasBackgroundBrush());
    EXPECT_EQ(label.PaintTextColor(), QColor(Qt::black));
    label.FlashText(false);
    EXPECT_FALSE(label.timerRunning());
    EXPECT_EQ(label.PaintTextColor(), QColor(255, 0, 0));
    // Background blinking leaves the kind when switched off.
    label.FlashBackground(true);
    label.FlashBackground(false);
    EXPECT_FALSE(label.timerRunning());
    // The kind alone doesn't tell whether a label is blinking; the timer does.
    EXPECT_EQ(label.blinkKind(), CLabel::BlinkBackground);
    EXPECT_EQ(label.PaintTextColor(), QColor(255, 0, 0));
}

TEST_F(LabelTest, ClickNotifiesTheParentOrOpensTheLink)
{
    MessageRecorder parent;
    // The parent owns the label and deletes it, so there is no delete here.
    auto* label = new CLabel(&parent);
    SetDlgCtrlID(label, 1140);
    label->SetText("www.example.org");
    // The second flag picks the parent notification instead of the opener.
    label->SetLink(true, true);
    SendMouse(label, QEvent::MouseButtonPress, 2);
    // Sent, not posted: already there.
    ASSERT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(parent.messages[0].message, unsigned(WM_NOTIFY));
    EXPECT_EQ(parent.messages[0].wParam, 1140u);
    EXPECT_EQ(parent.messages[0].lParam, qintptr(NM_LABEL_CLICK));
    EXPECT_EQ(parent.messages[0].from, label);
    EXPECT_TRUE(opened.empty());

    label->SetLink(true, false);
    EXPECT_TRUE(label->GetStyle() & SS_NOTIFY);
    SendMouse(label, QEvent::MouseButtonPress, 2);
    label->SetLinkUrl("http://example.org/a");
    SendMouse(label, QEvent::MouseButtonPress, 2);
    // Mail mode builds the address from the new text; the URL set above no longer counts.
    label->SetText("ops@example.org").SetMailLink(true, false);
    SendMouse(label, QEvent::MouseButtonPress, 2);
    label->SetLink(false, false);
    EXPECT_FALSE(label->GetStyle() & SS_NOTIFY);
    SendMouse(label, QEvent::MouseButtonPress, 2);
    // Four presses came after the switch to opening, but the last one found the link off, so three
    // are recorded.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], "http://www.example.org");
    EXPECT_EQ(opened[1], "http://example.org/a");
    EXPECT_EQ(opened[2], "mailto:ops@example.org");
    EXPECT_EQ(parent.messages.size(), 1u);
}

TEST_F(LabelTest, OpaqueAndTransparentBackgrounds)
{
    QWidget parent;
    parent.resize(100, 40);
    parent.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::yellow);
    parent.setPalette(pal);
    auto* opaque = new CLabel(&parent);
    opaque->setGeometry(0, 0, 50, 40);
    opaque->SetBkColor(RGB(0, 0, 255));
    auto* clear = new CLabel(&parent);
    clear->setGeometry(50, 0, 50, 40);
    clear->SetBkColor(RGB(0, 0, 255)).SetTransparent(true);
    // Created last, so it lies on top of the opaque label at the corner. One pixel wide, it shows
    // just the start colour, green.
    auto* gradient = new CLabel(&parent);
    gradient->setGeometry(0, 0, 1, 1);
    gradient->SetBkColor(RGB(0, 255, 0), RGB(0, 0, 0), true);
    const QImage shot = parent.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(30, 35)), QColor(Qt::blue));
    // The label has a blue background set, yet the parent's yellow shows through because it is
    // transparent.
    EXPECT_EQ(QColor(shot.pixel(80, 35)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::green));
}

} // namespace
