/*
 * Draws a button from frames cut out of one image strip and keeps its own hover, press and check
 * state beside that of QAbstractButton. Mouse, key and focus handlers update this state and then
 * let the base class run, which tracks the down state and emits the signals. currentFrame turns
 * the combined state into a frame number, and paintEvent lays edge, focus frame and caption over
 * that frame. Radio buttons clear the others in their group by message.
 */
#include "CVxSkinButton.h"

#include "CWndMessage.h"
#include "SkinBitmap.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

CVxSkinButton::CVxSkinButton(QWidget* parent, unsigned style) : QAbstractButton(parent)
{
    if ((style & 3) == 3)
        m_kind = Toggle;
    else if ((style & 9) == 9)
        m_kind = Radio;
    m_textColor = palette().color(QPalette::ButtonText);
    setMouseTracking(true);
    // Hovering is tracked in m_hovering by the move and leave handlers, so Qt's own hover repaints
    // are not needed.
    setAttribute(Qt::WA_Hover, false);
}

CVxSkinButton::~CVxSkinButton() = default;

void CVxSkinButton::SetBitmap(int bitmapId, int stretch, short edge, short inset, int fiveFrames)
{
    SetBitmapImage(LoadSkinBitmap(bitmapId), stretch, edge, inset, fiveFrames);
}

void CVxSkinButton::SetBitmapImage(const QImage& strip, int stretch, short edge, short inset, int fiveFrames)
{
    // The 32-bit format is what allows the scan lines below to be read as QRgb.
    m_skin = strip.isNull() ? QImage() : strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_frames.clear();
    m_stretch = static_cast<short>(qBound(0, stretch, 2));
    m_edge = edge;
    m_inset = inset < 0 ? 0 : inset;
    m_fiveFrames = fiveFrames;
    const int count = fiveFrames ? 5 : 4;
    // Integer division drops leftover pixels: a strip 203 wide gives frames of 40 with five frames
    // or 50 with four. A strip narrower than the count gives width 0, so no frames are cut and
    // sizeHint falls back to 40 x 20.
    m_frameWidth = m_skin.width() / count;
    m_frameHeight = m_skin.height();
    if (m_frameWidth > 0) {
        for (int n = 0; n < 4; ++n)
            m_frames.append(m_skin.copy(n * m_frameWidth, 0, m_frameWidth, m_frameHeight));
        if (fiveFrames) {
            // ((dst ^ frame) & mask) ^ frame keeps dst where the mask is
            // white and shows the frame where it is black: as alpha.
            const QImage mask = m_skin.copy(4 * m_frameWidth, 0, m_frameWidth, m_frameHeight);
            for (QImage& f : m_frames) {
                for (int y = 0; y < m_frameHeight; ++y) {
                    QRgb* line = reinterpret_cast<QRgb*>(f.scanLine(y));
                    const QRgb* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
                    for (int x = 0; x < m_frameWidth; ++x) {
                        // White in the mask gives alpha 0 and black gives 255. The colours are
                        // scaled as well because the format is premultiplied: mask grey 155 gives
                        // alpha 100, and a channel of 200 becomes 200 * 100 / 255 = 78.
                        const int a = 255 - qGray(m[x]);
                        const QRgb c = line[x];
                        line[x] = qRgba(qRed(c) * a / 255, qGreen(c) * a / 255, qBlue(c) * a / 255, a);
                    }
                }
            }
        }
    }
    updateGeometry();
    update();
}

QImage CVxSkinButton::frameImage(int n) const
{
    return n >= 0 && n < m_frames.size() ? m_frames[n] : QImage();
}

QSize CVxSkinButton::sizeHint() const
{
    return m_frameWidth > 0 ? QSize(m_frameWidth, m_frameHeight) : QSize(40, 20);
}

void CVxSkinButton::SetCheck(int check)
{
    m_checked = check != 0 ? 1 : 0;
    // A push button never holds a check, whatever the caller passes.
    if (m_kind == Push)
        m_checked = 0;
    if (m_kind == Radio && check != 0) {
        // The walk ends when it comes round to this button or finds no next item. Clearing a radio
        // button leaves the rest of its group as it was.
        for (QWidget* w = GetNextDlgGroupItem(this); w && w != this; w = GetNextDlgGroupItem(w))
            PostWndMessage(w, WM_SKIN_UNCHECK, 0, 0, this);
    }
    update();
}

bool CVxSkinButton::event(QEvent* e)
{
    if (e->type() == CWndMessage::eventType()) {
        OnWndMessage(static_cast<CWndMessage*>(e));
        return true;
    }
    return QAbstractButton::event(e);
}

