/*
 * Maps pointer positions on a skinned button to slider positions and tells the parent about them.
 * Each mouse handler lets the base button act first, then Track turns x into the ratio, thumb
 * offset and position, and Post queues a message with m_pos for the parent. SetPos goes the other
 * way, from position to thumb, and posts nothing. SetRange recomputes nothing, so call it before
 * SetPos.
 */
#include "CVxSkinSldButton.h"

#include "CWndMessage.h"
#include "SkinBitmap.h"

#include <QMouseEvent>
#include <QPainter>

#include <climits>

CVxSkinSldButton::CVxSkinSldButton(QWidget* parent) : CVxSkinButton(parent) {}

CVxSkinSldButton::~CVxSkinSldButton() = default;

void CVxSkinSldButton::SetThumbBitmap(int bitmapId)
{
    SetThumbImage(LoadSkinBitmap(bitmapId));
}

void CVxSkinSldButton::SetThumbImage(const QImage& thumb)
{
    m_thumb = thumb.isNull() ? QImage() : thumb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    update();
}

void CVxSkinSldButton::SetRange(int minimum, int maximum)
{
    m_min = minimum;
    m_max = maximum;
}

int CVxSkinSldButton::PositionFor(int minimum, int maximum, double ratio)
{
    // Half is added so that the cast rounds instead of cutting: range 0 to 100 at ratio 0.256
    // gives 26.1, so 26.
    const double pos = minimum + (double(maximum) - double(minimum)) * ratio + 0.5;
    // Written as a negated test so that a NaN also ends here, before the cast.
    if (!(pos > double(INT_MIN)))
        return INT_MIN;
    if (!(pos < double(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(pos);
}

void CVxSkinSldButton::SetPos(int pos)
{
    m_pos = pos;
    // An empty range (minimum equal to maximum) puts the thumb at the left.
    const double span = double(m_max) - double(m_min);
    m_ratio = span != 0 ? (double(pos) - double(m_min)) / span : 0.0;
    // Bounded as a double, since casting a value outside the int range is undefined.
    m_thumbX = static_cast<int>(qBound(double(INT_MIN), (width() - m_thumb.width()) * m_ratio, double(INT_MAX)));
    update();
}

int CVxSkinSldButton::Track(int x)
{
    const int w = width();
    // Not limited to 0..1: at width 200 an x of 250 gives 1.25, position 125 in the range 0 to
    // 100.
    m_ratio = w > 0 ? double(x) / w : 0.0;
    m_thumbX = static_cast<int>(qBound(double(INT_MIN), (w - m_thumb.width()) * m_ratio, double(INT_MAX)));
    return PositionFor(m_min, m_max, m_ratio);
}

void CVxSkinSldButton::Post(unsigned message)
{
    PostWndMessage(parentWidget(), message, quintptr(m_notifyId), m_pos, this);
}

void CVxSkinSldButton::mousePressEvent(QMouseEvent* e)
{
    CVxSkinButton::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    m_pos = Track(e->pos().x());
    update();
    Post(WM_SLIDER_PRESSED);
}

void CVxSkinSldButton::mouseMoveEvent(QMouseEvent* e)
{
    CVxSkinButton::mouseMoveEvent(e);
    if (!m_pressed)
        return;
    const int pos = Track(e->pos().x());
    update();
    // Moves that stay within one position shift the thumb but post nothing.
    if (pos != m_pos) {
        m_pos = pos;
        Post(WM_SLIDER_DRAGGING);
    }
}

void CVxSkinSldButton::mouseReleaseEvent(QMouseEvent* e)
{
    const bool left = e->button() == Qt::LeftButton;
    CVxSkinButton::mouseReleaseEvent(e);
    if (!left)
        return;
    m_pos = Track(e->pos().x());
    update();
    Post(WM_SLIDER_RELEASED);
}

void CVxSkinSldButton::paintEvent(QPaintEvent* e)
{
    CVxSkinButton::paintEvent(e);
    if (m_thumb.isNull())
        return;
    // The thumb stays inside the track whatever the ratio.
    m_thumbX = qBound(0, m_thumbX, qMax(0, width() - m_thumb.width()));
    QPainter p(this);
    // Combined with the track by OR, as the thumb bitmaps are drawn for.
    p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    p.drawImage(m_thumbX, (height() - m_thumb.height()) / 2, m_thumb);
}
