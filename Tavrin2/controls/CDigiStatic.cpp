/*
 * Shows a text as segment characters scaled to the widget. The setters store their values and ask
 * for a repaint; those that change the characters also set m_dirty. The characters are rebuilt on
 * the next call of Characters(), which CellRects makes before it lays out the cells. Painting then
 * draws character i into cell i.
 */
#include "CDigiStatic.h"

#include "CMemDC.h"

#include <QPainter>

namespace {
const int kCellHeight = 83;
const unsigned kExTransparent = 0x20;
} // namespace

CDigiStatic::CDigiStatic(QWidget* parent) : QWidget(parent) {}

CDigiStatic::~CDigiStatic() = default;

void CDigiStatic::Redraw()
{
    update();
}

void CDigiStatic::SetText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_dirty = true;
    Redraw();
}

void CDigiStatic::SetWindowText(const QString& text)
{
    m_windowText = text;
    // With any other text the window text is only stored, as it is not on show.
    if (m_text == QLatin1String("?")) {
        m_dirty = true;
        Redraw();
    }
}

void CDigiStatic::SetColor(COLORREF unlit, COLORREF lit)
{
    if (unlit == m_offColor && lit == m_onColor)
        return;
    // Colours are passed in at drawing time, so the characters need no rebuild.
    m_offColor = unlit;
    m_onColor = lit;
    Redraw();
}

void CDigiStatic::SetBackColor(COLORREF colour)
{
    m_backColor = colour;
    Redraw();
}

int CDigiStatic::ModifyDigiStyle(unsigned remove, unsigned add)
{
    // A bit in both sets is contradictory: nothing changes and 0 is returned.
    if (remove & add)
        return 0;
    m_style = (m_style | add) & ~remove;
    // The style decides the character class, the shapes and the hiding of unlit segments, all
    // fixed when the characters are built.
    m_dirty = true;
    Redraw();
    return 1;
}

void CDigiStatic::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    if (transparent)
        m_exStyle |= kExTransparent;
    else
        m_exStyle &= ~kExTransparent;
    Redraw();
}

void CDigiStatic::BuildChars()
{
    m_chars.clear();
    // The tables hold capitals only, hence the conversion.
    const QString text = (m_text == QLatin1String("?") ? m_windowText : m_text).toUpper();
    for (const QChar c : text) {
        std::unique_ptr<CDigiChar> ch;
        int mask = -1;
        // Digits, blank and minus follow the style; letters and signs take fourteen segments in
        // either style, so "A1" can mix both kinds. The fourteen-segment table covers all that the
        // other one does.
        if (CDigi7Segment::MaskOf(c) >= 0) {
            if (m_style & DS_FOURTEEN) {
                ch = std::make_unique<CDigi14Segment>();
                mask = CDigi14Segment::MaskOf(c);
            } else {
                ch = std::make_unique<CDigi7Segment>();
                mask = CDigi7Segment::MaskOf(c);
            }
        } else if ((mask = CDigi14Segment::MaskOf(c)) >= 0) {
            ch = std::make_unique<CDigi14Segment>();
        } else if ((mask = CDigiColonDotChar::MaskOf(c)) >= 0) {
            ch = std::make_unique<CDigiColonDotChar>();
        } else {
            continue; // no cell for other characters
        }
        // The mask is not negative here, so the conversion keeps its value.
        ch->SetElementData(unsigned(mask), m_style);
        m_chars.push_back(std::move(ch));
    }
    m_dirty = false;
}

const std::vector<std::unique_ptr<CDigiChar>>& CDigiStatic::Characters()
{
    if (m_dirty)
        BuildChars();
    return m_chars;
}

QVector<QRectF> CDigiStatic::CellRects(int w, int h)
{
    QVector<QRectF> cells;
    int total = 0;
    for (const auto& c : Characters())
        total += c->width();
    // No characters means no cells, and the division below would be by zero.
    if (total == 0)
        return cells;
    double sx = double(w) / total, sy = double(h) / kCellHeight;
    double x = 0, y0 = 0;
    // "12:30" is 4 * 49 + 18 = 214 units wide. In 428 x 83 the scales are 2 and 1; the smaller is
    // used for both and the text starts at x = 107. Without this bit it is stretched to 428.
    if (m_style & DS_KEEPASPECT) {
        const double s = qMin(sx, sy);
        sx = sy = s;
        x = (w - total * s) / 2;
        y0 = (h - kCellHeight * s) / 2;
    }
    for (const auto& c : m_chars) {
        cells.append(QRectF(x, y0, c->width() * sx, kCellHeight * sy));
        x += c->width() * sx;
    }
    return cells;
}

QColor CDigiStatic::OutlineColor(COLORREF segment) const
{
    if (!(m_style & DS_SOFTOUTLINE))
        return ToQColor(segment);
    const QColor s = ToQColor(segment), b = ToQColor(m_backColor);
    // Fractions are cut off: 255 over a background of 0 gives 191.
    return QColor(int(s.red() * 0.75 + b.red() * 0.25), int(s.green() * 0.75 + b.green() * 0.25),
                  int(s.blue() * 0.75 + b.blue() * 0.25));
}

void CDigiStatic::paintEvent(QPaintEvent*)
{
    QPainter target(this);
    target.setBackground(ToQColor(m_backColor));
    const QRect client = rect();
    CMemDC dc(&target, &client, m_transparent);
    QPainter& p = *dc.painter();
    if (!m_transparent && !dc.isOffScreen())
        p.fillRect(client, ToQColor(m_backColor));
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPen litPen(OutlineColor(m_onColor), 1), unlitPen(OutlineColor(m_offColor), 1);
    const QBrush litBrush(ToQColor(m_onColor)), unlitBrush(ToQColor(m_offColor));
    // Must come before the loop: it refreshes m_chars if needed and returns one cell for each
    // entry, which keeps the index valid.
    const QVector<QRectF> cells = CellRects(client.width(), client.height());
    for (int i = 0; i < cells.size(); ++i)
        m_chars[size_t(i)]->Draw(p, cells[i], litPen, litBrush, unlitPen, unlitBrush);
}
