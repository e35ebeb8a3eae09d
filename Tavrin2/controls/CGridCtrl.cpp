/*
 * Keeps a scrollable grid of cells in one of two modes. In stored mode m_RowData owns the cells
 * and columns are looked up through m_arColOrder; in virtual mode GetCell fills one shared cell
 * from a callback or the parent. Selection lives in m_SelectedCellMap by position and is mirrored
 * in the state bits of stored cells. Methods that change the number of rows or columns therefore
 * end an open edit and drop the selection, then adjust maps, fixed counts and focus, and finish
 * with ResetScrollBars and update. A finished edit comes back as a message to event(), which asks
 * the parent before storing.
 */
#include "CGridCtrl.h"

#include "CGridDropTarget.h"
#include "CInPlaceEdit.h"
#include "CTitleTip.h"
#include "CWndMessage.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace {

COLORREF SysColour(QPalette::ColorRole role)
{
    return FromQColor(QApplication::palette().color(role));
}

} // namespace

CGridCtrl::CGridCtrl(int nRows, int nCols, int nFixedRows, int nFixedCols, QWidget* parent)
    : QWidget(parent),
      m_crWindowText(SysColour(QPalette::WindowText)), m_crWindowColour(SysColour(QPalette::Base)),
      m_crFixedBkColour(SysColour(QPalette::Button)), m_crShadow(SysColour(QPalette::Shadow))
{
    setFocusPolicy(Qt::StrongFocus);
    // Move events are wanted without a pressed button too.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so the paint code has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    m_pVirtualCell = std::make_unique<CGridCell>();
    for (CGridDefaultCell* d : {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef}) {
        d->SetGrid(this);
        d->SetTextClr(m_crWindowText);
        d->SetBackClr(d == &m_cellDefault ? m_crWindowColour : m_crFixedBkColour);
    }
    // With these bits a default cell looks itself up as its own default when it is measured or
    // drawn.
    m_cellFixedRowDef.SetState(GVIS_FIXED | GVIS_FIXEDROW);
    m_cellFixedColDef.SetState(GVIS_FIXED | GVIS_FIXEDCOL);
    m_cellFixedRowColDef.SetState(GVIS_FIXED | GVIS_FIXEDROW | GVIS_FIXEDCOL);
    SetGridFont(font());
    if (const int lines = QApplication::wheelScrollLines(); lines != 0)
        m_nRowsPerWheelNotch = lines;

    m_pHBar = new QScrollBar(Qt::Horizontal, this);
    m_pVBar = new QScrollBar(Qt::Vertical, this);
    m_pHBar->hide();
    m_pVBar->hide();
    // The bars drive the scroll members: dragging a bar, or setValue with a new value, arrives
    // here.
    connect(m_pHBar, &QScrollBar::valueChanged, this, [this](int v) { m_nHScroll = v; update(); });
    connect(m_pVBar, &QScrollBar::valueChanged, this, [this](int v) { m_nVScroll = v; update(); });
    // An arrow of a bar moves by the next (or previous) visible row or column.
    for (QScrollBar* bar : {m_pHBar, m_pVBar}) {
        const bool vertical = bar == m_pVBar;
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar, vertical](int action) {
            // actionTriggered comes after Qt has moved the slider position but before the value
            // changes, so setting the position here replaces Qt's own step. The start is taken
            // from the grid's scroll member, which still holds the old position.
            const int pos = GetScrollPos(vertical);
            if (action == QAbstractSlider::SliderSingleStepAdd)
                bar->setSliderPosition(std::min(pos + LineStep(vertical, true), bar->maximum()));
            else if (action == QAbstractSlider::SliderSingleStepSub)
                bar->setSliderPosition(std::max(pos - LineStep(vertical, false), 0));
        });
    }

    m_pTitleTip = new CTitleTip(this);
    m_DropTarget = std::make_unique<CGridDropTarget>();
    m_DropTarget->Register(this);

    // Rows and columns come before the fixed counts, because SetFixedRowCount and
    // SetFixedColumnCount refuse a number above the current size. The bars must exist by now, or
    // ResetScrollBars would return without doing anything.
    SetRowCount(nRows);
    SetColumnCount(nCols);
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);
}

CGridCtrl::~CGridCtrl()
{
    if (m_nAutoScrollTimer)
        killTimer(m_nAutoScrollTimer);
    if (m_DropTarget)
        m_DropTarget->Revoke();
    // The editor is deleted here, while the grid's members still exist; child widgets left to
    // QWidget go only after those members are destroyed.
    if (m_pInPlaceEdit) {
        m_pInPlaceEdit->Discard();
        delete m_pInPlaceEdit.data();
    }
}

void CGridCtrl::SetGridFont(const QFont& f)
{
    // The widget's font is the last fallback in EffectiveFont, so it is kept in step with the
    // default cells. Their angle returns to 0, since a plain QFont carries none. Cells with a font
    // of their own are not affected, and no row or column is resized.
    setFont(f);
    for (CGridDefaultCell* d : {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef})
        d->SetFont(f);
    update();
}

void CGridCtrl::SetImageList(const QVector<QPixmap>& images)
{
    // Cells hold just an index into this list, so replacing it changes their pictures at once, and
    // an index past the new end draws none.
    m_ImageList = images;
    update();
}

void CGridCtrl::SetGridBkColor(COLORREF c)
{
    m_crGridBkColour = c;
    update();
}

void CGridCtrl::SetTextColor(COLORREF c)
{
    // Stored cells without a colour of their own look this up when drawn, so they change with it;
    // the fixed cells have their own defaults.
    m_cellDefault.SetTextClr(c);
    update();
}

void CGridCtrl::SetTextBkColor(COLORREF c)
{
    m_cellDefault.SetBackClr(c);
    update();
}

void CGridCtrl::SetFixedTextColor(COLORREF c)
{
    for (CGridDefaultCell* d : {&m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef})
        d->SetTextClr(c);
    update();
}

void CGridCtrl::SetFixedBkColor(COLORREF c)
{
    for (CGridDefaultCell* d : {&m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef})
        d->SetBackClr(c);
    update();
}

CGridDefaultCell* CGridCtrl::GetDefaultCell(bool fixedRow, bool fixedCol)
{
    if (fixedRow && fixedCol)
        return &m_cellFixedRowColDef;
    if (fixedRow)
        return &m_cellFixedRowDef;
    if (fixedCol)
        return &m_cellFixedColDef;
    return &m_cellDefault;
}

// ---- size -------------------------------------------------------------

CGridCellBase* CGridCtrl::CreateCell(int row, int col)
{
    // The fixed counts must already have their new values, because the state bits are derived from
    // them. Format and margin have no "use the default" value and are copied, so a later change to
    // the default cell does not reach this one. Colours and font stay unset and are looked up when
    // drawing.
    auto* cell = new CGridCell;
    cell->SetGrid(this);
    unsigned state = 0;
    if (row < m_nFixedRows)
        state |= GVIS_FIXED | GVIS_FIXEDROW;
    if (col < m_nFixedCols)
        state |= GVIS_FIXED | GVIS_FIXEDCOL;
    cell->SetState(state);
    const CGridDefaultCell* def = GetDefaultCell(row < m_nFixedRows, col < m_nFixedCols);
    cell->SetFormat(def->GetFormat());
    cell->SetMargin(def->GetMargin());
    return cell;
}

void CGridCtrl::DestroyCell(int row, int col)
{
    if (row >= 0 && row < int(m_RowData.size()) && col >= 0 && col < int(m_RowData[size_t(row)].size()))
        m_RowData[size_t(row)][size_t(col)].reset();
}

std::unique_ptr<CGridCellBase>& CGridCtrl::Slot(int row, int col)
{
    // Returns the owning pointer itself so that callers can replace the cell. Rows are indexed
    // directly, as m_arRowOrder serves virtual mode, while the shown column is translated to the
    // stored one. Neither index is checked.
    return m_RowData[size_t(row)][size_t(m_arColOrder[size_t(col)])];
}

