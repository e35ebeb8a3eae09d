#pragma once
// The template of a kind of cell: the defaults of new and virtual cells and
// the size of a new row and column.
#include "CGridCell.h"

class CGridDefaultCell : public CGridCell {
public:
    CGridDefaultCell();
    // Margin becomes one blank's width; size the extent of " XXXXXXXXXXXX "
    // with the height taken 3/2 times.
    void SetFont(const std::optional<CellFont>& f) override;
    int GetWidth() const { return m_Size.width(); }
    int GetHeight() const { return m_Size.height(); }
    void SetWidth(int w) { m_Size.setWidth(w); }
    void SetHeight(int h) { m_Size.setHeight(h); }

private:
    QSize m_Size{40, 16};
};
