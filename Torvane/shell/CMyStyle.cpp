/*
 * Draws tool-button labels and check boxes itself and leaves other controls to the base style.
 * drawControl picks the element, casts the option to the type it needs and passes it to a private
 * method, which works out the rectangles and draws the parts. The parts are requested through
 * proxy(), so a style wrapped around this one can still override them, and the check-box label
 * comes back through drawControl to the base style.
 */
#include "CMyStyle.h"

#include <QPainter>
#include <QStyleOption>

CMyStyle::CMyStyle() = default;

CMyStyle::~CMyStyle() = default;

void CMyStyle::drawControl(ControlElement element, const QStyleOption* option,
                           QPainter* painter, const QWidget* widget) const
{
    if (element == CE_ToolButtonLabel) {
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option))
            drawToolButtonLabel(tool, painter, widget);
        // Returns even when the cast fails, so an option of the wrong type draws nothing instead
        // of the base label.
        return;
    }
    if (element == CE_CheckBox) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
            drawCheckBox(button, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void CMyStyle::drawToolButtonLabel(const QStyleOptionToolButton* option, QPainter* painter,
                                   const QWidget* widget) const
{
    QRect rect = option->rect;
    int shiftX = 0;
    int shiftY = 0;
    // A pressed or checked button moves its contents by the style's shift, so icon and text are
    // both translated by the same amount.
    if (option->state & (State_Sunken | State_On)) {
        shiftX = proxy()->pixelMetric(PM_ButtonShiftHorizontal, option, widget);
        shiftY = proxy()->pixelMetric(PM_ButtonShiftVertical, option, widget);
    }
    const bool hasArrow = option->features & QStyleOptionToolButton::Arrow;
    const bool enabled = option->state & State_Enabled;
    int mnemonic = Qt::TextShowMnemonic;
    if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget))
        mnemonic |= Qt::TextHideMnemonic;

    // Without arrow and icon the text takes the whole button, whatever the button style; TextOnly
    // drops an icon that is set.
    if ((!hasArrow && option->icon.isNull() && !option->text.isEmpty())
        || option->toolButtonStyle == Qt::ToolButtonTextOnly) {
        rect.translate(shiftX, shiftY);
        painter->setFont(option->font);
        proxy()->drawItemText(painter, rect, Qt::AlignCenter | mnemonic, option->palette,
                              enabled, option->text, QPalette::ButtonText);
        return;
    }

    QPixmap pixmap;
    // With no icon this size stays and reserves the room for an arrow; an icon replaces it with
    // the size of the pixmap obtained, which can be smaller.
    QSize pixmapSize = option->iconSize;
    if (!option->icon.isNull()) {
        const QIcon::State state = option->state & State_On ? QIcon::On : QIcon::Off;
        QIcon::Mode mode;
        if (!enabled)
            mode = QIcon::Disabled;
        else if (option->state & (State_Selected | State_AutoRaise))
            mode = QIcon::Selected;
        else
            mode = QIcon::Normal;
        pixmap = option->icon.pixmap(rect.size().boundedTo(option->iconSize), mode, state);
        pixmapSize = pixmap.size();
    }

    if (option->toolButtonStyle == Qt::ToolButtonIconOnly) {
        rect.translate(shiftX, shiftY);
        if (hasArrow)
            drawArrow(option, rect, painter, widget);
        else
            proxy()->drawItemPixmap(painter, rect, Qt::AlignCenter, pixmap);
        return;
    }

    painter->setFont(option->font);
    QRect pixmapRect = rect;
    QRect textRect = rect;
    int alignment = mnemonic;
    if (option->toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
        // A pixmap 16 high gets a band of 22; the text starts 21 below the top, sharing one row
        // with the band, and stops 2 short of the bottom.
        pixmapRect.setHeight(pixmapSize.height() + 6);
        textRect.adjust(0, pixmapRect.height() - 1, 0, -2);
        pixmapRect.translate(shiftX, shiftY);
        if (hasArrow)
            drawArrow(option, pixmapRect, painter, widget);
        else
            proxy()->drawItemPixmap(painter, pixmapRect, Qt::AlignCenter, pixmap);
        alignment |= Qt::AlignCenter;
    } else {
        // A pixmap 16 wide gets 24, and the text starts after that. visualRect mirrors the places
        // of pixmap and text for right-to-left layouts.
        pixmapRect.setWidth(pixmapSize.width() + 8);
        textRect.setLeft(textRect.left() + pixmapRect.width());
        pixmapRect.translate(shiftX, shiftY);
        if (hasArrow)
            drawArrow(option, pixmapRect, painter, widget);
        else
            proxy()->drawItemPixmap(painter, QStyle::visualRect(option->direction, rect, pixmapRect),
                                    Qt::AlignCenter, pixmap);
        alignment |= Qt::AlignLeft | Qt::AlignVCenter;
    }
    textRect.translate(shiftX, shiftY);
    proxy()->drawItemText(painter, QStyle::visualRect(option->direction, rect, textRect),
                          alignment, option->palette, enabled, option->text,
                          QPalette::ButtonText);
}

void CMyStyle::drawArrow(const QStyleOptionToolButton* option, const QRect& rect,
                         QPainter* painter, const QWidget* widget) const
{
    PrimitiveElement primitive;
    switch (option->arrowType) {
    case Qt::UpArrow: primitive = PE_IndicatorArrowUp; break;
    case Qt::DownArrow: primitive = PE_IndicatorArrowDown; break;
    case Qt::LeftArrow: primitive = PE_IndicatorArrowLeft; break;
    case Qt::RightArrow: primitive = PE_IndicatorArrowRight; break;
    // Qt::NoArrow has no primitive, so nothing is drawn.
    default: return;
    }
    QStyleOption arrow;
    arrow.rect = rect;
    arrow.palette = option->palette;
    arrow.state = option->state;
    proxy()->drawPrimitive(primitive, &arrow, painter, widget);
}

void CMyStyle::drawCheckBox(const QStyleOptionButton* option, QPainter* painter,
                            const QWidget* widget) const
{
    QStyleOptionButton copy = *option;
    copy.rect = proxy()->subElementRect(SE_CheckBoxIndicator, option, widget);
    proxy()->drawPrimitive(PE_IndicatorCheckBox, &copy, painter, widget);
    // Computed from the untouched option: copy.rect is already narrowed to the indicator and would
    // give a wrong place for the contents.
    copy.rect = proxy()->subElementRect(SE_CheckBoxContents, option, widget);
    proxy()->drawControl(CE_CheckBoxLabel, &copy, painter, widget);
    if (option->state & State_HasFocus) {
        QStyleOptionFocusRect focus;
        // The base assignment copies shared fields such as state and palette but keeps the type
        // and version of focus, which qstyleoption_cast checks.
        focus.QStyleOption::operator=(*option);
        focus.rect = proxy()->subElementRect(SE_CheckBoxFocusRect, option, widget);
        proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}
