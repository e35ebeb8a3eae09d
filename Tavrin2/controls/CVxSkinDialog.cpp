#include "CVxSkinDialog.h"

#include "SkinBitmap.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

void CWindowDrag::Press(QWidget* window, const QPoint& global, const QPoint& inWindow)
{
    m_window = window;
    m_pressAt = global;
    // Where the press is on the window, from the event itself: the position
    // Qt keeps for the window can still be the one it last asked for, not
    // the one a window manager placed it at.
    if (window)
        m_grab = inWindow + (window->geometry().topLeft() - window->frameGeometry().topLeft());
    m_state = window ? Pressed : Idle;
}

bool CWindowDrag::Move(const QPoint& global, Qt::MouseButtons buttons)
{
    if (m_state == Idle || !m_window || !(buttons & Qt::LeftButton)) {
        m_state = Idle;
        return false;
    }
    if (m_state == Pressed) {
        if ((global - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return false;
        // The window follows the pointer itself rather than handing the move
        // to the window manager (_NET_WM_MOVERESIZE): that hand-over drops
        // the pointer grab, and motion or the release that comes before the
        // manager grabs again is lost to it: the window stays, or follows
        // the pointer until the next click.
        m_state = Following;
    }
    m_window->move(global - m_grab);
    return true;
}

void CWindowDrag::Release()
{
    m_state = Idle;
    m_window = nullptr;
}

CVxSkinDialog::CVxSkinDialog(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

CVxSkinDialog::~CVxSkinDialog() = default;

int CVxSkinDialog::SetBitmap(int bitmapId)
{
    return SetBitmapImage(LoadSkinBitmap(bitmapId));
}

int CVxSkinDialog::SetBitmapImage(const QImage& image)
{
    m_background = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_bitmapWidth = m_background.width();
    m_bitmapHeight = m_background.height();
    m_composed = QImage();
    update();
    return 1;
}

QImage CVxSkinDialog::ComposeBackground(int w, int h) const
{
    QImage out(qMax(1, w), qMax(1, h), QImage::Format_ARGB32_Premultiplied);
    out.fill(palette().color(QPalette::Window));
    if (m_background.isNull())
        return out;
    const int W = m_bitmapWidth, H = m_bitmapHeight;
    const int hw = W / 2, hh = H / 2, sw = W / 10, sh = H / 10;
    const QImage& b = m_background;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), b, QRect(0, 0, hw, hh));
    p.drawImage(QPoint(w - hw - 1, 0), b, QRect(hw, 0, hw, hh));
    p.drawImage(QPoint(0, h - hh - 1), b, QRect(0, hh, hw, hh));
    p.drawImage(QPoint(w - hw - 1, h - hh - 1), b, QRect(hw, hh, hw, hh));
    if (w - W > 0 && sw > 0) {
        p.drawImage(QRect(hw, h - hh - 1, w - W, hh), b, QRect(hw, hh, sw, hh));
        p.drawImage(QRect(hw, 0, w - W, hh), b, QRect(hw, 0, sw, hh));
    }
    if (h - H > 0 && sh > 0) {
        p.drawImage(QRect(0, hh, hw, h - H), b, QRect(0, hh, hw, sh));
        p.drawImage(QRect(w - hw - 1, hh, hw, h - H), b, QRect(hw, hh, hw, sh));
    }
    return out;
}

void CVxSkinDialog::paintEvent(QPaintEvent* e)
{
    if (m_background.isNull()) {
        QDialog::paintEvent(e);
        return;
    }
    const QRgb fill = palette().color(QPalette::Window).rgba();
    if (m_composed.size() != size() || m_composedFill != fill) {
        m_composed = ComposeBackground(width(), height());
        m_composedFill = fill;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_composed);
}

void CVxSkinDialog::UpdateRegion()
{
    if (m_background.isNull())
        return;
    update();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerWidth / 2.0, m_cornerHeight / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CVxSkinDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    UpdateRegion();
}

void CVxSkinDialog::mousePressEvent(QMouseEvent* e)
{
    if (m_drag && e->button() == Qt::LeftButton)
        m_move.Press(window(), e->globalPos(), mapTo(window(), e->pos()));
    QDialog::mousePressEvent(e);
}

void CVxSkinDialog::mouseMoveEvent(QMouseEvent* e)
{
    m_move.Move(e->globalPos(), e->buttons());
    QDialog::mouseMoveEvent(e);
}

void CVxSkinDialog::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_move.Release();
    QDialog::mouseReleaseEvent(e);
}
