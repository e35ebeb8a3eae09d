#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>

class QWidget;

// Keeps Qt from acting on the server's report that it mapped a top-level
// window which has been hidden since (a focus request held for the map
// would go to an unmapped window), and from printing the BadWindow of its
// look-up of the window under the pointer when that meets a window
// manager's frame on its way out. Installed once; does nothing off X.
void watchLeavingWindows();

// Keeps a frameless dialog's panel window above its dimming layer and makes
// the layer dim without a compositing manager.
//
// The layer is a half-transparent window over the main window; the panel is
// a window of its own above it. A window manager may stack the layer over
// the panel when it maps or activates the layer: each time, the panel is
// raised and given the focus again. Window opacity needs a compositor;
// without one the layer would be drawn solid, so it paints a darkened
// picture of the screen beneath it instead.
class DimmingLayer : public QObject
{
    Q_OBJECT
public:
    // Watches layer (the dialog) and panel; tint is the layer's own colour,
    // laid over what lies beneath at the layer's opacity.
    DimmingLayer(QWidget* layer, QWidget* panel, const QColor& tint);

    // True when a compositing manager owns the _NET_WM_CM_S<screen>
    // selection of the X display, and on every platform other than X,
    // where opacity is the platform's business.
    static bool compositorRunning();

    // Shows the panel, raised and focused, once the layer is on screen. A
    // window manager then knows the layer when it takes the panel in and
    // keeps the panel, its transient, above it; a panel mapped before its
    // layer is managed would be covered when the layer arrives and focused.
    void showPanel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takePictureBeneath();
    void raisePanel();
    // Gives the window beneath (a dimmed dialog's panel, or the owner)
    // the focus back once the layer has gone.
    void handBack();
    void showPanelNow();

    QWidget* m_layer;
    QPointer<QWidget> m_panel;
    QColor m_tint;
    QPixmap m_beneath;  // null while a compositor dims the layer
    bool m_panelPending = false;  // shown when the layer is exposed
};
