/*
 * Gives a pane its drawing surface: a native child window whose handle is passed out, on top of a
 * widget that paints still pictures, a message or plain black. Showing a still hides the native
 * window, and stopPicture brings it back. Mouse events become PTZ commands or a dragged rectangle,
 * depending on setMode. Each resize recomputes the centre and dead zone the PTZ code measures from
 * and fits the native window again. The surface can also leave its pane as a window of its own and
 * dock back.
 */
#include "QSubWidget.h"

#include "CNativeBackground.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <cstdlib>

namespace {

const double kPi = 3.1415926;
// Tangents of 22.5 and 67.5 degrees, about 0.414 and 2.414, the borders between the 45 degree
// sectors in ptzZone.
const double kT1 = std::tan(kPi / 8);
const double kT3 = std::tan(3 * kPi / 8);

// Indexed by the result of ptzZone, so the order has to match its numbers, from 0 for the centre
// to 8 for right and down.
const char* const kZoneCursor[9] = {
    ":/resources/images/ptzcenter.png",   ":/resources/images/ptzup.png",
    ":/resources/images/ptzdown.png",     ":/resources/images/ptzleft.png",
    ":/resources/images/ptzright.png",    ":/resources/images/ptzleftup.png",
    ":/resources/images/ptzleftdown.png", ":/resources/images/ptzrightup.png",
    ":/resources/images/ptzrightdown.png",
};

} // namespace

CNativeFrame::CNativeFrame(QWidget* parent)
    : QFrame(parent)
{
    // A window of its own, not of its ancestors; Qt draws nothing into it.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setUpdatesEnabled(false);
}

QSubWidget::QSubWidget(QWidget* parent, int index)
    : QFrame(parent)
    , m_index(index)
{
    // The surface is a native window too: floating out and docking back
    // then move the frame's window with it instead of making a new one.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    m_nativeFrame = new CNativeFrame(this);
    // Needed here and on the surface itself, because the zone and its cursor must follow the mouse
    // with no button held.
    m_nativeFrame->setMouseTracking(true);
    m_nativeFrame->installEventFilter(this);
    // winId() creates the window if needed. The value is read once and kept, so the frame's window
    // must not be recreated afterwards.
    m_handle = reinterpret_cast<void*>(m_nativeFrame->winId());
    setNativeBlackBackground(m_nativeFrame->winId());
    setMouseTracking(true);

    connect(&m_timer, &QTimer::timeout, this, &QSubWidget::onTimeOut);

    // A child of the pane and not of the surface, so it stays behind when the surface floats.
    m_bar = new QWidget(parent);
    m_bar->setObjectName("VideoWndBar");
    m_bar->setStyleSheet("QToolButton{background:transparent;}");
    m_bar->setFixedHeight(20);

    // Matched by name at run time: the parent needs a slot slot_dbVideoWidget(), and a missing one
    // shows only as a warning.
    if (parent)
        connect(this, SIGNAL(DoubleClickVideoWidget(int)), parent, SLOT(slot_dbVideoWidget()));
    setCursor(Qt::PointingHandCursor);
}

QSubWidget::~QSubWidget()
{
    // Without a pane the bar has no owner.
    if (!m_bar->parent())
        delete m_bar;
}

// 0 turns both mouse modes off, 1 selects PTZ, and any other value selects the rectangle.
void QSubWidget::setMode(int mode)
{
    m_ptzMode = mode == 1;
    m_rectMode = mode != 0 && mode != 1;
}

void QSubWidget::reset()
{
    setMode(0);
    m_message.clear();
    update();
}

void QSubWidget::setMessage(const QString& text)
{
    m_message = text;
    update();
}

void QSubWidget::setBlank(int blank)
{
    m_blank = blank != 0;
    update();
}

void QSubWidget::setKeepRatio(bool keep)
{
    if (keep == m_keepRatio)
        return;
    m_keepRatio = keep;
    fitFrame();
}

void QSubWidget::setRatio(double ratio)
{
    // Width divided by height; 0 makes the frame fill the surface.
    m_ratio = ratio;
    fitFrame();
}

void QSubWidget::showPicture(const char* data, int length)
{
    if (!data || length <= 0)
        return;
    if (!m_image) {
        m_image = std::make_unique<QImage>();
        // The native window would cover what paintEvent draws. It stays hidden until stopPicture,
        // even when the data fails to load.
        m_nativeFrame->hide();
    }
    const bool ok = m_image->loadFromData(reinterpret_cast<const uchar*>(data), length);
    qDebug() << "still picture loaded:" << ok;
    update();
}