void CGridCtrl::ResetRowOrder()
{
    m_arRowOrder.resize(size_t(m_nRows));
    for (int i = 0; i < m_nRows; ++i)
        m_arRowOrder[size_t(i)] = i;
}

void CGridCtrl::ResetColumnOrder()
{
    m_arColOrder.resize(size_t(m_nCols));
    for (int i = 0; i < m_nCols; ++i)
        m_arColOrder[size_t(i)] = i;
}

// Order {0, 2, 1} with a row inserted at 1 becomes {0, 3, 2} and then {0, 1, 3, 2}. Deleting shown
// row 1 from that removes stored row 1 and closes the gap, giving {0, 2, 1} again.
void CGridCtrl::UpdateRowOrder(int row, bool inserted)
{
    // Stored rows at or past the changed one shift by one; the new row
    // shows where it was inserted.
    if (inserted) {
        for (int& r : m_arRowOrder)
            if (r >= row)
                ++r;
        m_arRowOrder.insert(m_arRowOrder.begin() + row, row);
    } else {
        const int stored = m_arRowOrder[size_t(row)];
        m_arRowOrder.erase(m_arRowOrder.begin() + row);
        for (int& r : m_arRowOrder)
            if (r > stored)
                --r;
    }
}

bool CGridCtrl::SetRowCount(int n)
{
    if (n < 0)
        return false;
    // Ends the edit while its row and column still name the cell it was opened on.
    EndEditing();
    if (n == m_nRows)
        return true;
    // The fixed rows are cut down first, while the rows losing that status still exist, so the
    // fixed count never exceeds the row count.
    if (n < m_nFixedRows)
        SetFixedRowCount(n);
    ResetSelectedRange();
    try {
        const int old = m_nRows;
        m_arRowHeights.resize(size_t(n), m_cellDefault.GetHeight());
        if (!m_bVirtualMode) {
            m_RowData.resize(size_t(n));
            for (int r = old; r < n; ++r) {
                m_RowData[size_t(r)].resize(size_t(m_nCols));
            }
        }
        m_nRows = n;
        // The map must have one entry per row; rebuilding it also drops an order left by a virtual
        // sort.
        ResetRowOrder();
        if (!m_bVirtualMode)
            for (int r = old; r < n; ++r)
                for (int c = 0; c < m_nCols; ++c)
                    Slot(r, c).reset(CreateCell(r, c));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The focus is cleared, not moved, when its row is gone.
    if (m_idCurrentCell.row >= n)
        m_idCurrentCell = CCellID();
    ResetScrollBars();
    update();
    return true;
}

bool CGridCtrl::SetColumnCount(int n)
{
    if (n < 0)
        return false;
    EndEditing();
    if (n == m_nCols)
        return true;
    if (n < m_nFixedCols)
        SetFixedColumnCount(n);
    ResetSelectedRange();
    try {
        const int old = m_nCols;
        m_arColWidths.resize(size_t(n), m_cellDefault.GetWidth());
        // Cells are stored by stored column; back to the identity order first.
        if (!m_bVirtualMode) {
            for (auto& row : m_RowData) {
                std::vector<std::unique_ptr<CGridCellBase>> ordered(static_cast<size_t>(n));
                // It is the shown columns that survive. With order {2, 0, 1} cut to two columns,
                // stored columns 2 and 0 move to places 0 and 1, and stored column 1 is destroyed
                // with the old vector.
                for (int c = 0; c < std::min(old, n); ++c)
                    ordered[size_t(c)] = std::move(row[size_t(m_arColOrder[size_t(c)])]);
                row = std::move(ordered);
            }
        }
        m_nCols = n;
        ResetColumnOrder();
        if (!m_bVirtualMode)
            for (int r = 0; r < m_nRows; ++r)
                for (int c = old; c < n; ++c)
                    Slot(r, c).reset(CreateCell(r, c));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (m_idCurrentCell.col >= n)
        m_idCurrentCell = CCellID();
    // The sort mark goes with its column.
    if (m_nSortColumn >= n)
        m_nSortColumn = -1;
    ResetScrollBars();
    update();
    return true;
}

// Changes just the rows whose status differs, comparing the old count with the new, so
// m_nFixedRows must keep its old value until the loop is done. Going from 1 to 3 touches rows 1
// and 2.
bool CGridCtrl::SetFixedRowCount(int n)
{
    if (n < 0 || n > m_nRows)
        return false;
    if (!m_bVirtualMode) {
        for (int r = 0; r < m_nRows; ++r) {
            const bool was = r < m_nFixedRows, now = r < n;
            if (was == now)
                continue;
            for (int c = 0; c < m_nCols; ++c) {
                CGridCellBase* cell = GetCell(r, c);
                if (!cell)
                    continue;
                unsigned s = cell->GetState();
                if (now) {
                    s |= GVIS_FIXED | GVIS_FIXEDROW;
                    // A newly fixed cell gives up its own colours to look like the other fixed
                    // cells. Freeing it later does not bring them back.
                    cell->SetTextClr(CLR_DEFAULT);
                    cell->SetBackClr(CLR_DEFAULT);
                } else {
                    s &= ~unsigned(GVIS_FIXEDROW);
                    // A cell that is also in a fixed column stays fixed; the common bit goes only
                    // when neither reason is left.
                    if (!(s & GVIS_FIXEDCOL))
                        s &= ~unsigned(GVIS_FIXED);
                }
                cell->SetState(s);
            }
        }
    }
    m_nFixedRows = n;
    ResetSelectedRange();
    ResetScrollBars();
    update();
    return true;
}

// The column counterpart of SetFixedRowCount, with the same treatment of colours and of cells
// fixed both ways. The column number is the shown one, which GetCell translates.
bool CGridCtrl::SetFixedColumnCount(int n)
{
    if (n < 0 || n > m_nCols)
        return false;
    if (!m_bVirtualMode) {
        for (int c = 0; c < m_nCols; ++c) {
            const bool was = c < m_nFixedCols, now = c < n;
            if (was == now)
                continue;
            for (int r = 0; r < m_nRows; ++r) {
                CGridCellBase* cell = GetCell(r, c);
                if (!cell)
                    continue;
                unsigned s = cell->GetState();
                if (now) {
                    s |= GVIS_FIXED | GVIS_FIXEDCOL;
                    cell->SetTextClr(CLR_DEFAULT);
                    cell->SetBackClr(CLR_DEFAULT);
                } else {
                    s &= ~unsigned(GVIS_FIXEDCOL);
                    if (!(s & GVIS_FIXEDROW))
                        s &= ~unsigned(GVIS_FIXED);
                }
                cell->SetState(s);
            }
        }
    }
    m_nFixedCols = n;
    ResetSelectedRange();
    ResetScrollBars();
    update();
    return true;
}

// A negative nRow appends. An nRow equal to the row count is refused, so an empty grid can be
// filled only with a negative one. Returns the row's final index, or -1 on failure.
int CGridCtrl::InsertRow(const QString& heading, int nRow)
{
    if (nRow >= m_nRows || m_nRows == INT_MAX)
        return -1;
    EndEditing();
    ResetSelectedRange();
    if (nRow < 0)
        nRow = m_nRows;
    try {
        if (!m_bVirtualMode)
            m_RowData.insert(m_RowData.begin() + nRow, std::vector<std::unique_ptr<CGridCellBase>>(size_t(m_nCols)));
        m_arRowHeights.insert(m_arRowHeights.begin() + nRow, m_cellDefault.GetHeight());
        ++m_nRows;
        // This has to come before CreateCell, which reads the fixed count to set the new cells'
        // state.
        if (nRow < m_nFixedRows)
            ++m_nFixedRows; // a row inserted among the fixed ones is fixed
        UpdateRowOrder(nRow, true);
        if (!m_bVirtualMode)
            for (int c = 0; c < m_nCols; ++c)
                Slot(nRow, c).reset(CreateCell(nRow, c));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // In virtual mode SetItemText refuses, so the heading is dropped there.
    if (m_nCols > 0)
        SetItemText(nRow, 0, heading);
    // The focus follows its cell, which has moved down by one.
    if (m_idCurrentCell.row >= nRow)
        ++m_idCurrentCell.row;
    ResetScrollBars();
    update();
    return nRow;
}

// Like InsertRow, a negative position appends and one equal to the column count is refused. The
// position is where the column shows, not where its cells are stored.
int CGridCtrl::InsertColumn(const QString& heading, unsigned format, int nCol)
{
    if (nCol >= m_nCols || m_nCols == INT_MAX)
        return -1;
    EndEditing();
    ResetSelectedRange();
    if (nCol < 0)
        nCol = m_nCols;
    try {
        // The new cells go to the end of each stored row; the column order
        // map shows them at nCol.
        const int stored = m_nCols;
        if (!m_bVirtualMode)
            for (auto& row : m_RowData)
                row.emplace_back();
        m_arColWidths.insert(m_arColWidths.begin() + nCol, m_cellDefault.GetWidth());
        // Inserting at 1 among three columns in plain order gives {0, 3, 1, 2}: the cells at
        // stored place 3 show second, and no existing cell moves. Widths are kept by shown
        // position, so they are inserted at nCol instead.
        m_arColOrder.insert(m_arColOrder.begin() + nCol, stored);
        ++m_nCols;
        if (nCol < m_nFixedCols)
            ++m_nFixedCols;
        if (!m_bVirtualMode)
            for (int r = 0; r < m_nRows; ++r)
                Slot(r, nCol).reset(CreateCell(r, nCol));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Heading and format go to row 0, so a grid without rows loses them; add the heading row
    // before the columns.
    if (m_nRows > 0 && !m_bVirtualMode) {
        SetItemText(0, nCol, heading);
        SetItemFormat(0, nCol, format);
    }
    if (m_idCurrentCell.col >= nCol)
        ++m_idCurrentCell.col;
    if (m_nSortColumn >= nCol)
        ++m_nSortColumn;
    ResetScrollBars();
    update();
    return nCol;
}

bool CGridCtrl::DeleteColumn(int nCol)
{
    if (nCol < 0 || nCol >= m_nCols)
        return false;
    EndEditing();
    ResetSelectedRange();
    // Read before the map entry is erased, since the cells and the map are cut at different
    // places. With order {2, 0, 1}, deleting shown column 1 removes stored column 0, and the
    // remaining {2, 1} closes up to {1, 0}.
    const int stored = m_arColOrder[size_t(nCol)];
    if (!m_bVirtualMode)
        for (auto& row : m_RowData)
            row.erase(row.begin() + stored);
    m_arColOrder.erase(m_arColOrder.begin() + nCol);
    for (int& c : m_arColOrder)
        if (c > stored)
            --c;
    m_arColWidths.erase(m_arColWidths.begin() + nCol);
    --m_nCols;
    if (nCol < m_nFixedCols)
        --m_nFixedCols;
    if (m_idCurrentCell.col == nCol)
        m_idCurrentCell = CCellID(); // its cell is gone
    else if (m_idCurrentCell.col > nCol)
        --m_idCurrentCell.col;
    if (m_nSortColumn == nCol)
        m_nSortColumn = -1;
    else if (m_nSortColumn > nCol)
        --m_nSortColumn;
    ResetScrollBars();
    update();
    return true;
}

bool CGridCtrl::DeleteRow(int nRow)
{
    if (nRow < 0 || nRow >= m_nRows)
        return false;
    EndEditing();
    ResetSelectedRange();
    // Erasing the row destroys its cells, so pointers obtained from GetCell for this row end here.
    if (!m_bVirtualMode)
        m_RowData.erase(m_RowData.begin() + nRow);
    m_arRowHeights.erase(m_arRowHeights.begin() + nRow);
    // Runs for both modes: the map has to keep one entry per row even where stored mode does not
    // read it.
    UpdateRowOrder(nRow, false);
    --m_nRows;
    if (nRow < m_nFixedRows)
        --m_nFixedRows;
    if (m_idCurrentCell.row == nRow)
        m_idCurrentCell = CCellID(); // its cell is gone
    else if (m_idCurrentCell.row > nRow)
        --m_idCurrentCell.row;
    ResetScrollBars();
    update();
    return true;
}

// Height 0 is accepted and hides the row; LineStep passes over such rows when scrolling.
bool CGridCtrl::SetRowHeight(int row, int h)
{
    if (row < 0 || row >= m_nRows || h < 0)
        return false;
    m_arRowHeights[size_t(row)] = h;
    ResetScrollBars();
    update();
    return true;
}

// Width 0 is accepted and hides the column, as with rows.
bool CGridCtrl::SetColumnWidth(int col, int w)
{
    if (col < 0 || col >= m_nCols || w < 0)
        return false;
    m_arColWidths[size_t(col)] = w;
    ResetScrollBars();
    update();
    return true;
}

int CGridCtrl::GetRowHeight(int row) const
{
    return row >= 0 && row < m_nRows ? m_arRowHeights[size_t(row)] : -1;
}

int CGridCtrl::GetColumnWidth(int col) const
{
    return col >= 0 && col < m_nCols ? m_arColWidths[size_t(col)] : -1;
}

bool CGridCtrl::AutoSizeRow(int row)
{
    if (row < 0 || row >= m_nRows)
        return false;
    // In virtual mode the parent is told the range about to be read, because GetCell will then ask
    // for its cells one at a time.
    if (m_bVirtualMode) {
        GV_CACHEHINT hint;
        hint.range = CCellRange(row, 0, row, m_nCols - 1);
        hint.hdr = {this, GetDlgCtrlID(this), GVN_ODCACHEHINT, 0};
        if (parentWidget())
            SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(hint.hdr.idFrom), reinterpret_cast<qintptr>(&hint), this);
    }
    int h = 0;
    for (int c = 0; c < m_nCols; ++c)
        if (CGridCellBase* cell = GetCell(row, c))
            h = std::max(h, cell->GetCellExtent().height());
    // A second hint with a default range follows once the measuring is over.
    if (m_bVirtualMode && parentWidget()) {
        GV_CACHEHINT hint;
        hint.hdr = {this, GetDlgCtrlID(this), GVN_ODCACHEHINT, 0};
        SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(hint.hdr.idFrom), reinterpret_cast<qintptr>(&hint), this);
    }
    return SetRowHeight(row, h);
}

bool CGridCtrl::AutoSizeColumn(int col, int mode)
{
    if (col < 0 || col >= m_nCols)
        return false;
    // With 1 fixed row of 10, GVS_HEADER alone covers row 0, GVS_DATA alone rows 1 to 9, and both
    // together rows 0 to 9.
    const int first = (mode & GVS_HEADER) ? 0 : m_nFixedRows;
    const int last = (mode & GVS_DATA) ? m_nRows - 1 : m_nFixedRows - 1;
    if (m_bVirtualMode && parentWidget()) {
        GV_CACHEHINT hint;
        hint.range = CCellRange(first, col, last, col);
        hint.hdr = {this, GetDlgCtrlID(this), GVN_ODCACHEHINT, 0};
        SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(hint.hdr.idFrom), reinterpret_cast<qintptr>(&hint), this);
    }
    int w = 0;
    for (int r = first; r <= last; ++r)
        if (CGridCellBase* cell = GetCell(r, col))
            w = std::max(w, cell->GetCellExtent().width());
    if (m_bVirtualMode && parentWidget()) {
        GV_CACHEHINT hint;
        hint.hdr = {this, GetDlgCtrlID(this), GVN_ODCACHEHINT, 0};
        SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(hint.hdr.idFrom), reinterpret_cast<qintptr>(&hint), this);
    }
    return SetColumnWidth(col, w);
}

