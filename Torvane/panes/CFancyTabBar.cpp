/*
 * Switches a side strip between a body 80 pixels wide and one of 12. Mouse movement expands it at
 * once; leaving starts a one-second animation of the fader property, and only its end sets
 * m_collapsed and narrows the window. Both ways meet in onAnimationFinished, which resets the
 * fader, resizes the strip and docks it to the host. The strip is a window of its own, so it is
 * placed in screen coordinates.
 */
#include "CFancyTabBar.h"

#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>

#include "PanesResources.h"

CFancyTabBar::CFancyTabBar(QWidget* parent)
    : QFrame(parent, Qt::Window | Qt::FramelessWindowHint)
{
    initPanesResources();
    m_animation = new QPropertyAnimation(this, "fader", this);
    m_animation->setDuration(1000);
    m_animation->setEndValue(0.0f);
    connect(m_animation, SIGNAL(finished()), this, SLOT(onAnimationFinished()));
    // Without tracking, moves arrive only while a button is held, and hovering would not expand
    // the strip.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    // The faded body lets the host show through where a compositor runs.
    setAttribute(Qt::WA_TranslucentBackground);
    resize(sizeHint());
}

CFancyTabBar::~CFancyTabBar() = default;

void CFancyTabBar::setHost(QWidget* host)
{
    m_host = host;
    if (!host)
        return;
    // The unpinned branch reparents, which hides the widget, so it has to be shown again
    // afterwards.
    if (m_pinned)
        move(host->mapToGlobal(host->rect().topRight()));
    else
        setParent(host, windowFlags());
}

void CFancyTabBar::setFader(float value)
{
    m_fader = value;
    repaint();
}

QSize CFancyTabBar::sizeHint() const
{
    return m_collapsed ? QSize(12, 200) : QSize(80, 200);
}

QSize CFancyTabBar::minimumSizeHint() const
{
    return sizeHint();
}

void CFancyTabBar::setCollapsed(bool collapse, bool animate)
{
    if (m_pinned)
        collapse = false;
    if (animate && collapse) {
        m_animation->setStartValue(1.0f);
        m_animation->start();
        return;
    }
    if (!animate) {
        m_animation->stop();
        m_fader = 1.0f;
        repaint();
    }
    m_collapsed = collapse;
    onAnimationFinished(false);
}

void CFancyTabBar::onAnimationFinished(bool bAuto)
{
    // The exact comparison works because the animation's end value is 0.0f itself.
    if (bAuto)
        m_collapsed = (m_fader == 0.0f);
    m_fader = 1.0f;
    resize(sizeHint());
    if (m_host) {
        // For a host of 800 by 600 and a strip of 12 by 200, x is 788 and y is 400 / 2 = 200. qMax
        // keeps the offset from going negative in a smaller host.
        const int dx = qMax(0, m_host->width() - width());
        const int dy = qMax(0, m_host->height() - height());
        move(m_host->mapToGlobal(QPoint(dx, dy / 2)));
    }
    update();
}

void CFancyTabBar::mouseMoveEvent(QMouseEvent*)
{
    setCollapsed(false, false);
    emit mouseEnter();
}

void CFancyTabBar::leaveEvent(QEvent*)
{
    if (!m_pinned)
        setCollapsed(true, true);
}

void CFancyTabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(m_fader);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_collapsed) {
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawPixmap(1, height() / 2, QPixmap(QStringLiteral(":/resources/images/arrow_left.png")));
    } else {
        painter.fillRect(rect(), QColor(100, 100, 100, int(m_fader * 80)));
    }
}
