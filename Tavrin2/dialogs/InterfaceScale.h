// The dialogs the main dialog opens follow its interface scale: when the
// interface is drawn small, their fonts and the sizes they set themselves
// shrink by the same factor as the main dialog's skin.
#pragma once

class QWidget;

// The scale of the interface w belongs to: that of the main dialog among w
// and its parents, else 1.
double InterfaceScaleOf(const QWidget* w);

// Scales by s the font of w, the fonts its children set themselves, and the
// least, greatest and set sizes of w and its children; each widget once.
void ScaleWidgets(QWidget* w, double s);

// ScaleWidgets(dialog, InterfaceScaleOf(dialog)); a dialog calls it once
// its children are made.
void FollowInterfaceScale(QWidget* dialog);
