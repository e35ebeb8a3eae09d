/*
 * Drives a window from a title strip: the buttons and a double-click end in virtual handlers a
 * subclass supplies, while dragging moves the window directly. A left press records where the
 * window and the cursor were, each move places the window from that pair, and release ends the
 * drag. Painting and button layout depend only on the stored members and the current size.
 */
#include "CTitleBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

CTitleBar::CTitleBar(QWidget* parent)
    : QFrame(parent)
    , m_window(parent)
{
    m_minButton = new QToolButton(this);
    m_maxButton = new QToolButton(this);
    m_closeButton = new QToolButton(this);
    m_minButton->setObjectName(QStringLiteral("SysMin"));
    m_maxButton->setObjectName(QStringLiteral("SysMax"));
    m_closeButton->setObjectName(QStringLiteral("SysClose"));
    // The handlers are pure virtual here; the lambdas call them at click time, when the subclass
    // is fully built.
    connect(m_minButton, &QToolButton::clicked, this, [this] { onMinimal(); });
    connect(m_maxButton, &QToolButton::clicked, this, [this](bool checked) { onMaxNormal(checked); });
    connect(m_closeButton, &QToolButton::clicked, this, [this] { onClose(); });
}

CTitleBar::~CTitleBar() = default;

void CTitleBar::setTitle(QString title)
{
    m_title = title;
    if (m_window)
        m_window->setWindowTitle(title);
    update();
}

void CTitleBar::setDoubleClickLocked(bool locked)
{
    m_doubleClickLocked = locked;
    m_minButton->setVisible(!locked);
}

void CTitleBar::setCompanion(CTitleBar* companion)
{
    // Null is ignored, so a companion set earlier stays in place.
    if (companion)
        m_companion = companion;
}

void CTitleBar::moveWindow(int x, int y)
{
    if (m_window)
        m_window->move(x, y);
}

void CTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    if (m_window)
        m_windowStart = m_window->pos();
    m_pressPos = event->globalPos();
}

void CTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    QFrame::mouseReleaseEvent(event);
}

void CTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_doubleClickLocked || event->button() != Qt::LeftButton)
        return;
    onMaxNormal(!m_maximized);
}

void CTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    // Global positions are needed because the bar moves along with its window. Pressed at (500,
    // 300) with the window at (100, 50), a cursor now at (520, 310) gives (20, 10) and puts the
    // window at (120, 60).
    const QPoint delta = event->globalPos() - m_pressPos;
    if (m_maximized)
        onMaxNormal(true);
    if (m_window)
        m_window->move(m_windowStart + delta);
    if (m_companion && m_companion->m_window && m_window) {
        // QRect::right() is left + width - 1, so a window at x 100 and 400 wide has right() 499
        // and the companion starts at 500.
        const QRect geometry = m_window->geometry();
        m_companion->m_window->move(geometry.right() + 1, geometry.top());
    }
}

void CTitleBar::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (!m_logo.isNull())
        painter.drawPixmap(QRect(1, (height() - 23) / 2, 23, 23), m_logo);
    QFont font = painter.font();
    font.setPointSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_titleColor);
    painter.drawText(QRect(0, 0, width(), height()), static_cast<int>(m_titleAlignment), m_title);
}

void CTitleBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const int w = m_buttonSize.width();
    const int h = m_buttonSize.height();
    const int y = (height() - h) / 2;
    // Buttons are placed from the right edge inwards: in a bar 400 wide with 23-pixel buttons,
    // close is at 375, maximise at 352 and minimise at 329.
    int x = width() - 2 - w;
    m_closeButton->setGeometry(x, y, w, h);
    x -= w;
    m_maxButton->setGeometry(x, y, w, h);
    x -= w;
    m_minButton->setGeometry(x, y, w, h);
}