// Rows do not depend on the new column widths, because GetCellExtent measures text without
// wrapping.
void CGridCtrl::AutoSize(int mode)
{
    for (int c = 0; c < m_nCols; ++c)
        AutoSizeColumn(c, mode);
    for (int r = 0; r < m_nRows; ++r)
        AutoSizeRow(r);
}

int CGridCtrl::GetFixedRowHeight() const
{
    int h = 0;
    for (int r = 0; r < m_nFixedRows; ++r)
        h += m_arRowHeights[size_t(r)];
    return h;
}

int CGridCtrl::GetFixedColumnWidth() const
{
    int w = 0;
    for (int c = 0; c < m_nFixedCols; ++c)
        w += m_arColWidths[size_t(c)];
    return w;
}

int CGridCtrl::GetVirtualWidth() const
{
    // Summed in 64 bits and capped, so very many rows or columns cannot overflow the int result.
    long long w = 0;
    for (int v : m_arColWidths)
        w += v;
    return int(std::min<long long>(w, INT_MAX));
}

int CGridCtrl::GetVirtualHeight() const
{
    long long h = 0;
    for (int v : m_arRowHeights)
        h += v;
    return int(std::min<long long>(h, INT_MAX));
}

// ---- cells ------------------------------------------------------------

CGridCellBase* CGridCtrl::GetCell(int row, int col) const
{
    // In virtual mode the result is the one shared cell, refilled by each call. It holds good
    // until the next GetCell, so two cells cannot be compared through two pointers, and what is
    // written to it is lost. In stored mode the pointer is to the real cell, or null if its slot
    // is empty.
    if (!IsValid(row, col))
        return nullptr;
    if (!m_bVirtualMode)
        return m_RowData[size_t(row)][size_t(m_arColOrder[size_t(col)])].get();

    GV_DISPINFO& info = m_DispInfo;
    info = GV_DISPINFO();
    info.item.row = row;
    info.item.col = col;
    info.item.mask = GVIF_ALL;
    const bool fixedRow = row < m_nFixedRows, fixedCol = col < m_nFixedCols;
    const CGridDefaultCell* def = const_cast<CGridCtrl*>(this)->GetDefaultCell(fixedRow, fixedCol);
    // The item starts out with the default cell's values, so the owner need fill in just what
    // differs.
    info.item.nFormat = def->GetFormat();
    info.item.iImage = def->GetImage();
    info.item.crBkClr = def->GetBackClr();
    info.item.crFgClr = def->GetTextClr();
    info.item.font = def->GetFont();
    info.item.nMargin = def->GetMargin();
    // With no stored cell to carry them, the state bits are worked out afresh from the selection
    // map, the fixed counts and the focus.
    if (IsCellSelected(row, col))
        info.item.nState |= GVIS_SELECTED;
    if (fixedRow)
        info.item.nState |= GVIS_FIXED | GVIS_FIXEDROW;
    if (fixedCol)
        info.item.nState |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (CCellID(row, col) == m_idCurrentCell)
        info.item.nState |= GVIS_FOCUSED;
    // The owner is asked by stored position and the shown one is put back afterwards. If a sort
    // left m_arRowOrder[3] at 7, drawing row 3 asks for row 7.
    info.item.row = m_arRowOrder[size_t(row)];
    info.item.col = m_arColOrder[size_t(col)];
    // A callback, when set, replaces the message to the parent. With neither, the default values
    // stand and the text comes from a fresh GV_DISPINFO.
    if (m_pfnCallback) {
        m_pfnCallback(&info, m_lParam);
    } else {
        info.hdr = {const_cast<CGridCtrl*>(this), GetDlgCtrlID(this), GVN_GETDISPINFO, 0};
        if (parentWidget())
            SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(info.hdr.idFrom), reinterpret_cast<qintptr>(&info),
                           const_cast<CGridCtrl*>(this));
    }
    info.item.row = row;
    info.item.col = col;

    CGridCell* cell = m_pVirtualCell.get();
    cell->SetState(info.item.nState);
    cell->SetFormat(info.item.nFormat);
    cell->SetImage(info.item.iImage);
    cell->SetBackClr(info.item.crBkClr);
    cell->SetTextClr(info.item.crFgClr);
    cell->SetFont(info.item.font);
    cell->SetMargin(info.item.nMargin);
    cell->SetData(info.item.lParam);
    cell->SetText(info.item.strText);
    cell->SetGrid(const_cast<CGridCtrl*>(this));
    return cell;
}

