#pragma once

#include <QColor>

class QDialog;
class QEvent;
class QWidget;

// The white (or light grey) rounded panel shared by the frameless dialogs:
// on a paint event of the panel it draws the rounded body in the fill colour,
// on a resize event it gives the panel a rounded window mask. Other events
// are left alone. The dialog still passes every event on to its base filter.
void roundedPanelEvent(QWidget* panel, QEvent* event, const QColor& fill);

// For a panel that is a window of its own over a dimming dialog: draws it
// as roundedPanelEvent does, and Escape or the panel's close box reject the
// dialog. True when the event was taken.
bool panelWindowEvent(QDialog* dialog, QWidget* panel, QEvent* event, const QColor& fill);

// Shows such a panel raised and active, once its dimming layer is on
// screen; centre it before or after.
void showPanelWindow(QWidget* panel);

// Moves the panel to the centre of the dialog (both in screen coordinates).
void centrePanelOver(const QWidget* dialog, QWidget* panel);

// Fill colours of the message box and of the other frameless dialogs.
inline QColor messagePanelFill() { return QColor(255, 255, 255); }
inline QColor dialogPanelFill() { return QColor(244, 244, 244); }
