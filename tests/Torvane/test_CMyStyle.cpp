/*
 * Paints tool-button labels into off-screen white images and judges the style by the pixels, so no
 * widget or window is shown. option supplies an enabled, icon-only style option that each
 * tool-button test then alters, and drawLabel runs the style on it over a blank canvas. The result
 * is checked by one sampled pixel, by the bounding box that ink finds, or against a whole
 * reference image painted by hand. The last test instead compares push buttons and check boxes
 * with a separate instance of the base style.
 */
#include "CMyStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QPixmap swatch(const QColor& colour, int size = 16)
{
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    return pixmap;
}

QImage blank(int w, int h)
{
    // Actual and reference images both start here, because QImage's equality also depends on size
    // and format, not just on what was painted.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

QStyleOptionToolButton option(const QRect& rect)
{
    QStyleOptionToolButton opt;
    opt.rect = rect;
    opt.state = QStyle::State_Enabled;
    opt.palette = QApplication::palette();
    // Pins the text colour, so a reference painted with a black pen matches whatever palette the
    // platform supplies.
    opt.palette.setColor(QPalette::ButtonText, Qt::black);
    opt.font = QApplication::font();
    opt.iconSize = QSize(16, 16);
    opt.toolButtonStyle = Qt::ToolButtonIconOnly;
    return opt;
}

QImage drawLabel(const QStyle& style, const QStyleOptionToolButton& opt, int w, int h)
{
    QImage image = blank(w, h);
    QPainter painter(&image);
    style.drawControl(QStyle::CE_ToolButtonLabel, &opt, &painter);
    return image;
}

// Leftmost, rightmost, top and bottom of the non-white pixels.
QRect ink(const QImage& image, QRgb ignore = qRgb(255, 255, 255))
{
    // Starts as a null rectangle, which uniting ignores, so an untouched image returns an invalid
    // one. Alpha is masked off before comparing. Ink at (4,4) and (19,19) gives QRect(4, 4, 16,
    // 16).
    QRect found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != (ignore & 0xffffff))
                found |= QRect(x, y, 1, 1);
    return found;
}

} // namespace

TEST(CMyStyle, IconModeFollowsEnabledSelectedAndAutoRaise)
{
    CMyStyle style;
    QIcon icon;
    icon.addPixmap(swatch(Qt::red), QIcon::Normal);
    icon.addPixmap(swatch(Qt::green), QIcon::Selected);
    icon.addPixmap(swatch(Qt::blue), QIcon::Disabled);
    // Yellow is expected by no case below, so a hovered button that picked the Active pixmap would
    // fail.
    icon.addPixmap(swatch(Qt::yellow), QIcon::Active);

    struct Case { QStyle::State state; QColor expected; const char* what; };
    // Auto raise alone is enough for the Selected pixmap, and hovering changes nothing. The last
    // case lacks State_Enabled, which must win over both auto raise and selection.
    const Case cases[] = {
        {QStyle::State_Enabled, Qt::red, "plain"},
        {QStyle::State_Enabled | QStyle::State_MouseOver, Qt::red, "hovered"},
        {QStyle::State_Enabled | QStyle::State_AutoRaise, Qt::green, "auto raise"},
        {QStyle::State_Enabled | QStyle::State_AutoRaise | QStyle::State_MouseOver, Qt::green, "auto raise hovered"},
        {QStyle::State_Enabled | QStyle::State_Selected, Qt::green, "selected"},
        {QStyle::State_AutoRaise | QStyle::State_Selected, Qt::blue, "disabled"},
    };
    for (const Case& c : cases) {
        QStyleOptionToolButton opt = option(QRect(0, 0, 30, 30));
        opt.icon = icon;
        opt.state = c.state;
        const QImage image = drawLabel(style, opt, 30, 30);
        // A 16-pixel icon centred in 30 pixels covers 7 to 22, so pixel 15 lies well inside it.
        EXPECT_EQ(QColor(image.pixel(15, 15)), c.expected) << c.what;
    }
}

TEST(CMyStyle, TextBesideIconStartsPastIconAndIsNeverElided)
{
    CMyStyle style;
    QStyleOptionToolButton opt = option(QRect(0, 0, 60, 24));
    opt.icon = QIcon(swatch(Qt::red));
    opt.toolButtonStyle = Qt::ToolButtonTextBesideIcon;
    // Far wider than the 36 pixels left beside the icon, so an elided text would differ from the
    // reference.
    opt.text = "WWWWWWWWWWWW";
    const QImage image = drawLabel(style, opt, 60, 24);

    // The icon centred in its 24-pixel band, then the whole text from x 24,
    // cut only by the button's edge.
    QImage expected = blank(60, 24);
    QPainter painter(&expected);
    // (24 - 16) / 2 = 4 on both axes.
    painter.drawPixmap(4, 4, swatch(Qt::red));
    painter.setFont(opt.font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(24, 0, 36, 24), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                     opt.text);
    painter.end();
    EXPECT_EQ(image, expected);
    // The copy begins at x 20, just past the icon's last column 19. Adding 20 turns the found
    // column back into image coordinates.
    EXPECT_GE(ink(image.copy(20, 0, 40, 24)).left() + 20, 24);
}