bool CGridCtrl::SetItemText(int row, int col, const QString& s)
{
    // In virtual mode the text belongs to the owner, so it cannot be set here.
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    cell->SetText(s);
    update();
    return true;
}

QString CGridCtrl::GetItemText(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetText() : QString();
}

// Keeps the selection map in line with the selected bit. IsCellSelected reads the map alone, so a
// path that sets the bit without coming here leaves the two apart.
void CGridCtrl::SyncSelectionState(int row, int col, unsigned state)
{
    const CCellID id(row, col);
    if (state & GVIS_SELECTED)
        m_SelectedCellMap[id.Key()] = id;
    else
        m_SelectedCellMap.erase(id.Key());
}

bool CGridCtrl::SetItemState(int row, int col, unsigned state)
{
    if (!IsValid(row, col))
        return false;
    // The state is replaced as a whole: callers that want to add a bit first read GetItemState and
    // combine. In virtual mode the selected bit is all that is kept, in the map.
    SyncSelectionState(row, col, state);
    if (m_bVirtualMode)
        return true;
    GetCell(row, col)->SetState(state);
    update();
    return true;
}

unsigned CGridCtrl::GetItemState(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetState() : 0;
}

bool CGridCtrl::SetItemFormat(int row, int col, unsigned f)
{
    // GetCell would return the shared cell in virtual mode, and a change to it would vanish with
    // the next call, so the setter refuses. It does not ask for a repaint.
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(row, col);
    if (!cell)
        return false;
    cell->SetFormat(f);
    return true;
}

bool CGridCtrl::SetItemBkColour(int row, int col, COLORREF c)
{
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(row, col);
    if (!cell)
        return false;
    cell->SetBackClr(c);
    return true;
}

bool CGridCtrl::SetItemFgColour(int row, int col, COLORREF c)
{
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(row, col);
    if (!cell)
        return false;
    cell->SetTextClr(c);
    return true;
}

bool CGridCtrl::SetItemData(int row, int col, qintptr v)
{
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(row, col);
    if (!cell)
        return false;
    cell->SetData(v);
    return true;
}

qintptr CGridCtrl::GetItemData(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetData() : 0;
}

unsigned CGridCtrl::GetItemFormat(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetFormat() : 0;
}

bool CGridCtrl::SetItemImage(int row, int col, int image)
{
    // Refused in virtual mode for the same reason as SetItemFormat, but this setter does repaint.
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(row, col);
    if (!cell)
        return false;
    cell->SetImage(image);
    update();
    return true;
}

int CGridCtrl::GetItemImage(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetImage() : -1;
}

COLORREF CGridCtrl::GetItemBkColour(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetBackClr() : CLR_DEFAULT;
}

COLORREF CGridCtrl::GetItemFgColour(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetTextClr() : CLR_DEFAULT;
}

bool CGridCtrl::SetItemFont(int row, int col, const std::optional<CellFont>& f)
{
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(row, col);
    if (!cell)
        return false;
    cell->SetFont(f);
    update();
    return true;
}

std::optional<CellFont> CGridCtrl::GetItemFont(int row, int col) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetFont() : std::nullopt;
}

bool CGridCtrl::IsCellEditable(int row, int col) const
{
    if (!m_bEditable || !IsValid(row, col) || IsCellFixed(row, col))
        return false;
    // In virtual mode this asks the owner, which can protect a cell by setting GVIS_READONLY in
    // the item's state.
    return !(GetItemState(row, col) & GVIS_READONLY);
}

bool CGridCtrl::IsCellSelected(int row, int col) const
{
    return m_SelectedCellMap.count(CCellID(row, col).Key()) != 0;
}

bool CGridCtrl::IsCellVisible(int row, int col) const
{
    QRect r;
    return GetCellRect(row, col, &r) && r.intersects(GetClientArea());
}

// ---- geometry ---------------------------------------------------------

QRect CGridCtrl::GetClientArea() const
{
    // The bars are child widgets lying over the grid, so their space is taken off by hand.
    QRect r = rect();
    if (m_pVBar && m_pVBar->isVisible())
        r.setRight(r.right() - m_pVBar->width());
    if (m_pHBar && m_pHBar->isVisible())
        r.setBottom(r.bottom() - m_pHBar->height());
    return r;
}

