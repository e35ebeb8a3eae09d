/*
 * Draws and shapes the rounded panels of frameless dialogs, driven by the events a dialog hands
 * in. A paint event draws the body and a resize event cuts the window mask, so the shape follows
 * the size. For a panel that is its own window, Escape and a close request are turned into a
 * rejection of the dialog.
 */
#include "RoundedPanel.h"

#include "DimmingLayer.h"

#include <QBitmap>
#include <QDialog>
#include <QKeyEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {

void paintPanel(QWidget* panel, const QColor& fill)
{
    QPainter painter(panel);
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    // The outline reaches one pixel past the rectangle's right and bottom, so the rectangle is
    // shrunk by one to keep it inside the panel.
    painter.drawRoundedRect(panel->rect().adjusted(0, 0, -1, -1), 5, 5, Qt::AbsoluteSize);
}

void maskPanel(QWidget* panel)
{
    const int w = panel->width();
    const int h = panel->height();
    if (w <= 0 || h <= 0)
        return;
    const qreal r = 6;
    QBitmap mask(panel->size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::color1);
    painter.setBrush(Qt::color1);
    QPainterPath path;
    path.moveTo(r, 0);
    // Angles run anticlockwise from three o'clock, so 90 plus a sweep of 90 is the top left
    // corner; the path then goes down the left side and round.
    path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
    path.lineTo(0, h - r);
    path.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 180, 90);
    path.lineTo(w - r, h);
    path.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 270, 90);
    path.lineTo(w, r);
    path.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 0, 90);
    path.lineTo(r, 0);
    painter.drawPath(path);
    painter.end();
    panel->setMask(mask);
}

} // namespace

void roundedPanelEvent(QWidget* panel, QEvent* event, const QColor& fill)
{
    if (!panel || !event)
        return;
    if (event->type() == QEvent::Paint)
        paintPanel(panel, fill);
    else if (event->type() == QEvent::Resize)
        maskPanel(panel);
}

bool panelWindowEvent(QDialog* dialog, QWidget* panel, QEvent* event, const QColor& fill)
{
    roundedPanelEvent(panel, event, fill);
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            dialog->reject();
            return true;
        }
    }
    if (event->type() == QEvent::Close && dialog->isVisible()) {
        // Ignoring the event keeps the panel from closing by itself. Once the dialog is hidden, a
        // further close event is not taken here.
        event->ignore();
        dialog->reject();
        return true;
    }
    return false;
}

void showPanelWindow(QWidget* panel)
{
    watchLeavingWindows();
    QWidget* layer = panel->parentWidget();
    // A DimmingLayer beside the panel takes over the showing; without one the panel is shown
    // directly.
    if (auto* dimming = layer ? layer->findChild<DimmingLayer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr) {
        dimming->showPanel();
        return;
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void centrePanelOver(const QWidget* dialog, QWidget* panel)
{
    // A dialog at x 100 and 800 wide puts a 300 wide panel at x 350.
    panel->move(dialog->x() + (dialog->width() - panel->width()) / 2,
                dialog->y() + (dialog->height() - panel->height()) / 2);
}
