#include "DimmingLayer.h"

#include "XConnection.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWidget>

#include <X11/Xlib.h>
#undef Expose  // Xlib's event code, not QEvent::Expose

#include <string>

DimmingLayer::DimmingLayer(QWidget* layer, QWidget* panel, const QColor& tint)
    : QObject(layer), m_layer(layer), m_panel(panel), m_tint(tint)
{
    layer->installEventFilter(this);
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