bool CGridCtrl::GetCellOrigin(int row, int col, QPoint* p) const
{
    if (!IsValid(row, col))
        return false;
    int x = 0, y = 0;
    // Fixed columns ignore scrolling; the others start after them, shifted left by the scroll
    // position. With one fixed column of 40, others of 60 and a scroll of 30, column 1 starts at
    // 40 - 30 = 10, partly under the fixed one, and column 2 at 70. Origins can be negative.
    if (col < m_nFixedCols) {
        for (int c = 0; c < col; ++c)
            x += m_arColWidths[size_t(c)];
    } else {
        x = GetFixedColumnWidth() - m_nHScroll;
        for (int c = m_nFixedCols; c < col; ++c)
            x += m_arColWidths[size_t(c)];
    }
    if (row < m_nFixedRows) {
        for (int r = 0; r < row; ++r)
            y += m_arRowHeights[size_t(r)];
    } else {
        y = GetFixedRowHeight() - m_nVScroll;
        for (int r = m_nFixedRows; r < row; ++r)
            y += m_arRowHeights[size_t(r)];
    }
    *p = QPoint(x, y);
    return true;
}

bool CGridCtrl::GetCellRect(int row, int col, QRect* r) const
{
    QPoint o;
    if (!GetCellOrigin(row, col, &o))
        return false;
    *r = QRect(o, QSize(m_arColWidths[size_t(col)], m_arRowHeights[size_t(row)]));
    return true;
}

CCellID CGridCtrl::GetCellFromPt(QPoint point, bool allowFixed) const
{
    CCellID id;
    const int fw = GetFixedColumnWidth(), fh = GetFixedRowHeight();
    if (point.x() < 0 || point.y() < 0)
        return id;
    int x = 0;
    // The fixed area is tested first because it covers what has scrolled beneath it. In a grid
    // with a fixed column of 40, others of 60 and a scroll of 30, x = 35 hits column 0, although
    // column 1 starts at 10; x = 50 hits column 1, which ends before 70.
    if (point.x() < fw) {
        for (int c = 0; c < m_nFixedCols; ++c) {
            x += m_arColWidths[size_t(c)];
            if (point.x() < x) { id.col = c; break; }
        }
    } else {
        x = fw - m_nHScroll;
        for (int c = m_nFixedCols; c < m_nCols; ++c) {
            x += m_arColWidths[size_t(c)];
            if (point.x() < x) { id.col = c; break; }
        }
    }
    int y = 0;
    if (point.y() < fh) {
        for (int r = 0; r < m_nFixedRows; ++r) {
            y += m_arRowHeights[size_t(r)];
            if (point.y() < y) { id.row = r; break; }
        }
    } else {
        y = fh - m_nVScroll;
        for (int r = m_nFixedRows; r < m_nRows; ++r) {
            y += m_arRowHeights[size_t(r)];
            if (point.y() < y) { id.row = r; break; }
        }
    }
    // A point beyond the last row or column finds one index at most, and the half result is thrown
    // away.
    if (!id.IsValid())
        return CCellID();
    if (!allowFixed && IsCellFixed(id.row, id.col))
        return CCellID();
    return id;
}

CCellID CGridCtrl::GetTopleftNonFixedCell() const
{
    int row = m_nFixedRows, col = m_nFixedCols;
    int y = 0;
    // Passes over rows that are scrolled out completely; one still partly visible counts as the
    // top. With heights of 20 and a scroll of 50, the ends 20 and 40 are passed and 60 is not, so
    // the result is the third scrolling row. It can reach m_nRows when no row is left.
    while (row < m_nRows && y + m_arRowHeights[size_t(row)] <= m_nVScroll)
        y += m_arRowHeights[size_t(row++)];
    int x = 0;
    while (col < m_nCols && x + m_arColWidths[size_t(col)] <= m_nHScroll)
        x += m_arColWidths[size_t(col++)];
    return CCellID(row, col);
}

CCellRange CGridCtrl::GetVisibleNonFixedCellRange(QRect* rect) const
{
    const QRect client = GetClientArea();
    const CCellID tl = GetTopleftNonFixedCell();
    QPoint o(0, 0);
    int bottom = GetFixedRowHeight(), right = GetFixedColumnWidth();
    // Adding up starts at the cell's true origin, which may lie above or left of the fixed area's
    // edge when the cell is partly scrolled out.
    if (tl.row < m_nRows && tl.col < m_nCols && GetCellOrigin(tl.row, tl.col, &o)) {
        bottom = o.y();
        right = o.x();
    }
    // Starts one before the first row, so the range comes out empty when there are no rows to
    // show. The last row counts even if it is cut off at the bottom.
    int maxRow = tl.row - 1;
    for (int r = tl.row; r < m_nRows && bottom <= client.bottom(); ++r) {
        bottom += m_arRowHeights[size_t(r)];
        maxRow = r;
    }
    int maxCol = tl.col - 1;
    for (int c = tl.col; c < m_nCols && right <= client.right(); ++c) {
        right += m_arColWidths[size_t(c)];
        maxCol = c;
    }
    if (rect)
        *rect = QRect(QPoint(0, 0), QPoint(right - 1, bottom - 1));
    return CCellRange(tl.row, tl.col, maxRow, maxCol);
}

int CGridCtrl::GetScrollPos(bool vertical) const
{
    return vertical ? m_nVScroll : m_nHScroll;
}

void CGridCtrl::SetScrollPos(bool vertical, int pos)
{
    QScrollBar* bar = vertical ? m_pVBar : m_pHBar;
    // Positions outside the range are pulled to its ends, so callers may pass a plain sum or
    // difference.
    pos = std::clamp(pos, 0, bar->maximum());
    // A changed value comes back through the bar's signal and sets the same member; the assignment
    // below covers the case where the value does not change and no signal is sent.
    bar->setValue(pos);
    (vertical ? m_nVScroll : m_nHScroll) = pos;
    update();
}

int CGridCtrl::LineStep(bool vertical, bool forward) const
{
    // Forward: the first visible row (column) at the top-left, which scrolls
    // out; back: the last visible one before it, which scrolls in.
    const std::vector<int>& sizes = vertical ? m_arRowHeights : m_arColWidths;
    // With heights 20, 30, 0 and 25, no fixed rows and a scroll of 50, the top row is row 3:
    // forward gives 25, and back passes over the hidden row 2 and gives 30. At either end the step
    // is 0.
    const int fixed = vertical ? m_nFixedRows : m_nFixedCols;
    const CCellID tl = GetTopleftNonFixedCell();
    int i = vertical ? tl.row : tl.col;
    if (forward) {
        while (i < int(sizes.size()) && sizes[size_t(i)] <= 0)
            ++i;
        return i < int(sizes.size()) ? sizes[size_t(i)] : 0;
    }
    for (--i; i >= fixed; --i)
        if (sizes[size_t(i)] > 0)
            return sizes[size_t(i)];
    return 0;
}

void CGridCtrl::ResetScrollBars()
{
    // Size changes before the bars are created have nothing to adjust.
    if (!m_pHBar || !m_pVBar)
        return;
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int cellW = GetVirtualWidth() - GetFixedColumnWidth();
    const int cellH = GetVirtualHeight() - GetFixedRowHeight();
    int availW = width() - GetFixedColumnWidth(), availH = height() - GetFixedRowHeight();
    bool needV = cellH > availH, needH = cellW > availW;
    if (needV)
        availW -= extent;
    if (needH)
        availH -= extent;
    needV = cellH > availH;
    needH = cellW > availW;
    m_pVBar->setVisible(needV);
    m_pHBar->setVisible(needH);
    m_pVBar->setGeometry(width() - extent, 0, extent, height() - (needH ? extent : 0));
    m_pHBar->setGeometry(0, height() - extent, width() - (needV ? extent : 0), extent);
    // The maximum is the part that does not fit: 500 of cells in 200 of space scroll from 0 to
    // 300.
    m_pVBar->setRange(0, needV ? cellH - std::max(availH, 0) : 0);
    m_pHBar->setRange(0, needH ? cellW - std::max(availW, 0) : 0);
    m_pVBar->setPageStep(std::max(availH, 1));
    m_pHBar->setPageStep(std::max(availW, 1));
    // A grid that has shrunk pulls the position back to the new end, and one that fits returns to
    // 0.
    m_nVScroll = needV ? std::min(m_nVScroll, m_pVBar->maximum()) : 0;
    m_nHScroll = needH ? std::min(m_nHScroll, m_pHBar->maximum()) : 0;
    m_pVBar->setValue(m_nVScroll);
    m_pHBar->setValue(m_nHScroll);
}

