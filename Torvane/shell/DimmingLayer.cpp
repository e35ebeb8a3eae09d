#include "DimmingLayer.h"

#include "XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWidget>

#include <X11/Xlib.h>
#undef Expose  // Xlib's event code, not QEvent::Expose

#include <xcb/xcb.h>

#include <string>

namespace {

// The window of ours among windows whose X id is id, or null.
QWindow* ownWindow(quint32 id, const QWindowList& windows)
{
    for (QWindow* window : windows) {
        if (window->handle() && window->winId() == id)
            return window;
    }
    return nullptr;
}

// Two things the server says about windows on their way out that Qt would
// act on or print wrongly.
//
// A map of a top-level window Qt has hidden since: Qt keeps a focus request
// made before the map and sends it when the map is reported; by then the
// window is unmapped again and the server refuses the focus (BadMatch), or
// a window manager is asked to activate a window that is leaving. Once
// hidden, the map is stale: Qt counts the window as unmapped, as the server
// does after the unmap that follows.
//
// BadWindow for TranslateCoords on a window not ours: as a modal window
// hides, Qt walks from the root down to the window under the pointer, and
// the first window below the root is the frame the window manager is
// destroying for the window just hidden. Qt reads the failed step as
// "nothing there", which is what it is.
class LeavingWindowFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & ~0x80) {
        case 0: {
            const auto* error = static_cast<const xcb_generic_error_t*>(message);
            return error->error_code == XCB_WINDOW &&
                   error->major_code == XCB_TRANSLATE_COORDINATES &&
                   !ownWindow(error->resource_id, QGuiApplication::allWindows());
        }
        case XCB_MAP_NOTIFY: {
            const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
            if (map->event != map->window)
                return false;
            const QWindow* window = ownWindow(map->window, QGuiApplication::topLevelWindows());
            return window && !window->isVisible();
        }
        default:
            return false;
        }
    }
};

} // namespace

void watchLeavingWindows()
{
    static LeavingWindowFilter filter;
    static bool installed = false;
    if (installed || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    installed = true;
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}

DimmingLayer::DimmingLayer(QWidget* layer, QWidget* panel, const QColor& tint)
    : QObject(layer), m_layer(layer), m_panel(panel), m_tint(tint)
{
    layer->installEventFilter(this);
    watchLeavingWindows();
}

bool DimmingLayer::compositorRunning()
{
    Display* display = programXDisplay();
    if (!display)
        return true;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

void DimmingLayer::takePictureBeneath()
{
    m_beneath = QPixmap();
    if (compositorRunning())
        return;
    QScreen* screen = m_layer->screen();
    if (!screen)
        return;
    // The layer is not mapped yet: the screen still shows what it covers,
    // the panes that another client draws included.
    const QRect area = m_layer->geometry();
    m_beneath = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    // A dimmed dialog beneath may not be drawn again yet after another box
    // over it went away: its layer and panel come from Qt's own drawing.
    if (m_beneath.isNull())
        return;
    QPainter painter(&m_beneath);
    const auto paintWindow = [&](QWidget* window) {
        const QPoint at = window->mapToGlobal(QPoint(0, 0)) - area.topLeft();
        painter.save();
        if (!window->mask().isEmpty())
            painter.setClipRegion(window->mask().translated(at));
        painter.drawPixmap(at, window->grab());
        painter.restore();
    };
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dimming = window->findChild<DimmingLayer*>(QString(), Qt::FindDirectChildrenOnly);
        if (window == m_layer || !dimming || !window->isVisible())
            continue;
        paintWindow(window);
        if (dimming->m_panel && dimming->m_panel->isVisible())
            paintWindow(dimming->m_panel);
    }
}

void DimmingLayer::showPanel()
{
    QWindow* window = m_layer->windowHandle();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window && !window->isExposed()) {
        m_panelPending = true;
        window->removeEventFilter(this);
        window->installEventFilter(this);
        return;
    }
    showPanelNow();
}

void DimmingLayer::showPanelNow()
{
    m_panelPending = false;
    if (!m_panel || !m_layer->isVisible())
        return;
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void DimmingLayer::handBack()
{
    QWidget* owner = m_layer->parentWidget() ? m_layer->parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    // The owner may be a dimmed dialog itself: its panel takes the input.
    auto* dimming = owner->findChild<DimmingLayer*>(QString(), Qt::FindDirectChildrenOnly);
    QWidget* target = dimming && dimming->m_panel && dimming->m_panel->isVisible()
        ? dimming->m_panel.data() : owner;
    target->raise();
    target->activateWindow();
}

void DimmingLayer::raisePanel()
{
    if (!m_panel || !m_layer->isVisible() || !m_panel->isVisible())
        return;
    m_panel->raise();
    m_panel->activateWindow();
}

bool DimmingLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_layer->windowHandle()) {
        if (event->type() == QEvent::Expose && m_panelPending && m_layer->windowHandle()->isExposed())
            showPanelNow();
        return false;
    }
    if (watched != m_layer)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        takePictureBeneath();
        // The window manager maps the layer after the panel: raise the panel
        // once both requests have gone out.
        QTimer::singleShot(0, this, &DimmingLayer::raisePanel);
        break;
    case QEvent::Hide:
        m_beneath = QPixmap();
        m_panelPending = false;
        handBack();
        break;
    case QEvent::WindowActivate:
        // A click on the layer, or the window manager focusing it.
        QTimer::singleShot(0, this, &DimmingLayer::raisePanel);
        break;
    case QEvent::Paint:
        if (!m_beneath.isNull()) {
            QPainter painter(m_layer);
            painter.drawPixmap(0, 0, m_beneath);
            QColor tint = m_tint;
            tint.setAlphaF(m_layer->windowOpacity());
            painter.fillRect(m_layer->rect(), tint);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