void QSubWidget::showImageFile(const QString& path)
{
    if (path.isEmpty())
        return;
    if (!m_image) {
        m_image = std::make_unique<QImage>();
        m_nativeFrame->hide();
    }
    const bool ok = m_image->load(path);
    qDebug() << "still picture" << path << "loaded:" << ok;
    update();
}

void QSubWidget::stopPicture()
{
    m_image.reset();
    m_nativeFrame->show();
    update();
}

int QSubWidget::heightForWidth(int w) const
{
    return static_cast<int>(w / 4.0 * 3.0);
}

int QSubWidget::ptzZone(int dx, int dy, int deadX, int deadY)
{
    // Both distances must be inside the dead zone: a point near the centre line but far out still
    // counts as a direction.
    if (std::abs(dx) <= deadX && std::abs(dy) <= deadY)
        return 0;
    if (dx == 0)
        return dy >= 1 ? 2 : 1;
    if (dy == 0)
        return dx >= 1 ? 4 : 3;
    const double a = std::abs(dx);
    const double b = std::abs(dy);
    // With dx = 100, dy = 30 is below 41.4 and gives right, 100 gives the diagonal right and down,
    // and 250 is above 241.4 and gives down. Positive dy points down, as in widget coordinates.
    const int kind = b < kT1 * a ? 0 : (b > kT3 * a ? 2 : 1); // horizontal, diagonal, vertical
    const int horizontal = dx >= 1 ? 4 : 3;
    const int vertical = dy >= 1 ? 2 : 1;
    int diagonal;
    if (dx >= 1)
        diagonal = dy >= 1 ? 8 : 7;
    else
        diagonal = dy >= 1 ? 6 : 5;
    return kind == 0 ? horizontal : (kind == 2 ? vertical : diagonal);
}

void QSubWidget::slot_BufferChange(ulong, int, int) {}

void QSubWidget::setFloating(bool floating)
{
    if (floating) {
        // Read while the surface is still a child, since changing the window flags gives it a new
        // position.
        const QPoint at = mapToGlobal(QPoint(0, 0));
        setWindowFlags(Qt::Window);
        move(at);
        // setWindowFlags hides the widget, so it has to be shown again in either direction.
        showNormal();
    } else {
        // The window manager must let go of the window before it becomes a
        // child again, or its late reparent to the root window leaves the
        // surface as a stray window over the grid.
        if (isWindow() && isVisible()) {
            hide();
            waitUntilWithdrawn(winId());
        }
        setWindowFlags(Qt::Widget);
        show();
    }
    m_floating = floating;
    emit floatingChanged(m_floating);
}

void QSubWidget::setActive(bool bActive, bool)
{
    m_active = bActive;
}

void QSubWidget::setActive(bool bActive)
{
    m_active = bActive;
}

void QSubWidget::onTimeOut()
{
    if (!m_pressed && m_active)
        m_timer.stop();
}

bool QSubWidget::event(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        leaveEvent(event);
    return QFrame::event(event);
}

bool QSubWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QFrame::eventFilter(watched, event);
}

void QSubWidget::paintEvent(QPaintEvent* event)
{
    // Later layers cover earlier ones: black first, then the message, then the still, which leaves
    // only a 2 pixel border free.
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (m_blank)
        painter.fillRect(rect(), Qt::black);
    if (!m_message.isEmpty()) {
        QFont font = painter.font();
        font.setPointSize(12);
        font.setWeight(63);
        painter.setFont(font);
        painter.setPen(QColor(255, 10, 10, 255));
        painter.drawText(rect(), Qt::AlignCenter, m_message);
    }
    // A picture that failed to load is a null image and is not drawn.
    if (m_image && !m_image->isNull()) {
        const QRect target = rect().adjusted(2, 2, -2, -2);
        painter.drawImage(target.topLeft(),
                          m_image->scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
}

void QSubWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    m_centreX = width() / 2;
    m_centreY = height() / 2;
    // The dead zone reaches a fifth of the way from the centre to the edge: 640 by 480 gives a
    // centre of 320, 240 and limits of 64 and 48.
    m_deadX = m_centreX / 5;
    m_deadY = m_centreY / 5;
    fitFrame();
}

void QSubWidget::fitFrame()
{
    if (!m_keepRatio || m_ratio == 0) {
        m_nativeFrame->setGeometry(0, 0, width(), height());
        return;
    }
    // Tries the full height first. At 800 by 600 a ratio of 2 wants a width of 1200, so the width
    // decides: 800 by 400, 100 pixels down. A ratio of 1 fits as 600 by 600, 100 pixels in.
    const int w = static_cast<int>(m_ratio * height());
    if (w > width()) {
        const int h = static_cast<int>(width() / m_ratio);
        m_nativeFrame->setGeometry(0, (height() - h) / 2, width(), h);
    } else {
        m_nativeFrame->setGeometry((width() - w) / 2, 0, w, height());
    }
}

void QSubWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        emit action(this);
        if (m_ptzMode) {
            // The zone comes from the last mouse move. In sig_sendPtzCommand a second value of 0
            // goes out on a press and 1 on the release.
            m_cmdZone = m_curZone;
            emit sig_sendPtzCommand(m_cmdZone, 0);
        } else if (m_rectMode) {
            m_rectStart = event->pos();
            // The point 0, 0 means that no corner has been dragged yet; the release and the timer
            // both test for it.
            m_rectEnd = QPoint(0, 0);
            // Mouse moves only record the corner, and this 10 ms timer sends the rectangle, which
            // limits how often it goes out.
            m_dragTimerId = startTimer(10, Qt::CoarseTimer);
        }
    } else if (event->button() == Qt::RightButton) {
        emit sig_rightBtnClick();
    }
    QFrame::mousePressEvent(event);
}

void QSubWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    if (m_ptzMode) {
        if (pos.x() >= 0 && pos.x() <= 2 * m_centreX && pos.y() >= 0 && pos.y() <= 2 * m_centreY) {
            m_curZone = ptzZone(pos.x() - m_centreX, pos.y() - m_centreY, m_deadX, m_deadY);
            const QPixmap cursor(kZoneCursor[m_curZone]);
            setCursor(QCursor(cursor, cursor.width() / 2, cursor.height() / 2));
            // Dragging from zone 4 to zone 7 sends 4 with 1, then 7 with 0. Dragging into the
            // centre sends only the first, and m_cmdZone becomes 0 until a direction is reached
            // again.
            if (!(m_curZone == m_cmdZone && m_cmdZone != 0) && m_pressed) {
                if (m_cmdZone > 0) {
                    emit sig_sendPtzCommand(m_cmdZone, 1);
                    m_cmdZone = m_curZone;
                }
                if (m_curZone > 0) {
                    emit sig_sendPtzCommand(m_curZone, 0);
                    m_cmdZone = m_curZone;
                }
            }
        } else {
            m_curZone = -1;
            setCursor(Qt::ArrowCursor);
            // Outside the surface the running command is ended at once, without waiting for the
            // button.
            emit sig_sendPtzCommand(m_cmdZone, 1);
            m_cmdZone = 0;
            m_curZone = 0;
        }
    } else if (m_rectMode && m_pressed) {
        // Held inside the surface, since a drag goes on delivering positions beyond its edges.
        m_rectEnd = QPoint(qBound(0, pos.x(), 2 * m_centreX), qBound(0, pos.y(), 2 * m_centreY));
    }
    QFrame::mouseMoveEvent(event);
}

void QSubWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        if (m_dragTimerId) {
            killTimer(m_dragTimerId);
            m_dragTimerId = 0;
        }
        if (m_ptzMode) {
            emit sig_sendPtzCommand(m_cmdZone, 1);
            m_cmdZone = 0;
        } else if (m_rectMode) {
            // Less than 5 pixels in both directions counts as a click and selects nothing; a drag
            // of 3 by 40 still counts.
            if (m_rectEnd == QPoint(0, 0)
                || (std::abs(m_rectStart.x() - m_rectEnd.x()) < 5
                    && std::abs(m_rectStart.y() - m_rectEnd.y()) < 5))
                return;
            emit sig_selectRegion(m_handle, m_rectStart, m_rectEnd, width(), height());
            m_rectStart = m_rectEnd = QPoint(0, 0);
            // An empty rectangle follows the selection, so listeners to the drag get a final,
            // cleared state.
            emit sig_RectanglePoint(m_handle, QPoint(0, 0), QPoint(0, 0));
        }
    }
    QFrame::mouseReleaseEvent(event);
}

void QSubWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClickVideoWidget(m_index);
    QFrame::mouseDoubleClickEvent(event);
}

void QSubWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_dragTimerId) {
        // A corner on the left or top edge has a coordinate of 0 and sends no update.
        if (m_pressed && m_rectEnd.x() > 0 && m_rectEnd.y() > 0)
            emit sig_RectanglePoint(m_handle, m_rectStart, m_rectEnd);
        return;
    }
    QFrame::timerEvent(event);
}

void QSubWidget::closeEvent(QCloseEvent* event)
{
    // Closing a floating surface docks it back into its pane.
    if (m_floating) {
        // Ignoring the event keeps the window from closing. setFloating clears m_floating, so a
        // later close takes the normal path.
        event->ignore();
        setFloating(false);
        return;
    }
    QFrame::closeEvent(event);
}
