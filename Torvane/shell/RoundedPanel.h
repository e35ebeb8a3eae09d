#pragma once

#include <QColor>

class QEvent;
class QWidget;

// The white (or light grey) rounded panel shared by the frameless dialogs:
// on a paint event of the panel it draws the rounded body in the fill colour,
// on a resize event it gives the panel a rounded window mask. Other events
// are left alone. The dialog still passes every event on to its base filter.
void roundedPanelEvent(QWidget* panel, QEvent* event, const QColor& fill);

// Fill colours of the message box and of the other frameless dialogs.
inline QColor messagePanelFill() { return QColor(255, 255, 255); }
inline QColor dialogPanelFill() { return QColor(244, 244, 244); }
