/*
 * Measures and paints one cell by combining its own values with the grid's default cell for its
 * kind, the grid's font and the palette. DefaultFor picks that default cell from the fixed bits of
 * the state. The font in force serves both measuring and drawing, while its angle matters to Draw
 * alone. Draw works from back to front: background, focus frame, edges of a fixed cell, image,
 * sort triangle, text. GetTextRect builds on GetImageRect, so image and text agree about the space
 * they share.
 */
#include "CGridCellBase.h"

#include "CGridCtrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace {

CGridDefaultCell* DefaultFor(CGridCtrl* grid, unsigned state)
{
    // GVIS_FIXED alone selects the ordinary default cell; the row and column bits decide.
    return grid ? grid->GetDefaultCell(state & GVIS_FIXEDROW, state & GVIS_FIXEDCOL) : nullptr;
}

} // namespace

int CGridCellBase::TextFlags(unsigned format)
{
    // DT_RIGHT wins over DT_CENTER, and DT_BOTTOM over DT_VCENTER. A cell's initial format gives
    // AlignLeft, AlignVCenter and TextSingleLine; DT_NOPREFIX and DT_END_ELLIPSIS have no
    // counterpart here.
    int flags = (format & DT_RIGHT) ? Qt::AlignRight : (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    flags |= (format & DT_BOTTOM) ? Qt::AlignBottom : (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    else if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    return flags;
}

QFont CGridCellBase::EffectiveFont() const
{
    if (auto f = GetFont())
        return f->font;
    // A default cell finds itself in this lookup and is passed over, falling through to the grid's
    // font.
    if (CGridDefaultCell* def = DefaultFor(m_pGrid, m_nState); def && def != this && def->GetFont())
        return def->GetFont()->font;
    return m_pGrid ? m_pGrid->font() : QApplication::font();
}

int CGridCellBase::EffectiveEscapement() const
{
    // Same order of sources as EffectiveFont, so a cell with its own unturned font stays at 0 even
    // if the default cell's font is turned.
    if (auto f = GetFont())
        return f->lfEscapement;
    if (CGridDefaultCell* def = DefaultFor(m_pGrid, m_nState); def && def != this && def->GetFont())
        return def->GetFont()->lfEscapement;
    return 0;
}

QSize CGridCellBase::GetCellExtent() const
{
    const QFontMetrics fm(EffectiveFont());
    // Word wrap is left out, so wrapped text is measured at its full unwrapped width.
    const int flags = TextFlags(GetFormat()) & (Qt::TextSingleLine | Qt::TextExpandTabs);
    // A space stands in for empty text, which keeps the height of one line.
    const QSize text = fm.size(flags, GetText().isEmpty() ? QStringLiteral(" ") : GetText());
    // Text of 40 by 16 with margin 3 gives 40 + 6 + 1 = 47 wide and 16 + 3 + 1 = 20 high: the
    // margin counts twice across but once down.
    QSize extent(text.width() + 2 * GetMargin() + 1, text.height() + 2 * GetMargin() / 2 + 1);
    const QPixmap image = GetImagePixmap();
    if (!image.isNull()) {
        // Pixels to logical units: 32 pixels at a ratio of 2 take up 16.
        const QSize size = image.size() / image.devicePixelRatio();
        extent.rwidth() += size.width() + GetMargin();
        extent.setHeight(std::max(extent.height(), size.height() + 1));
    }
    return extent;
}

QPixmap CGridCellBase::GetImagePixmap() const
{
    const int index = GetImage();
    if (!m_pGrid || index < 0 || index >= m_pGrid->GetImageList().size())
        return QPixmap();
    return m_pGrid->GetImageList().at(index);
}

QRect CGridCellBase::GetImageRect(QRect rect) const
{
    const QPixmap image = GetImagePixmap();
    if (image.isNull())
        return QRect();
    const QSize size = image.size() / image.devicePixelRatio();
    const QRect inner = rect.adjusted(GetMargin(), 0, -GetMargin(), 0);
    if (size.width() > inner.width() || size.height() > rect.height())
        return QRect();
    return QRect(QPoint(inner.left(), rect.top() + (rect.height() - size.height()) / 2), size);
}

QRect CGridCellBase::GetTextRect(QRect rect) const
{
    QRect text = rect.adjusted(GetMargin(), 0, -GetMargin(), 0);
    // An image that does not fit has an empty rectangle, so the text gets its space back.
    // QRect::right() is the last column inside, hence the + 1: an image at 3 of width 16 ends at
    // 18, and with margin 3 the text starts at 22.
    if (const QRect image = GetImageRect(rect); !image.isEmpty())
        text.setLeft(image.right() + 1 + GetMargin());
    return text;
}

bool CGridCellBase::Draw(QPainter* p, int row, int col, QRect rect, bool eraseBkgnd, bool printing)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return false;
    CGridDefaultCell* def = DefaultFor(m_pGrid, m_nState);
    // The cell's own colour comes first, then the default cell's, then the palette's.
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
            // A cell with its own background keeps it when selected; the text colour alone shows
            // the selection.
            fill = ownBack ? back : pal.color(QPalette::Highlight);
            text = pal.color(QPalette::HighlightedText);
        }
        // Always: its text may be in the highlight-text colour.
        p->fillRect(rect, fill);
        if (m_pGrid && m_pGrid->GetFrameFocusCell()) {
            p->setPen(text);
            // drawRect covers one pixel more than the width and height it is given, so the frame
            // is pulled in to stay inside the cell.
            p->drawRect(rect.adjusted(0, 0, -1, -1));
        }
    } else if (m_nState & GVIS_SELECTED) {
        p->fillRect(rect, ownBack ? back : pal.color(QPalette::Highlight));
        text = pal.color(QPalette::HighlightedText);
    } else if (eraseBkgnd) {
        p->fillRect(rect, back);
    }

    if (IsFixed()) {
        // Raised, or sunken on the focus cell's row and column (on screen).
        const CCellID focus = m_pGrid ? m_pGrid->GetFocusCell() : CCellID();
        const bool sunken = !printing && m_pGrid && m_pGrid->GetTrackFocusCell() && focus.IsValid()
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
    if (const QRect imageRect = GetImageRect(rect); !imageRect.isEmpty())
        p->drawPixmap(imageRect, GetImagePixmap());
    QRect textRect = GetTextRect(rect);

    const int escapement = EffectiveEscapement();
    // 900 and 2700 give true; 0 and 1800 give false, as do slanted angles such as 450.
    const bool upright = escapement % 1800 != 0 && escapement % 900 == 0; // turned by 90 degrees
    if (m_pGrid && m_pGrid->GetSortColumn() == col && row == 0 && IsFixed()) {
        // Sort triangle: at the right edge, or centred at the top over text
        // turned on its side.
        const QFontMetrics fm(p->font());
        // The triangle follows the letter height but never exceeds the row inside its margins; at
        // 1 or less it is left out.
        int h = qMin(fm.boundingRect('M').height() - 4, rect.height() - 2 * margin);
        if (h > 1) {
            const int w = h;
            const int right = upright ? rect.left() + (rect.width() + w) / 2 : textRect.right();
            const int top = upright ? rect.top() + margin : rect.top() + (rect.height() - h) / 2;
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
            // The text gives up the triangle's space, below it when turned on its side and left of
            // it otherwise.
            if (upright)
                textRect.setTop(top + h + margin);
            else
                textRect.setRight(right - w - margin);
        }
    }
    p->setPen(text);
    QString s = GetText();
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const unsigned format = GetFormat();
    if (!s.isEmpty() && textRect.width() > 0) {
        // Clipping is set before the painter is turned, so it stays aligned with the cell and not
        // with the slanted text.
        if (!(format & DT_NOCLIP))
            p->setClipRect(textRect, Qt::IntersectClip);
        QRect layout = textRect;
        if (escapement % 3600 != 0) {
            // Turned about the middle of the text's rectangle; on its side
            // the lines run along the rectangle's height.
            const QPointF middle = QRectF(textRect).center();
            p->translate(middle);
            // QPainter turns clockwise for positive degrees, so 900 tenths counter-clockwise
            // becomes -90.
            p->rotate(-escapement / 10.0);
            // On its side, a rectangle of 20 by 100 lays the text out in 100 by 20.
            const QSize size = upright ? textRect.size().transposed() : textRect.size();
            layout = QRect(QPoint(-size.width() / 2, -size.height() / 2), size);
        }
        if ((format & DT_END_ELLIPSIS) && !(format & DT_WORDBREAK)) {
            // Each line that does not fit ends in an ellipsis.
            const QFontMetrics fm(p->font());
            // A single-line cell shows its line breaks as spaces; otherwise each line is shortened
            // by itself.
            QStringList lines = (format & DT_SINGLELINE) ? QStringList{QString(s).replace('\n', ' ')} : s.split('\n');
            for (QString& line : lines)
                line = fm.elidedText(line, Qt::ElideRight, layout.width());
            s = lines.join('\n');
        }
        p->drawText(layout, TextFlags(format), s);
    }
    p->restore();
    return true;
}