void CVxSkinButton::OnWndMessage(CWndMessage* msg)
{
    // Clears the flag directly and not through SetCheck; a button that is already clear is not
    // repainted.
    if (msg->message() == WM_SKIN_UNCHECK && m_checked) {
        m_checked = 0;
        update();
    }
}

void CVxSkinButton::mouseMoveEvent(QMouseEvent* e)
{
    // Hover starts only with no press in progress; mousePressEvent clears it, so it returns with
    // the first move after the release.
    if (!m_pressed && !m_hovering && rect().contains(e->pos())) {
        m_hovering = true;
        update();
    }
    // The base moves the pushed state with the cursor while pressed.
    QAbstractButton::mouseMoveEvent(e);
}

void CVxSkinButton::leaveEvent(QEvent* e)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CVxSkinButton::mousePressEvent(QMouseEvent* e)
{
    m_hovering = false;
    QAbstractButton::mousePressEvent(e);
    if (e->button() == Qt::LeftButton)
        m_pressed = true;
}

void CVxSkinButton::ChangeCheckOnRelease()
{
    if (m_kind == Toggle)
        SetCheck(!m_checked);
    else if (m_kind == Radio)
        SetCheck(1);
}

void CVxSkinButton::mouseReleaseEvent(QMouseEvent* e)
{
    // The check changes before the base class emits clicked(), so a slot that calls GetCheck sees
    // the new value. A release outside the button changes nothing.
    if (e->button() == Qt::LeftButton && m_pressed && rect().contains(e->pos()))
        ChangeCheckOnRelease();
    if (e->button() == Qt::LeftButton)
        m_pressed = false;
    QAbstractButton::mouseReleaseEvent(e);
}

void CVxSkinButton::keyPressEvent(QKeyEvent* e)
{
    // With the keyboard the check changes as Space goes down, while the base class emits clicked()
    // when it comes up. Without the auto-repeat test, holding the key would keep flipping a
    // toggle.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat())
        ChangeCheckOnRelease();
    QAbstractButton::keyPressEvent(e);
}

void CVxSkinButton::focusOutEvent(QFocusEvent* e)
{
    // Losing focus abandons the press: with m_pressed cleared, a later release no longer changes
    // the check.
    if (m_pressed) {
        m_pressed = false;
        setDown(false);
    }
    QAbstractButton::focusOutEvent(e);
}

int CVxSkinButton::currentFrame() const
{
    // The order sets the priority: disabled hides every other state, and a checked button shows
    // frame 2 even while the mouse hovers over it.
    if (!isEnabled())
        return 3;
    if (isDown() || m_checked)
        return 2;
    return m_hovering ? 1 : 0;
}

void CVxSkinButton::DrawFrame(QPainter& p, int n) const
{
    // With no strip set there are no frames, and paintEvent still draws the edge and caption.
    if (n < 0 || n >= m_frames.size())
        return;
    if (m_fiveFrames) {
        p.drawImage(0, 0, m_frames[n]);
    } else {
        p.save();
        // Source mode copies the frame's pixels without blending; the restore puts normal blending
        // back for the caption.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_frames[n]);
        p.restore();
    }
}

void CVxSkinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect textRect = rect().adjusted(m_inset + 2, 0, -m_inset - 2, 0);
    const int frame = currentFrame();
    DrawFrame(p, frame);
    const QString caption = text();
    if (frame == 3) {
        if (m_edge)
            qDrawWinPanel(&p, rect(), palette(), false);
        // Disabled text is drawn twice for an embossed look: here in the highlight colour, then by
        // the last line of the method one pixel up and left in the disabled colour.
        p.setPen(palette().color(QPalette::Highlight));
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, caption);
        p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        textRect.translate(-1, -1);
    } else {
        if (frame == 2) {
            // The caption shifts with the pressed or checked look, 2 right and 1 down.
            textRect.translate(2, 1);
            if (m_edge)
                qDrawWinPanel(&p, rect(), palette(), true);
        } else if (m_edge) {
            qDrawWinPanel(&p, rect(), palette(), false);
        }
        // The focus frame sits m_inset pixels inside the edge, so an inset of 0 means none is
        // drawn.
        if (hasFocus() && m_inset > 0) {
            QStyleOptionFocusRect opt;
            opt.initFrom(this);
            opt.rect = rect().adjusted(m_inset, m_inset, -m_inset, -m_inset);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
        }
        p.setPen(m_textColor);
    }
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, caption);
}
