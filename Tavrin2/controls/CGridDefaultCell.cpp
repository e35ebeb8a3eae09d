/*
 * Measures the margin and default size from the font it is given; with no font, the earlier values
 * stay.
 */
#include "CGridDefaultCell.h"

#include <QFontMetrics>

CGridDefaultCell::CGridDefaultCell()
{
    m_nMargin = 3;
}

void CGridDefaultCell::SetFont(const std::optional<CellFont>& f)
{
    CGridCell::SetFont(f);
    if (!f)
        return;
    const QFontMetrics fm(f->font);
    m_nMargin = fm.horizontalAdvance(' ');
    m_Size = QSize(fm.horizontalAdvance(" XXXXXXXXXXXX "), fm.height() * 3 / 2);
}
