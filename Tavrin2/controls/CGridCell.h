/*
 * Holds one cell's values in plain members behind the base class's virtual accessors, so the base
 * can measure and draw from them. The setters just store: repainting is left to the caller.
 */
#pragma once
// A cell whose contents the grid stores.
#include "CGridCellBase.h"

class CGridCell : public CGridCellBase {
public:
    void SetText(const QString& text) override { m_strText = text; }
    QString GetText() const override { return m_strText; }
    void SetFormat(unsigned f) override { m_nFormat = f; }
    unsigned GetFormat() const override { return m_nFormat; }
    void SetImage(int image) override { m_nImage = image; }
    int GetImage() const override { return m_nImage; }
    void SetTextClr(COLORREF c) override { m_crFgClr = c; }
    COLORREF GetTextClr() const override { return m_crFgClr; }
    void SetBackClr(COLORREF c) override { m_crBkClr = c; }
    COLORREF GetBackClr() const override { return m_crBkClr; }
    void SetFont(const std::optional<CellFont>& f) override { m_font = f; }
    std::optional<CellFont> GetFont() const override { return m_font; }
    void SetMargin(int m) override { m_nMargin = m; }
    int GetMargin() const override { return m_nMargin; }
    void SetData(qintptr v) override { m_lParam = v; }
    qintptr GetData() const override { return m_lParam; }

    // Everything but the grid, from another cell.
    void CopyFrom(const CGridCellBase& o);

protected:
    QString m_strText;
    unsigned m_nFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    // A negative index means no image; GetImagePixmap then returns a null pixmap.
    int m_nImage = -1;
    // CLR_DEFAULT makes Draw take the colour from the grid's default cell.
    COLORREF m_crFgClr = CLR_DEFAULT;
    COLORREF m_crBkClr = CLR_DEFAULT;
    // Empty means the font of the grid's default cell is in force.
    std::optional<CellFont> m_font;
    int m_nMargin = 3;
    qintptr m_lParam = 0;
};
