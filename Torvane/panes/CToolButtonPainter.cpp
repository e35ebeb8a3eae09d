/*
 * Takes over the Paint event of tool buttons and draws them through the current style. One shared
 * filter object, made on first use and dropped by release, serves the buttons it is installed on.
 * For each paint it builds a fresh style option from the button's present state, so it keeps
 * nothing per button.
 */
#include "CToolButtonPainter.h"

#include <QAction>
#include <QEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

namespace {

// Null before first use and again after release, so instance() can make a new one at a later call.
CToolButtonPainter* g_painter = nullptr;

// The option the toolkit's tool button fills for itself.
QStyleOptionToolButton toolButtonOption(const QToolButton* button)
{
    QStyleOptionToolButton option;
    // Takes over rectangle, palette and the enabled, focus and hover bits; the code below only
    // adds to that state.
    option.initFrom(button);
    option.iconSize = button->iconSize();
    option.text = button->text();
    option.icon = button->icon();
    option.arrowType = button->arrowType();
    if (button->isDown())
        option.state |= QStyle::State_Sunken;
    if (button->isChecked())
        option.state |= QStyle::State_On;
    if (button->autoRaise())
        option.state |= QStyle::State_AutoRaise;
    if (!button->isChecked() && !button->isDown())
        option.state |= QStyle::State_Raised;

    option.subControls = QStyle::SC_ToolButton;
    option.activeSubControls = QStyle::SC_None;
    option.features = QStyleOptionToolButton::None;
    if (button->popupMode() == QToolButton::MenuButtonPopup) {
        option.subControls |= QStyle::SC_ToolButtonMenu;
        option.features |= QStyleOptionToolButton::MenuButtonPopup;
    }
    // The hover bit comes from initFrom above, so this test must stay after it.
    if (option.state & QStyle::State_MouseOver)
        option.activeSubControls = QStyle::SC_ToolButton;
    if (button->isDown())
        option.activeSubControls |= QStyle::SC_ToolButton;
    if (button->arrowType() != Qt::NoArrow)
        option.features |= QStyleOptionToolButton::Arrow;
    if (button->popupMode() == QToolButton::DelayedPopup)
        option.features |= QStyleOptionToolButton::PopupDelay;
    if (button->menu())
        option.features |= QStyleOptionToolButton::HasMenu;

    // "Follow style" is no drawable style in itself, so the style is asked for the real one.
    if (button->toolButtonStyle() == Qt::ToolButtonFollowStyle)
        option.toolButtonStyle = Qt::ToolButtonStyle(
            button->style()->styleHint(QStyle::SH_ToolButtonStyle, &option, button));
    else
        option.toolButtonStyle = button->toolButtonStyle();
    // An action of low priority loses its text when the text would stand beside the icon.
    if (option.toolButtonStyle == Qt::ToolButtonTextBesideIcon && button->defaultAction()
        && button->defaultAction()->priority() < QAction::NormalPriority)
        option.toolButtonStyle = Qt::ToolButtonIconOnly;
    // With neither icon nor arrow, a button that has text shows text only. Without text it falls
    // back to icon only, unless it was text only already.
    if (option.icon.isNull() && option.arrowType == Qt::NoArrow) {
        if (!option.text.isEmpty())
            option.toolButtonStyle = Qt::ToolButtonTextOnly;
        else if (option.toolButtonStyle != Qt::ToolButtonTextOnly)
            option.toolButtonStyle = Qt::ToolButtonIconOnly;
    }
    option.pos = button->pos();
    option.font = button->font();
    return option;
}

}  // namespace

CToolButtonPainter* CToolButtonPainter::instance()
{
    if (!g_painter)
        g_painter = new CToolButtonPainter;
    return g_painter;
}

// Deleting the object also takes it off the buttons as a filter, and they go back to painting
// themselves.
void CToolButtonPainter::release()
{
    delete g_painter;
    g_painter = nullptr;
}

bool CToolButtonPainter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        if (auto* button = qobject_cast<QToolButton*>(watched)) {
            QStylePainter painter(button);
            painter.drawComplexControl(QStyle::CC_ToolButton, toolButtonOption(button));
            // Returning true keeps the event from the button, whose own paintEvent would otherwise
            // draw over this.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