void CGridCtrl::EnsureVisible(int row, int col)
{
    QRect r;
    if (!GetCellRect(row, col, &r))
        return;
    const QRect client = GetClientArea();
    if (row >= m_nFixedRows) {
        const int top = GetFixedRowHeight();
        // Scrolls by the smallest amount that shows the cell. The minimum stops a cell taller than
        // the view from sliding under the fixed rows: with 20 of fixed rows and a client bottom of
        // 199, a cell from 100 to 399 asks for 200 but gets 80, which puts its top at 20.
        if (r.top() < top)
            SetScrollPos(true, m_nVScroll - (top - r.top()));
        else if (r.bottom() > client.bottom())
            SetScrollPos(true, m_nVScroll + std::min(r.bottom() - client.bottom(), r.top() - top));
    }
    if (col >= m_nFixedCols) {
        const int left = GetFixedColumnWidth();
        if (r.left() < left)
            SetScrollPos(false, m_nHScroll - (left - r.left()));
        else if (r.right() > client.right())
            SetScrollPos(false, m_nHScroll + std::min(r.right() - client.right(), r.left() - left));
    }
}

// ---- notifications ----------------------------------------------------

long CGridCtrl::SendMessageToParent(int row, int col, int code) const
{
    // Without a parent the answer is 0, which OnEditCell takes as permission, since only a
    // negative answer refuses.
    if (!parentWidget())
        return 0;
    NM_GRIDVIEW nm;
    nm.hdr = {const_cast<CGridCtrl*>(this), GetDlgCtrlID(this), code, 0};
    nm.iRow = row;
    nm.iColumn = col;
    // The structure is on the stack and its result is read right after the call, so the parent has
    // to answer during the call and must not keep the pointer.
    SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(nm.hdr.idFrom), reinterpret_cast<qintptr>(&nm),
                   const_cast<CGridCtrl*>(this));
    return nm.hdr.result;
}

long CGridCtrl::SendDisplayRequestToParent(GV_DISPINFO* info) const
{
    if (!parentWidget())
        return 0;
    // The header alone is overwritten; the item part must be filled in by the caller, and the
    // answer is written to the same structure.
    info->hdr = {const_cast<CGridCtrl*>(this), GetDlgCtrlID(this), GVN_GETDISPINFO, 0};
    SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(info->hdr.idFrom), reinterpret_cast<qintptr>(info),
                   const_cast<CGridCtrl*>(this));
    return info->hdr.result;
}

// ---- selection --------------------------------------------------------

void CGridCtrl::ResetSelectedRange()
{
    // Clears both maps, so no earlier selection is brought back by SetSelectedRange. The maps hold
    // positions, so this has to run before rows or columns move, while GetCell still finds the
    // cells whose bit is to be cleared. No notification is sent.
    m_PrevSelectedCellMap.clear();
    const auto old = std::exchange(m_SelectedCellMap, {});
    if (!m_bVirtualMode)
        for (const auto& [key, id] : old)
            if (CGridCellBase* cell = GetCell(id.row, id.col))
                cell->SetState(cell->GetState() & ~unsigned(GVIS_SELECTED));
    update();
}

void CGridCtrl::SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool, bool selectCells)
{
    if (!m_bEnableSelection)
        return;
    const auto previous = m_PrevSelectedCellMap;
    // Clear the current selection but keep what was there before the
    // mouse operation began (Control held).
    for (const auto& [key, id] : std::exchange(m_SelectedCellMap, {}))
        if (!m_bVirtualMode)
            if (CGridCellBase* cell = GetCell(id.row, id.col))
                cell->SetState(cell->GetState() & ~unsigned(GVIS_SELECTED));
    // With selectCells false the call just clears, and the earlier selection is not restored.
    if (!selectCells)
        return;
    for (const auto& [key, id] : previous)
        if (IsValid(id))
            SetItemState(id.row, id.col, GetItemState(id.row, id.col) | GVIS_SELECTED);
    // A negative start selects nothing new, leaving what was restored from the earlier selection.
    if (minRow < 0 || minCol < 0)
        return update();
    maxRow = std::min(maxRow, m_nRows - 1);
    maxCol = std::min(maxCol, m_nCols - 1);
    for (int r = minRow; r <= maxRow; ++r)
        for (int c = minCol; c <= maxCol; ++c) {
            // Virtual mode records just the position, which saves asking the owner for the state
            // of each cell in the range.
            if (m_bVirtualMode)
                SyncSelectionState(r, c, GVIS_SELECTED);
            else
                SetItemState(r, c, GetItemState(r, c) | GVIS_SELECTED);
        }
    update();
}

CCellRange CGridCtrl::GetSelectedCellRange() const
{
    if (m_SelectedCellMap.empty())
        return CCellRange();
    // Starts inside out so that the first cell sets all four sides. The result is the bounding
    // box: cells (2, 3) and (5, 1) give rows 2 to 5 and columns 1 to 3, with unselected cells in
    // between. Use IsCellSelected to tell them apart.
    CCellRange r(INT_MAX, INT_MAX, -1, -1);
    for (const auto& [key, id] : m_SelectedCellMap) {
        r.m_nMinRow = std::min(r.m_nMinRow, id.row);
        r.m_nMinCol = std::min(r.m_nMinCol, id.col);
        r.m_nMaxRow = std::max(r.m_nMaxRow, id.row);
        r.m_nMaxCol = std::max(r.m_nMaxCol, id.col);
    }
    return r;
}

void CGridCtrl::OnEditSelectAll()
{
    SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGING);
    // Emptied so that SetSelectedRange has no earlier selection to add, which also keeps fixed
    // cells out.
    m_PrevSelectedCellMap.clear();
    SetSelectedRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1);
    SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
}

// Moves the focus bit from the old cell to the new one and returns the old position. An invalid
// position means no focus. Virtual mode needs no bits, because GetCell compares with
// m_idCurrentCell. The parent is not notified here.
CCellID CGridCtrl::SetFocusCell(CCellID cell)
{
    const CCellID prev = m_idCurrentCell;
    if (cell == prev)
        return prev;
    if (IsValid(prev) && !m_bVirtualMode)
        if (CGridCellBase* c = GetCell(prev.row, prev.col))
            c->SetState(c->GetState() & ~unsigned(GVIS_FOCUSED));
    m_idCurrentCell = IsValid(cell) ? cell : CCellID();
    if (IsValid(m_idCurrentCell) && !m_bVirtualMode)
        if (CGridCellBase* c = GetCell(cell.row, cell.col))
            c->SetState(c->GetState() | GVIS_FOCUSED);
    update();
    return prev;
}

void CGridCtrl::SelectCells(CCellID cell, bool, bool)
{
    if (!IsValid(cell) || !IsValid(m_SelectionStartCell))
        return;
    // The range spans from the start cell to this one in either direction: from (4, 3) to (2, 5)
    // it is rows 2 to 4 and columns 3 to 5. Fixed rows and columns are then cut off, and list mode
    // widens it to whole rows.
    int minRow = std::min(m_SelectionStartCell.row, cell.row), maxRow = std::max(m_SelectionStartCell.row, cell.row);
    int minCol = std::min(m_SelectionStartCell.col, cell.col), maxCol = std::max(m_SelectionStartCell.col, cell.col);
    minRow = std::max(minRow, m_nFixedRows);
    minCol = std::max(minCol, m_nFixedCols);
    if (m_bListMode) {
        minCol = m_nFixedCols;
        maxCol = m_nCols - 1;
    }
    SetSelectedRange(minRow, minCol, maxRow, maxCol);
}

