#include "CVxSkinDialog.h"

#include "SkinBitmap.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

CVxSkinDialog::CVxSkinDialog(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {}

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
    QPainter p(this);
    p.drawImage(0, 0, ComposeBackground(width(), height()));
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
    if (m_drag && e->button() == Qt::LeftButton) {
        QWindow* win = window()->windowHandle();
        // Without a window manager the system move is refused: follow the
        // cursor ourselves.
        if (!win || !win->startSystemMove()) {
            m_moving = true;
            m_grab = e->globalPos() - window()->frameGeometry().topLeft();
        }
    }
    QDialog::mousePressEvent(e);
}

void CVxSkinDialog::mouseMoveEvent(QMouseEvent* e)
{
    if (m_moving && (e->buttons() & Qt::LeftButton))
        window()->move(e->globalPos() - m_grab);
    QDialog::mouseMoveEvent(e);
}

void CVxSkinDialog::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_moving = false;
    QDialog::mouseReleaseEvent(e);
}