TEST(CMyStyle, TextUnderIconBands)
{
    CMyStyle style;
    QStyleOptionToolButton opt = option(QRect(0, 0, 60, 70));
    opt.iconSize = QSize(32, 32);
    opt.icon = QIcon(swatch(Qt::red, 32));
    opt.toolButtonStyle = Qt::ToolButtonTextUnderIcon;
    opt.text = "Ab";
    const QImage image = drawLabel(style, opt, 60, 70);
    const QRect icon = ink(image.copy(0, 0, 60, 38));
    // (60 - 32) / 2 = 14 across and (38 - 32) / 2 = 3 down.
    EXPECT_EQ(icon, QRect(14, 3, 32, 32)); // centred in the 38-pixel band
    const QRect letters = ink(image.copy(0, 38, 60, 32));
    ASSERT_TRUE(letters.isValid());
    // Text centred in y 37..67.
    const int mid = 38 + (letters.top() + letters.bottom()) / 2;
    // The midpoint is 52. The tolerance is there because the ink of "Ab" need not be centred
    // within the font's line height.
    EXPECT_NEAR(mid, (37 + 67) / 2, 4);
}

TEST(CMyStyle, TextOnlyIsCentredAndShiftedWhenPressed)
{
    CMyStyle style;
    QStyleOptionToolButton opt = option(QRect(0, 0, 80, 30));
    opt.text = "Play";
    const QRect normal = ink(drawLabel(style, opt, 80, 30));
    EXPECT_NEAR(normal.center().x(), 40, 2);
    EXPECT_NEAR(normal.center().y(), 15, 3);
    opt.state |= QStyle::State_Sunken;
    const QRect pressed = ink(drawLabel(style, opt, 80, 30));
    const int dx = style.pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt);
    const int dy = style.pixelMetric(QStyle::PM_ButtonShiftVertical, &opt);
    // The shift is asked of the style rather than written as a number, and the box must move
    // without changing size.
    EXPECT_EQ(pressed, normal.translated(dx, dy));
}

TEST(CMyStyle, ArrowWithoutIconDrawsTheArrowPrimitive)
{
    CMyStyle style;
    QStyleOptionToolButton opt = option(QRect(0, 0, 24, 24));
    opt.features = QStyleOptionToolButton::Arrow;
    opt.arrowType = Qt::LeftArrow;
    const QImage drawn = drawLabel(style, opt, 24, 24);

    QImage expected = blank(24, 24);
    QPainter painter(&expected);
    QStyleOption arrow;
    arrow.rect = opt.rect;
    arrow.palette = opt.palette;
    arrow.state = opt.state;
    // Drawn through the same style, so the reference follows whatever arrow shape that style uses.
    style.drawPrimitive(QStyle::PE_IndicatorArrowLeft, &arrow, &painter);
    painter.end();
    // Two blank images would also be equal, so this makes sure an arrow was drawn at all.
    EXPECT_TRUE(ink(drawn).isValid());
    EXPECT_EQ(drawn, expected);
}

TEST(CMyStyle, OtherControlsLookAsTheBaseStyleDrawsThem)
{
    CMyStyle style;
    QStyle* base = QStyleFactory::create(style.baseStyle()->objectName());
    ASSERT_NE(base, nullptr);
    QStyleOptionButton opt;
    opt.rect = QRect(0, 0, 80, 26);
    // Focus is set so that the focus decoration is compared too.
    opt.state = QStyle::State_Enabled | QStyle::State_HasFocus;
    opt.palette = QApplication::palette();
    opt.text = "Apply";
    for (QStyle::ControlElement element : {QStyle::CE_PushButton, QStyle::CE_CheckBox}) {
        QImage mine = blank(80, 26), theirs = blank(80, 26);
        {
            QPainter p(&mine);
            style.drawControl(element, &opt, &p);
        }
        {
            QPainter p(&theirs);
            base->drawControl(element, &opt, &p);
        }
        EXPECT_EQ(mine, theirs) << element;
    }
    // QStyleFactory::create hands ownership to the caller.
    delete base;
}