void CGridCtrl::SelectRows(CCellID cell, bool, bool)
{
    // The column of the cell is not looked at, so a cell in a fixed column can name the row.
    if (cell.row < 0 || !IsValid(m_SelectionStartCell))
        return;
    SetSelectedRange(std::max(m_nFixedRows, std::min(m_SelectionStartCell.row, cell.row)), m_nFixedCols,
                     std::max(m_SelectionStartCell.row, cell.row), m_nCols - 1);
}

void CGridCtrl::SelectColumns(CCellID cell, bool, bool)
{
    // The row is not looked at here, so a heading cell can name the column.
    if (cell.col < 0 || !IsValid(m_SelectionStartCell))
        return;
    SetSelectedRange(m_nFixedRows, std::max(m_nFixedCols, std::min(m_SelectionStartCell.col, cell.col)),
                     m_nRows - 1, std::max(m_SelectionStartCell.col, cell.col));
}

// ---- sorting ----------------------------------------------------------

int CGridCtrl::CALLBACK_TextCompare(qintptr a, qintptr b, qintptr)
{
    // The two values are cell pointers in stored mode, not the cells' item data. Texts are
    // compared by character code, so "Z" sorts before "a" and "10" before "9".
    const auto* ca = reinterpret_cast<const CGridCellBase*>(a);
    const auto* cb = reinterpret_cast<const CGridCellBase*>(b);
    if (!ca || !cb)
        return 0;
    return QString::compare(ca->GetText(), cb->GetText(), Qt::CaseSensitive);
}

// A quicksort working in place on whole rows from low to high, inclusive. It does not keep the
// order of equal rows.
void CGridCtrl::StoredSort(PFNLVCOMPARE cmp, int col, bool asc, qintptr data, int low, int high)
{
    if (high <= low)
        return;
    int lo = low, hi = high;
    const qintptr pivot = reinterpret_cast<qintptr>(GetCell((low + high) / 2, col));
    // The pivot is a cell pointer: cells move with their rows, so the
    // pointer stays meaningful while rows are swapped.
    while (lo <= hi) {
        if (asc) {
            while (lo < high && cmp(reinterpret_cast<qintptr>(GetCell(lo, col)), pivot, data) < 0)
                ++lo;
            while (hi > low && cmp(reinterpret_cast<qintptr>(GetCell(hi, col)), pivot, data) > 0)
                --hi;
        } else {
            while (lo < high && cmp(reinterpret_cast<qintptr>(GetCell(lo, col)), pivot, data) > 0)
                ++lo;
            while (hi > low && cmp(reinterpret_cast<qintptr>(GetCell(hi, col)), pivot, data) < 0)
                --hi;
        }
        if (lo <= hi) {
            // Rows that compare equal are left where they are, but both ends still move on;
            // otherwise the loop would never finish.
            if (cmp(reinterpret_cast<qintptr>(GetCell(lo, col)), reinterpret_cast<qintptr>(GetCell(hi, col)), data)
                != 0) {
                // The row vectors change places while the cells stay at their addresses. Heights
                // travel with their rows.
                std::swap(m_RowData[size_t(lo)], m_RowData[size_t(hi)]);
                std::swap(m_arRowHeights[size_t(lo)], m_arRowHeights[size_t(hi)]);
            }
            ++lo;
            --hi;
        }
    }
    if (low < hi)
        StoredSort(cmp, col, asc, data, low, hi);
    if (lo < high)
        StoredSort(cmp, col, asc, data, lo, high);
}

bool CGridCtrl::SortItems(PFNLVCOMPARE compare, int col, bool ascending, qintptr data)
{
    if (col < 0 || col >= m_nCols)
        return false;
    EndEditing();
    m_nSortColumn = col;
    m_bAscending = ascending;
    // Selection and focus are held by position and would point at other content once the rows
    // move.
    ResetSelectedRange();
    SetFocusCell(CCellID());
    if (m_bVirtualMode) {
        // In virtual mode there is no comparison by text to fall back on, so one has to be given
        // or set beforehand.
        PFNLVCOMPARE cmp = compare ? compare : m_pfnVirtCompare;
        if (!cmp)
            return false;
        const int stored = m_arColOrder[size_t(col)];
        // Sorts just the map; the owner's data stays put and GetCell translates from then on. The
        // comparison receives stored row numbers here, not cell pointers. Equal rows keep their
        // order, and fixed rows are left out.
        std::stable_sort(m_arRowOrder.begin() + m_nFixedRows, m_arRowOrder.end(), [&](int a, int b) {
            (void)stored;
            const int r = cmp(a, b, data);
            return ascending ? r < 0 : -r < 0;
        });
    } else {
        // The comparison receives two cell pointers and the caller's data; without one, the texts
        // are compared.
        StoredSort(compare ? compare : &CALLBACK_TextCompare, col, ascending, data, m_nFixedRows, m_nRows - 1);
    }
    update();
    return true;
}

// ---- editing ----------------------------------------------------------

CInPlaceEdit* CGridCtrl::GetInPlaceEdit() const
{
    return m_pInPlaceEdit.data();
}

void CGridCtrl::OnEditCell(int row, int col, QPoint, int firstChar)
{
    if (!IsCellEditable(row, col))
        return;
    // The cell is already being edited: a further character is added to the open editor, so quick
    // typing does not restart it. The upper limit is the last Unicode code point.
    if (m_pInPlaceEdit && m_nEditRow == row && m_nEditCol == col) {
        if (firstChar > 0 && firstChar <= 0x10FFFF) {
            const char32_t c = char32_t(firstChar);
            m_pInPlaceEdit->insert(QString::fromUcs4(&c, 1));
        }
        return;
    }
    EndEditing();
    if (SendMessageToParent(row, col, GVN_BEGINLABELEDIT) < 0)
        return;
    // Scrolling moves the cell, so its rectangle is taken afterwards.
    EnsureVisible(row, col);
    QRect r;
    if (!GetCellRect(row, col, &r))
        return;
    CGridCellBase* cell = GetCell(row, col);
    m_nEditRow = row;
    m_nEditCol = col;
    // The text is copied, because in virtual mode the cell is shared and refilled by the next
    // GetCell.
    m_strEditOriginal = cell->GetText();
    m_pTitleTip->Hide();
    m_pInPlaceEdit = new CInPlaceEdit(this, r, cell->GetFormat(), row, col, m_strEditOriginal, firstChar);
}

bool CGridCtrl::ValidateEdit(int, int, const QString&)
{
    // Accepts everything here; a false result makes OnEndEditCell put the old text back.
    return true;
}

void CGridCtrl::OnEndEditCell(int row, int col, const QString& text)
{
    const QString old = GetItemText(row, col);
    if (old == text)
        return;
    // The new text is stored before it is checked, so a check that reads the grid sees it. In
    // virtual mode nothing is stored; the owner has to take the text from GVN_ENDLABELEDIT.
    SetItemText(row, col, text);
    if (!ValidateEdit(row, col, text)) {
        SetItemText(row, col, old);
        return;
    }
    if (CGridCellBase* cell = GetCell(row, col))
        cell->SetState(cell->GetState() | GVIS_MODIFIED);
    update();
}

void CGridCtrl::EndEditing()
{
    // Does nothing without an open editor, so methods that change the grid can call it without
    // asking first.
    if (m_pInPlaceEdit)
        m_pInPlaceEdit->EndEdit();
}

