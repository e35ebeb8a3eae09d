#include "CGridCellBase.h"

#include "CGridCtrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace {

Qt::Alignment Alignment(unsigned format)
{
    Qt::Alignment a = (format & DT_RIGHT) ? Qt::AlignRight : (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    return a | ((format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop);
}

CGridDefaultCell* DefaultFor(CGridCtrl* grid, unsigned state)
{
    return grid ? grid->GetDefaultCell(state & GVIS_FIXEDROW, state & GVIS_FIXEDCOL) : nullptr;
}

} // namespace

QFont CGridCellBase::EffectiveFont() const
{
    if (auto f = GetFont())
        return *f;
    if (CGridDefaultCell* def = DefaultFor(m_pGrid, m_nState); def && def != this && def->GetFont())
        return *def->GetFont();
    return m_pGrid ? m_pGrid->font() : QApplication::font();
}

QSize CGridCellBase::GetCellExtent() const
{
    const QFontMetrics fm(EffectiveFont());
    const QSize text = fm.size(Qt::TextSingleLine, GetText().isEmpty() ? QStringLiteral(" ") : GetText());
    return QSize(text.width() + 2 * GetMargin() + 1, text.height() + 2 * GetMargin() / 2 + 1);
}

bool CGridCellBase::Draw(QPainter* p, int row, int col, QRect rect, bool eraseBkgnd, bool printing)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return false;
    CGridDefaultCell* def = DefaultFor(m_pGrid, m_nState);
    COLORREF fg = GetTextClr() == CLR_DEFAULT ? (def ? def->GetTextClr() : CLR_DEFAULT) : GetTextClr();
    COLORREF bk = GetBackClr() == CLR_DEFAULT ? (def ? def->GetBackClr() : CLR_DEFAULT) : GetBackClr();
    const QPalette pal = QApplication::palette();
    QColor text = fg == CLR_DEFAULT ? pal.color(QPalette::WindowText) : ToQColor(fg);
    QColor back = bk == CLR_DEFAULT ? pal.color(QPalette::Base) : ToQColor(bk);
    const bool ownBack = GetBackClr() != CLR_DEFAULT;

    p->save();
    p->setBackgroundMode(Qt::TransparentMode);
    if ((m_nState & GVIS_FOCUSED) || (m_nState & GVIS_DROPHILITED)) {
        QColor fill = back;
        if (m_nState & GVIS_SELECTED) {
            fill = ownBack ? back : pal.color(QPalette::Highlight);
            text = pal.color(QPalette::HighlightedText);
        }
        if (eraseBkgnd)
            p->fillRect(rect, fill);
        if (m_pGrid && m_pGrid->GetFrameFocusCell()) {
            p->setPen(text);
            p->drawRect(rect.adjusted(0, 0, -1, -1));
        }
    } else if (m_nState & GVIS_SELECTED) {
        p->fillRect(rect, ownBack ? back : pal.color(QPalette::Highlight));
        text = pal.color(QPalette::HighlightedText);
    } else if (eraseBkgnd) {
        p->fillRect(rect, back);
    }

    if (IsFixed()) {
        // Raised, or sunken on the focus cell's row and column.
        const CCellID focus = m_pGrid ? m_pGrid->GetFocusCell() : CCellID();
        const bool sunken = m_pGrid && m_pGrid->GetTrackFocusCell() && focus.IsValid()
            && (focus.row == row || focus.col == col);
        const QColor light = pal.color(QPalette::Light), dark = pal.color(QPalette::Shadow);
        const QRect r = rect.adjusted(0, 0, -1, -1);
        p->setPen(sunken ? dark : light);
        p->drawLine(r.topLeft(), r.topRight());
        p->drawLine(r.topLeft(), r.bottomLeft());
        p->setPen(sunken ? light : dark);
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->drawLine(r.topRight(), r.bottomRight());
    }

    if (!printing)
        p->setFont(EffectiveFont());
    const int margin = GetMargin();
    QRect textRect = rect.adjusted(margin, 0, -margin, 0);

    if (m_pGrid && m_pGrid->GetSortColumn() == col && row == 0 && IsFixed()) {
        // Sort triangle at the right edge.
        const QFontMetrics fm(p->font());
        int h = qMin(fm.boundingRect('M').height() - 4, rect.height() - 2 * margin);
        if (h > 1) {
            const int w = h;
            const int right = textRect.right();
            const int top = rect.top() + (rect.height() - h) / 2;
            const QPoint a(right - w, top), b(right, top), c(right - w / 2, top + h);
            const QPoint ua(right - w, top + h), ub(right, top + h), uc(right - w / 2, top);
            if (m_pGrid->GetSortAscending()) {
                p->setPen(pal.color(QPalette::Light));
                p->drawLine(uc, ub);
                p->drawLine(ub, ua);
                p->setPen(pal.color(QPalette::Dark));
                p->drawLine(ua, uc);
            } else {
                p->setPen(pal.color(QPalette::Light));
                p->drawLine(b, c);
                p->setPen(pal.color(QPalette::Dark));
                p->drawLine(a, b);
                p->drawLine(c, a);
            }
            textRect.setRight(right - w - margin);
        }
    }
    p->setPen(text);
    const QString s = GetText();
    if (!s.isEmpty() && textRect.width() > 0) {
        const QString shown = (GetFormat() & DT_END_ELLIPSIS)
            ? QFontMetrics(p->font()).elidedText(s, Qt::ElideRight, textRect.width())
            : s;
        p->drawText(textRect, int(Alignment(GetFormat())) | Qt::TextSingleLine, shown);
    }
    p->restore();
    return true;
}
