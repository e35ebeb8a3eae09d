/*
 * Draws a text label with its own colours, font, frame, blinking and rotation, and reacts to
 * clicks as a link. Setters store state and return the label so that calls can be chained;
 * paintEvent puts the state together. Font setters edit m_logFont, from which ReconstructFont
 * builds the m_font used for painting. The blink timer flips m_blinkPhase, which PaintTextColor
 * reads. A click goes either to the parent or to a URL opener shared by all labels.
 */
#include "CLabel.h"

#include "CWndMessage.h"

#include <QDesktopServices>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace {

const int kBlinkPeriodMs = 500;
const int kFaceNameMax = 31;

std::function<bool(const QUrl&)>& UrlOpener()
{
    // Built on first use and then shared, so SetUrlOpener changes the opener for every label at
    // once.
    static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

CLogFont CLogFont::FromFont(const QFont& f)
{
    CLogFont lf;
    // A negative height holds a size in pixels. pixelSize() is -1 for a font set in points, and
    // QFontInfo then supplies the resolved size.
    lf.height = f.pixelSize() > 0 ? -f.pixelSize() : -QFontInfo(f).pixelSize();
    lf.weight = f.weight() >= QFont::Bold ? 700 : 400;
    lf.italic = f.italic();
    lf.underline = f.underline();
    lf.strikeOut = f.strikeOut();
    lf.faceName = f.family().left(kFaceNameMax);
    return lf;
}

// Width, character set and escapement are not carried into the QFont; paintEvent applies the
// escapement by turning the painter.
QFont CLogFont::ToFont() const
{
    QFont f(faceName);
    if (height != 0)
        f.setPixelSize(std::abs(height));
    // Weight is reduced to bold or not bold: 600 and up is bold, so 500 draws as normal.
    f.setBold(weight >= 600);
    f.setItalic(italic != 0);
    f.setUnderline(underline != 0);
    f.setStrikeOut(strikeOut != 0);
    return f;
}

CLabel::CLabel(QWidget* parent, unsigned style) : QFrame(parent), m_style(style)
{
    m_textColor = FromQColor(palette().color(QPalette::WindowText));
    m_defaultBrush = palette().color(QPalette::Button);
    m_logFont = CLogFont::FromFont(font());
    ReconstructFont();
}

CLabel::~CLabel()
{
    StopTimer();
}

void CLabel::SetUrlOpener(std::function<bool(const QUrl&)> opener)
{
    UrlOpener() = std::move(opener);
}

void CLabel::ReconstructFont()
{
    m_font = m_logFont.ToFont();
}

void CLabel::Redraw()
{
    // A transparent label shows its parent's current background.
    if (isVisible())
        repaint();
    if (parentWidget())
        parentWidget()->update(geometry());
}

void CLabel::StopTimer()
{
    if (m_timerRunning) {
        killTimer(m_timerId);
        m_timerRunning = false;
        m_timerId = 0;
    }
}

CLabel& CLabel::SetBkColor(COLORREF colour, COLORREF endColour, bool gradient)
{
    m_bkColor = colour;
    m_gradientEnd = endColour;
    m_gradient = gradient;
    // With a gradient there is no single background colour, so PaintTextColor falls back to black
    // for the hidden phase of blinking text.
    m_hasBkBrush = !gradient;
    Redraw();
    return *this;
}

CLabel& CLabel::SetTextColor(COLORREF colour)
{
    m_textColor = colour;
    Redraw();
    return *this;
}

CLabel& CLabel::SetText(const QString& text)
{
    m_windowText = text;
    Redraw();
    return *this;
}

CLabel& CLabel::SetFontBold(bool bold)
{
    m_logFont.weight = bold ? 700 : 400;
    ReconstructFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetFontName(const QString& face, unsigned char charSet)
{
    m_logFont.charSet = charSet;
    m_logFont.faceName = face.left(kFaceNameMax);
    ReconstructFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetFontUnderline(bool underline)
{
    m_logFont.underline = underline;
    ReconstructFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetFontItalic(bool italic)
{
    m_logFont.italic = italic;
    ReconstructFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetFontSize(int points)
{
    // Points on the screen to a character height in pixels.
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // 12 points at 96 dpi give 12 * 96 / 72 = 16 pixels, stored as -16.
    m_logFont.height = -static_cast<int>(std::lround(points * dpi / 72.0));
    m_logFont.width = 0;
    ReconstructFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetSunken(bool sunken)
{
    if (sunken)
        m_exStyle |= WS_EX_STATICEDGE;
    else
        m_exStyle &= ~WS_EX_STATICEDGE;
    // The sunken edge takes precedence over the border; switching it off brings the box back if
    // WS_BORDER is still set.
    setFrameShape(sunken ? QFrame::Panel : (m_style & WS_BORDER ? QFrame::Box : QFrame::NoFrame));
    setFrameShadow(sunken ? QFrame::Sunken : QFrame::Plain);
    Redraw();
    return *this;
}

CLabel& CLabel::SetBorder(bool border)
{
    if (border)
        m_style |= WS_BORDER;
    else
        m_style &= ~WS_BORDER;
    // While the label is sunken the border is only recorded in m_style, and SetSunken(false) shows
    // it later.
    if (!(m_exStyle & WS_EX_STATICEDGE))
        {
        setFrameShape(border ? QFrame::Box : QFrame::NoFrame);
        setFrameShadow(QFrame::Plain);
    }
    Redraw();
    return *this;
}

CLabel& CLabel::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    m_exStyle |= WS_EX_TRANSPARENT;
    Redraw();
    return *this;
}

// Callers run StopTimer first, since m_timerId can hold only one timer and a second start would
// lose the first id.
void CLabel::StartBlink(int kind)
{
    m_blinkPhase = false;
    m_timerId = startTimer(kBlinkPeriodMs);
    // startTimer returns 0 when no timer could be started, and the label then counts as not
    // blinking.
    m_timerRunning = m_timerId != 0;
    m_blinkKind = kind;
}

// One field holds the link kind, so SetLink and SetMailLink replace each other, and false passed
// to either clears both.
void CLabel::SetLinkKind(int kind, bool notifyParent)
{
    m_linkKind = kind;
    m_notifyParent = notifyParent;
    if (kind != LinkNone)
        m_style |= SS_NOTIFY;
    else
        m_style &= ~SS_NOTIFY;
}

CLabel& CLabel::FlashText(bool flash)
{
    StopTimer();
    if (flash)
        StartBlink(BlinkText);
    else
        m_blinkKind = BlinkNone;
    return *this;
}

CLabel& CLabel::FlashBackground(bool flash)
{
    StopTimer();
    if (flash)
        StartBlink(BlinkBackground);
    return *this;
}

CLabel& CLabel::SetLink(bool link, bool notifyParent)
{
    SetLinkKind(link ? LinkUrl : LinkNone, notifyParent);
    return *this;
}

CLabel& CLabel::SetLinkCursor(const QCursor& cursor)
{
    m_linkCursor = cursor;
    setCursor(cursor);
    return *this;
}

CLabel& CLabel::Set3DText(bool on, bool offsetPlus)
{
    m_3dText = on;
    m_3dOffsetPlus = offsetPlus;
    Redraw();
    return *this;
}

CLabel& CLabel::SetRotationAngle(int degrees, bool rotated)
{
    // Angles are kept in tenths of a degree, so 45 becomes 450.
    m_logFont.escapement = degrees * 10;
    m_logFont.orientation = degrees * 10;
    m_rotated = rotated;
    ReconstructFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetText3DHiliteColor(COLORREF colour)
{
    m_hiliteColor = colour;
    Redraw();
    return *this;
}

CLabel& CLabel::SetFont(const CLogFont& font)
{
    m_logFont = font;
    m_logFont.faceName = m_logFont.faceName.left(kFaceNameMax);
    ReconstructFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetMailLink(bool link, bool notifyParent)
{
    SetLinkKind(link ? LinkMail : LinkNone, notifyParent);
    return *this;
}

CLabel& CLabel::SetLinkUrl(const QString& url)
{
    m_linkUrl = url;
    return *this;
}

QColor CLabel::PaintTextColor() const
{
    // Text blinks by being drawn in the background colour during the off phase.
    if (m_blinkKind == BlinkText && !m_blinkPhase)
        return m_hasBkBrush ? ToQColor(m_bkColor) : QColor(Qt::black);
    return ToQColor(m_textColor);
}

int CLabel::TextFormat(const QString& text) const
{
    if (m_style & SS_CENTERIMAGE) {
        // TextSingleLine would turn line breaks into spaces, so text with several lines gives up
        // vertical centring and starts at the top.
        if (text.contains(QLatin1String("\r\n")))
            return Qt::AlignHCenter | Qt::AlignTop;
        return Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    }
    int format;
    // The low five bits hold one alignment value rather than separate flags, so they are masked
    // and compared as a whole.
    switch (m_style & 0x1F) {
    case SS_CENTER: format = Qt::AlignHCenter | Qt::TextWordWrap; break;
    case SS_RIGHT: format = Qt::AlignRight | Qt::TextWordWrap; break;
    case SS_LEFTNOWORDWRAP: format = Qt::AlignLeft; break;
    default: format = Qt::AlignLeft | Qt::TextWordWrap; break;
    }
    format |= Qt::AlignTop;
    if (text.contains(QLatin1Char('\t')))
        format |= Qt::TextExpandTabs;
    return format;
}

void CLabel::DrawGradRect(QPainter& p, const QRect& r, COLORREF start, COLORREF end, int bands)
{
    // No more bands than pixels, which keeps each band at least one pixel wide.
    if (r.width() < bands)
        bands = r.width();
    // An empty rectangle brings bands down to 0; the floor of 1 avoids a division by zero below.
    const int divisor = bands < 2 ? 1 : bands;
    const int count = bands < 1 ? 1 : bands;
    // Channels in 8.8 fixed point.
    int red = int(start & 0xFF) << 8, green = int((start >> 8) & 0xFF) << 8, blue = int((start >> 16) & 0xFF) << 8;
    // For a channel going from 0 to 255 over 64 bands the step is 65280 / 64 = 1020. The last band
    // then has 63 * 1020 = 64260, or 251 after the shift, just short of the end colour.
    const int dr = ((int(end & 0xFF) - int(start & 0xFF)) << 8) / divisor;
    const int dg = ((int((end >> 8) & 0xFF) - int((start >> 8) & 0xFF)) << 8) / divisor;
    const int db = ((int((end >> 16) & 0xFF) - int((start >> 16) & 0xFF)) << 8) / divisor;
    const int bandWidth = r.width() / divisor;
    p.save();
    p.setPen(Qt::NoPen);
    int left = r.left();
    for (int i = 0; i < count; ++i) {
        // The last band takes the rounding remainder: 200 pixels in 64 bands give 3 each, and the
        // last covers the remaining 11.
        const int right = i == count - 1 ? r.left() + r.width() : left + bandWidth;
        p.setBrush(QColor(red >> 8, green >> 8, blue >> 8));
        // QRect's corner points are inclusive, so each band runs one pixel into the next, which
        // paints over it; paintEvent's clip cuts off the last one.
        p.drawRect(QRect(QPoint(left, r.top()), QPoint(right, r.top() + r.height() - 1)));
        left = right;
        red += dr;
        green += dg;
        blue += db;
    }
    p.restore();
}

void CLabel::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    const QRect client = contentsRect();
    QString text = m_windowText;
    QPainter p(this);
    // contentsRect() leaves out the frame, so the clip keeps background and text off what QFrame
    // has just drawn.
    p.setClipRect(client);
    if (!m_transparent) {
        if (m_gradient)
            DrawGradRect(p, client, m_bkColor, m_gradientEnd);
        else
            p.fillRect(client, m_hasBkBrush ? ToQColor(m_bkColor) : m_defaultBrush);
    }
    p.setFont(m_font);
    p.setPen(PaintTextColor());
    // TextFormat looks for CR LF pairs, so it must run before the next line reduces them to LF.
    const int format = TextFormat(text);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (m_rotated) {
        p.translate(client.center());
        // QPainter turns clockwise for positive angles, hence the minus: an escapement of 450
        // tilts the text 45 degrees counterclockwise. The text starts at the centre, and neither
        // the alignment nor the 3D highlight applies to it.
        p.rotate(-m_logFont.escapement / 10.0);
        p.drawText(QPoint(0, 0), text);
        return;
    }
    p.drawText(client, format, text);
    // The highlight goes over the main text, one pixel down and right, or up and left when
    // m_3dOffsetPlus is false.
    if (m_3dText) {
        p.setPen(ToQColor(m_hiliteColor));
        const int d = m_3dOffsetPlus ? 1 : -1;
        p.drawText(client.translated(d, d), format, text);
    }
}

void CLabel::timerEvent(QTimerEvent* e)
{
    if (m_timerRunning && e->timerId() == m_timerId) {
        m_blinkPhase = !m_blinkPhase;
        Redraw();
        return;
    }
    QFrame::timerEvent(e);
}

void CLabel::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        // Notifying the parent replaces opening the link, so the parent has to act on
        // NM_LABEL_CLICK itself.
        if (m_notifyParent) {
            SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(GetDlgCtrlID(this)), NM_LABEL_CLICK, this);
        } else if (m_linkKind == LinkUrl) {
            // Without a separate URL the visible text is the target, and fromUserInput adds a
            // scheme if it lacks one.
            const QString target = m_linkUrl.isEmpty() ? m_windowText : m_linkUrl;
            UrlOpener()(QUrl::fromUserInput(target));
        } else if (m_linkKind == LinkMail) {
            // Mail links take the address from the label text; m_linkUrl is not used for them.
            UrlOpener()(QUrl(QStringLiteral("mailto:") + m_windowText));
        }
    }
    QFrame::mousePressEvent(e);
}

void CLabel::enterEvent(QEvent* e)
{
    if (m_linkCursor)
        setCursor(*m_linkCursor);
    QFrame::enterEvent(e);
}

void CLabel::changeEvent(QEvent* e)
{
    // The default background is a cached copy of the palette's button colour and must be fetched
    // again when the palette changes.
    if (e->type() == QEvent::PaletteChange) {
        m_defaultBrush = palette().color(QPalette::Button);
        Redraw();
    }
    QFrame::changeEvent(e);
}