bool CGridCtrl::event(QEvent* e)
{
    if (e->type() == CWndMessage::eventType()) {
        auto* m = static_cast<CWndMessage*>(e);
        if (m->message() == WM_NOTIFY && m->wParam() == IDC_INPLACE_CONTROL) {
            auto* info = reinterpret_cast<GV_DISPINFO*>(m->lParam());
            const int row = info->item.row, col = info->item.col;
            // Cleared before the parent hears of the edit, so a handler that leads back to
            // EndEditing finds no editor and cannot end the same edit twice.
            m_pInPlaceEdit = nullptr;
            m_nEditRow = m_nEditCol = -1;
            if (IsValid(row, col)) {
                const QString old = GetItemText(row, col);
                // The owner sees the final text and the key.
                long answer = 0;
                if (parentWidget()) {
                    // The parent gets a copy with the grid's header in place of the editor's, so
                    // its answer does not reach the editor's structure. It is told even when the
                    // text is unchanged; a negative answer discards a change.
                    GV_DISPINFO fwd = *info;
                    fwd.hdr = {this, GetDlgCtrlID(this), GVN_ENDLABELEDIT, 0};
                    SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(fwd.hdr.idFrom),
                                   reinterpret_cast<qintptr>(&fwd), this);
                    answer = fwd.hdr.result;
                }
                if (info->item.strText != old) {
                    if (answer < 0) {
                        update();
                    } else {
                        OnEndEditCell(row, col, info->item.strText);
                    }
                }
            }
            // Takes the focus back only if a key ended the edit; after a click elsewhere it stays
            // where the user put it.
            if (!hasFocus() && isVisible() && (info->nKey != 0))
                setFocus(Qt::OtherFocusReason);
            // Tab and arrow keys that ended the edit move on.
            const int key = info->nKey;
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down
                || key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
                // The key is replayed without modifiers, so a Shift held with an arrow is not
                // passed on; backward Tab has a key code of its own.
                QKeyEvent ke(QEvent::KeyPress, key, Qt::NoModifier);
                keyPressEvent(&ke);
            }
            return true;
        }
    }
    // Taken before QWidget::event, which would use Tab to move the focus to another widget.
    // Ctrl+Tab is left to it.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab && m_bHandleTabKey
        && !(static_cast<QKeyEvent*>(e)->modifiers() & Qt::ControlModifier)) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Backtab && m_bHandleTabKey) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    if (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::Hide) {
        m_pTitleTip->Hide();
        EndMouseOperation();
    }
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) {
        // System colours into the grid and the default cells still using them.
        const COLORREF text = SysColour(QPalette::WindowText), back = SysColour(QPalette::Base),
                       fixed = SysColour(QPalette::Button);
        for (CGridDefaultCell* d : {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef}) {
            // A colour equal to the old system colour counts as not customised and follows the
            // palette; others stay. The comparison needs the old values, so the members are
            // updated only after the loop.
            if (d->GetTextClr() == m_crWindowText)
                d->SetTextClr(text);
            const COLORREF oldBack = d == &m_cellDefault ? m_crWindowColour : m_crFixedBkColour;
            if (d->GetBackClr() == oldBack)
                d->SetBackClr(d == &m_cellDefault ? back : fixed);
        }
        m_crWindowText = text;
        m_crWindowColour = back;
        m_crFixedBkColour = fixed;
    }
    return QWidget::event(e);
}

void CGridCtrl::EndMouseOperation()
{
    // The mouse is lost to another window: the operation ends without its
    // release.
    if (m_nAutoScrollTimer) {
        killTimer(m_nAutoScrollTimer);
        m_nAutoScrollTimer = 0;
    }
    // With no button down, the mode and cursor are left alone, as a plain hide or loss of
    // activation also comes here.
    if (m_bLMouseButtonDown) {
        m_bLMouseButtonDown = false;
        m_MouseMode = MOUSE_NOTHING;
        m_nResizeLine = -1;
        m_nResizeIndex = -1;
        m_nColMoving = -1;
        unsetCursor();
        update();
    }
}

// ---- clipboard --------------------------------------------------------

QString CGridCtrl::CopyTextFromGrid() const
{
    // Copies the bounding box of the selection. Unselected cells inside it become empty fields, so
    // columns stay aligned: with columns 1 and 3 of a row selected, the line is the first text,
    // two tabs, the second text and a line break.
    const CCellRange sel = GetSelectedCellRange();
    if (!sel.IsValid())
        return QString();
    QString out;
    for (int r = sel.m_nMinRow; r <= sel.m_nMaxRow; ++r) {
        for (int c = sel.m_nMinCol; c <= sel.m_nMaxCol; ++c) {
            if (IsCellSelected(r, c))
                out += GetItemText(r, c);
            if (c != sel.m_nMaxCol)
                out += '\t';
        }
        out += "\r\n";
    }
    return out;
}

bool CGridCtrl::PasteTextToGrid(CCellID cell, const QString& text)
{
    // Only the first cell has to be editable for the paste to start; later ones are checked one by
    // one.
    if (!IsCellEditable(cell.row, cell.col))
        return false;
    m_LastPasted.clear();
    QStringList lines = text.split('\n');
    // A final line break ends the last row; it starts no empty one.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    int row = cell.row;
    for (QString line : lines) {
        if (row >= m_nRows)
            break;
        // Lines were split at '\n', so text with Windows line breaks still carries the '\r'.
        if (line.endsWith('\r'))
            line.chop(1);
        int col = cell.col;
        // A comma separates fields as well as a tab: "1,5" fills two cells. Pasted at column 2,
        // "a", tab, "b,c" fills columns 2, 3 and 4. Fields past the last column are dropped.
        for (const QString& field : line.split(QRegularExpression(QStringLiteral("[\t,]")))) {
            if (col >= m_nCols)
                break;
            if (IsCellEditable(row, col)) {
                SetItemText(row, col, field);
                m_LastPasted[CCellID(row, col).Key()] = CCellID(row, col);
                if (CGridCellBase* c = GetCell(row, col))
                    c->SetState(c->GetState() | GVIS_MODIFIED);
            }
            // Moves on even when the cell was not editable, so its field is skipped and the later
            // ones keep their columns.
            ++col;
        }
        ++row;
    }
    update();
    return true;
}

bool CGridCtrl::CanPaste() const
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return IsValid(m_idCurrentCell) && IsCellEditable(m_idCurrentCell.row, m_idCurrentCell.col) && data
        && data->hasText();
}

void CGridCtrl::CutSelectedText()
{
    if (!m_bEditable)
        return;
    // SetItemText leaves the selection map alone, so it can be changed cell by cell during this
    // walk, and the cells stay selected. Cells that are not editable keep their text.
    for (const auto& [key, id] : m_SelectedCellMap)
        if (IsCellEditable(id.row, id.col))
            SetItemText(id.row, id.col, QString());
}

void CGridCtrl::OnEditCopy()
{
    // With nothing selected the clipboard keeps its contents.
    if (GetSelectedCount() == 0)
        return;
    QApplication::clipboard()->setText(CopyTextFromGrid());
}

void CGridCtrl::OnEditCut()
{
    if (!m_bEditable || GetSelectedCount() == 0)
        return;
    // The copy has to come first, since cutting empties the cells. It includes cells that are not
    // editable and that the cut then leaves in place.
    OnEditCopy();
    CutSelectedText();
}

void CGridCtrl::OnEditPaste()
{
    if (!CanPaste())
        return;
    // Pasting starts at the focus cell, whatever the selection is; CanPaste has checked that it is
    // editable.
    PasteTextToGrid(m_idCurrentCell, QApplication::clipboard()->text());
}

// ---- virtual mode -----------------------------------------------------

void CGridCtrl::SetVirtualMode(bool on)
{
    // The grid starts empty in the new mode.
    EndEditing();
    // Selection and focus are dropped while the old mode and its cells are in place, because both
    // calls use the mode to decide whether cell bits need clearing.
    ResetSelectedRange();
    SetFocusCell(CCellID());
    m_RowData.clear();
    m_arRowHeights.clear();
    m_arColWidths.clear();
    // The counts go to 0 before the order maps are rebuilt, since those take their size from them.
    // Callers must set rows and columns again afterwards; the default cells keep their fonts and
    // colours.
    m_nRows = m_nCols = m_nFixedRows = m_nFixedCols = 0;
    m_nSortColumn = -1;
    ResetRowOrder();
    ResetColumnOrder();
    m_bVirtualMode = on;
    ResetScrollBars();
    update();
}
