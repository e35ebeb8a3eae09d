#pragma once
// A grid cell: text, state bits, format, colours, font and margin, able to
// draw itself into its rectangle.
#include "SkinBitmap.h"

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <optional>

class QPainter;
class CGridCtrl;

enum : unsigned {
    GVIS_FOCUSED = 0x01,
    GVIS_SELECTED = 0x02,
    GVIS_DROPHILITED = 0x04,
    GVIS_READONLY = 0x08,
    GVIS_FIXED = 0x10,
    GVIS_FIXEDROW = 0x20,
    GVIS_FIXEDCOL = 0x40,
    GVIS_MODIFIED = 0x80,
};

// Text-drawing flags of a cell's format. Without DT_SINGLELINE the text
// keeps its line breaks (and breaks at words with DT_WORDBREAK); the
// vertical placement (top, DT_VCENTER, DT_BOTTOM) holds for every text.
enum : unsigned {
    DT_LEFT = 0x00,
    DT_CENTER = 0x01,
    DT_RIGHT = 0x02,
    DT_VCENTER = 0x04,
    DT_BOTTOM = 0x08,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_NOPREFIX = 0x800,
    DT_END_ELLIPSIS = 0x8000,
};

constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// A cell's font as the platform's logical-font record holds it: the face,
// and the angle its text is turned by (tenths of a degree, counter-clockwise).
struct CellFont {
    CellFont(const QFont& f = QFont(), int escapement = 0) : font(f), lfEscapement(escapement) {}
    bool operator==(const CellFont& o) const { return font == o.font && lfEscapement == o.lfEscapement; }
    QFont font;
    int lfEscapement;
};

class CGridCellBase {
public:
    virtual ~CGridCellBase() = default;

    virtual void SetText(const QString& text) = 0;
    virtual QString GetText() const = 0;
    virtual void SetState(unsigned state) { m_nState = state; }
    unsigned GetState() const { return m_nState; }
    virtual void SetFormat(unsigned f) = 0;
    virtual unsigned GetFormat() const = 0;
    virtual void SetImage(int image) = 0;
    virtual int GetImage() const = 0;
    virtual void SetTextClr(COLORREF c) = 0;
    virtual COLORREF GetTextClr() const = 0;
    virtual void SetBackClr(COLORREF c) = 0;
    virtual COLORREF GetBackClr() const = 0;
    virtual void SetFont(const std::optional<CellFont>& f) = 0;
    virtual std::optional<CellFont> GetFont() const = 0;
    virtual void SetMargin(int m) = 0;
    virtual int GetMargin() const = 0;
    virtual void SetData(qintptr v) = 0;
    virtual qintptr GetData() const = 0;
    void SetGrid(CGridCtrl* grid) { m_pGrid = grid; }
    CGridCtrl* GetGrid() const { return m_pGrid; }

    bool IsFixed() const { return m_nState & (GVIS_FIXED | GVIS_FIXEDROW | GVIS_FIXEDCOL); }
    bool IsFocused() const { return m_nState & GVIS_FOCUSED; }
    bool IsSelected() const { return m_nState & GVIS_SELECTED; }
    bool IsReadOnly() const { return m_nState & GVIS_READONLY; }
    bool IsModified() const { return m_nState & GVIS_MODIFIED; }

    // The font in force: the cell's own or the grid's default for its kind.
    QFont EffectiveFont() const;
    // The angle of the font in force, in tenths of a degree (0 upright).
    int EffectiveEscapement() const;
    // The text's extent in that font plus the margins, and the image.
    QSize GetCellExtent() const;
    // The cell's picture from its grid's image list; null for an index
    // outside the list.
    QPixmap GetImagePixmap() const;
    // Where the image goes in a cell rectangle: at the left inside the
    // margin, centred upright; empty when there is none or it does not fit.
    QRect GetImageRect(QRect rect) const;
    // Where the text goes: inside the margins, after the image.
    QRect GetTextRect(QRect rect) const;
    // The painter's text flags for a format.
    static int TextFlags(unsigned format);
    // Draws into rect; nothing for an empty rectangle. printing leaves the
    // painter's font as it is.
    virtual bool Draw(QPainter* p, int row, int col, QRect rect, bool eraseBkgnd = true, bool printing = false);

protected:
    unsigned m_nState = 0;
    CGridCtrl* m_pGrid = nullptr;
};
