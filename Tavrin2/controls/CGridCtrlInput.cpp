// The grid's mouse, keyboard, wheel, auto-scroll and drag and drop.
#include "CGridCtrl.h"

#include "CInPlaceEdit.h"
#include "CTitleTip.h"
#include "CWndMessage.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

// Turns mouse, wheel, key, timer and drag events into sizing, selecting, scrolling, editing,
// sorting and moving. A left press chooses a MouseMode, mouse moves act on it, and the release
// clears it and finishes the job. Keys move the focus through NextVisible and MoveFocusTo, or
// reach the cell editor through OnChar. m_nColMoving at 0 or more marks a drag as a column move;
// other drags carry text. m_SelectionStartCell and m_PrevSelectedCellMap describe where a
// selection began and what was selected before, so they are set ahead of the calls that select.
void CGridCtrl::resizeEvent(QResizeEvent*)
{
    ResetScrollBars();
}

void CGridCtrl::focusOutEvent(QFocusEvent* e)
{
    // The base class runs first, then the tip goes and the grid repaints, since the focus has
    // changed.
    QWidget::focusOutEvent(e);
    m_pTitleTip->Hide();
    update();
}

void CGridCtrl::leaveEvent(QEvent* e)
{
    // The pointer went elsewhere; onto the tip itself it stays.
    QWidget::leaveEvent(e);
    if (m_pTitleTip->isVisible() && !m_pTitleTip->geometry().contains(QCursor::pos()))
        m_pTitleTip->Hide();
}

int CGridCtrl::MouseOverColumnResizeArea(QPoint p) const
{
    // Index of the column whose right border is under the point, or -1.
    if (p.y() >= GetFixedRowHeight() || !m_bAllowColumnResize)
        return -1;
    const CCellID id = GetCellFromPt(p);
    if (id.col < 0)
        return -1;
    QRect r;
    GetCellRect(std::max(id.row, 0), id.col, &r);
    // The right border belongs to the column itself, the left border to the one before. For a
    // column over pixels 100 to 159 and a capture range of 3, x from 157 to 159 gives this column
    // and 100 to 102 the previous one.
    if (p.x() >= r.right() + 1 - kResizeCaptureRange)
        return id.col;
    if (p.x() < r.left() + kResizeCaptureRange) {
        // Hidden columns are passed over, unless m_bHiddenColUnhide is set. Then the hidden one
        // next to the border is returned, so that a drag can open it again.
        for (int c = id.col - 1; c >= 0; --c)
            if (m_arColWidths[size_t(c)] > 0 || m_bHiddenColUnhide)
                return c;
    }
    return -1;
}

int CGridCtrl::MouseOverRowResizeArea(QPoint p) const
{
    // The same test as for columns, turned on its side: the point must lie in the fixed columns,
    // and a row's top border belongs to the nearest row above that can be sized.
    if (p.x() >= GetFixedColumnWidth() || !m_bAllowRowResize)
        return -1;
    const CCellID id = GetCellFromPt(p);
    if (id.row < 0)
        return -1;
    QRect r;
    GetCellRect(id.row, std::max(id.col, 0), &r);
    if (p.y() >= r.bottom() + 1 - kResizeCaptureRange)
        return id.row;
    if (p.y() < r.top() + kResizeCaptureRange) {
        for (int row = id.row - 1; row >= 0; --row)
            if (m_arRowHeights[size_t(row)] > 0 || m_bHiddenRowUnhide)
                return row;
    }
    return -1;
}

void CGridCtrl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_pTitleTip->Hide();
    const QPoint pt = e->pos();
    const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
    m_bLMouseButtonDown = true;
    // The press point and cell are kept for later: the drag distance, the drag picture and a click
    // that is finished on release are worked out from them.
    m_LeftClickDownPoint = m_LastMousePoint = pt;
    m_LeftClickDownCell = GetCellFromPt(pt);
    if (!IsValid(m_LeftClickDownCell))
        return;

    const CCellID cell = m_LeftClickDownCell;
    // A plain press on the selected focus cell may be the start of an edit, but the editor opens
    // on release. This test comes before the others, so such a cell doesn't start a text drag.
    if (!shift && cell == m_idCurrentCell && IsCellSelected(cell.row, cell.col) && IsCellEditable(cell.row, cell.col)) {
        m_MouseMode = MOUSE_PREPARE_EDIT;
        return;
    }
    // Borders are tested before the headings, because a border point also lies in a heading cell
    // and would otherwise sort or select. The index stays -1 when neither test matches.
    if ((m_nResizeIndex = MouseOverColumnResizeArea(pt)) >= 0) {
        m_MouseMode = MOUSE_SIZING_COL;
        setCursor(Qt::SizeHorCursor);
        m_nResizeLine = pt.x();
        update();
        return;
    }
    if ((m_nResizeIndex = MouseOverRowResizeArea(pt)) >= 0) {
        m_MouseMode = MOUSE_SIZING_ROW;
        setCursor(Qt::SizeVerCursor);
        m_nResizeLine = pt.y();
        update();
        return;
    }
    // The press on a selected cell could be a drag or a click, so the selection is left alone for
    // now. With Shift or Ctrl held it goes on as an ordinary selection.
    if (m_bAllowDragAndDrop && !IsCellFixed(cell.row, cell.col) && IsCellSelected(cell.row, cell.col) && !shift
        && !ctrl) {
        m_MouseMode = MOUSE_PREPARE_DRAG;
        return;
    }

    SendMessageToParent(cell.row, cell.col, GVN_SELCHANGING);
    if (ctrl)
        m_PrevSelectedCellMap = m_SelectedCellMap;
    else
        m_PrevSelectedCellMap.clear();
    // With Shift the old start cell stays, so the selection is stretched from there.
    if (!shift)
        m_SelectionStartCell = cell;

    if (cell.row < m_nFixedRows && cell.col >= m_nFixedCols) {
        if (m_bAllowColumnMoving) {
            // A click once the button comes up without a drag.
            StartColumnMove(cell.col);
            m_MouseMode = MOUSE_PREPARE_DRAG;
            return;
        }
        OnFixedRowClick(m_LeftClickDownCell);
        if (m_bFixedRowSelection) {
            m_MouseMode = MOUSE_SELECT_COL;
            SelectColumns(cell, ctrl, shift);
        }
    } else if (cell.col < m_nFixedCols && cell.row >= m_nFixedRows) {
        OnFixedColumnClick(m_LeftClickDownCell);
        if (m_bFixedColumnSelection) {
            m_MouseMode = MOUSE_SELECT_ROW;
            SelectRows(cell, ctrl, shift);
        }
    } else if (!IsCellFixed(cell.row, cell.col)) {
        m_MouseMode = MOUSE_SELECT_CELLS;
        SetFocusCell(cell);
        if (m_bListMode)
            SelectRows(cell, ctrl, shift);
        else
            SelectCells(cell, ctrl, shift);
        // The timer keeps scrolling while the button is held and the mouse rests outside the
        // cells, when no move events come. The zero test prevents a second timer, whose
        // predecessor could no longer be stopped by its id.
        if (!m_nAutoScrollTimer)
            m_nAutoScrollTimer = startTimer(kAutoScrollInterval);
    } else {
        m_MouseMode = MOUSE_NOTHING;
    }
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->pos();
    const CCellID cell = GetCellFromPt(pt);
    if (m_bLMouseButtonDown && !(e->buttons() & Qt::LeftButton))
        EndMouseOperation(); // the release went to another window
    // Tested again after EndMouseOperation: if that has cleared the flag, this same move goes on
    // as plain hovering.
    if (!m_bLMouseButtonDown) {
        if (m_pTitleTip->isVisible() && !m_pTitleTip->HoverRect().contains(pt))
            m_pTitleTip->Hide();
        // Cursor over a border, or a title tip over a cut-off cell.
        if (MouseOverColumnResizeArea(pt) >= 0)
            setCursor(Qt::SizeHorCursor);
        else if (MouseOverRowResizeArea(pt) >= 0)
            setCursor(Qt::SizeVerCursor);
        else
            setCursor(Qt::ArrowCursor);
        // The cell being edited shows no tip, which would cover its editor.
        if (m_bTitleTips && IsValid(cell) && !(m_pInPlaceEdit && m_nEditRow == cell.row && m_nEditCol == cell.col))
            ShowTitleTipAt(pt);
        m_LastMousePoint = pt;
        return;
    }
    switch (m_MouseMode) {
    case MOUSE_SIZING_COL:
    case MOUSE_SIZING_ROW:
        m_nResizeLine = m_MouseMode == MOUSE_SIZING_COL ? pt.x() : pt.y();
        update();
        break;
    case MOUSE_SELECT_CELLS:
        // Moves within the focus cell are ignored, so the selection is worked out again only when
        // the mouse enters another cell. The last two arguments are Ctrl off and Shift on: a drag
        // extends from the start cell whatever keys are held.
        if (IsValid(cell) && cell != m_idCurrentCell && !IsCellFixed(cell.row, cell.col)) {
            SetFocusCell(cell);
            if (m_bListMode)
                SelectRows(cell, false, true);
            else
                SelectCells(cell, false, true);
        }
        break;
    case MOUSE_SELECT_COL:
        if (IsValid(cell))
            SelectColumns(cell, false, true);
        break;
    case MOUSE_SELECT_ROW:
        if (IsValid(cell))
            SelectRows(cell, false, true);
        break;
    case MOUSE_PREPARE_DRAG:
        // The distance is the sum of both directions: from (10, 10) to (16, 14) it is 6 + 4 = 10,
        // enough if the start distance is 10. Below that the press can still become a click.
        if ((pt - m_LeftClickDownPoint).manhattanLength() >= QApplication::startDragDistance()) {
            // Set before OnBeginDrag, which doesn't return until the drag is over. With this mode,
            // moves in the meantime can't start a second one.
            m_MouseMode = MOUSE_DRAGGING;
            OnBeginDrag();
        }
        break;
    default:
        break;
    }
    m_LastMousePoint = pt;
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        const CCellID cell = GetCellFromPt(e->pos());
        SendMessageToParent(cell.row, cell.col, NM_RCLICK);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    m_bLMouseButtonDown = false;
    if (m_nAutoScrollTimer) {
        killTimer(m_nAutoScrollTimer);
        m_nAutoScrollTimer = 0;
    }
    // The mode is copied and cleared before anything is done with it, so the calls below, which
    // can open an editor or notify the parent, find the grid at rest.
    const MouseMode mode = m_MouseMode;
    m_MouseMode = MOUSE_NOTHING;
    setCursor(Qt::ArrowCursor);
    const QPoint pt = e->pos();

    if (mode == MOUSE_SIZING_COL || mode == MOUSE_SIZING_ROW) {
        m_nResizeLine = -1;
        QPoint o;
        if (mode == MOUSE_SIZING_COL && GetCellOrigin(0, m_nResizeIndex, &o)) {
            const int w = pt.x() - o.x();
            // The new width runs from the column's left edge to the mouse. With the edge at 100
            // and a release at 90 it would be -10, and it becomes 1, or 0 where hidden columns can
            // be opened again. A column thus can't vanish with no way back.
            SetColumnWidth(m_nResizeIndex, std::max(w, m_bHiddenColUnhide ? 0 : 1));
        } else if (mode == MOUSE_SIZING_ROW && GetCellOrigin(m_nResizeIndex, 0, &o)) {
            const int h = pt.y() - o.y();
            SetRowHeight(m_nResizeIndex, std::max(h, m_bHiddenRowUnhide ? 0 : 1));
        }
        m_nResizeIndex = -1;
        // The size of the content has changed, so the scroll ranges are set again. Sizing returns
        // here and reports no selection change.
        ResetScrollBars();
        update();
        return;
    }
    if (mode == MOUSE_PREPARE_EDIT) {
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, pt, 0);
    } else if (mode == MOUSE_PREPARE_DRAG) {
        // A drag that never started is a click.
        m_nColMoving = -1;
        const CCellID cell = m_LeftClickDownCell;
        if (IsValid(cell) && !IsCellFixed(cell.row, cell.col)) {
            // The press left these steps undone for a possible drag, so they are made up here. The
            // rest of the old selection is dropped and this cell becomes the start.
            SendMessageToParent(cell.row, cell.col, GVN_SELCHANGING);
            m_PrevSelectedCellMap.clear();
            m_SelectionStartCell = cell;
            SetFocusCell(cell);
            SelectCells(cell, false, false);
        } else if (IsValid(cell) && cell.row < m_nFixedRows) {
            // For a heading, the press has already told the parent and set the start cell and the
            // previous selection. Sorting and selecting the column are what remains.
            OnFixedRowClick(m_LeftClickDownCell);
            if (m_bFixedRowSelection) {
                const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
                SelectColumns(cell, ctrl, shift);
            }
        }
    }
    SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pt = e->pos();
    const CCellID cell = GetCellFromPt(pt);
    // Borders come first here too, so a double click on one fits the column or row to its content
    // and doesn't count as a double click on the heading.
    if (int col = MouseOverColumnResizeArea(pt); col >= 0) {
        AutoSizeColumn(col);
    } else if (int row = MouseOverRowResizeArea(pt); row >= 0) {
        AutoSizeRow(row);
    } else if (IsValid(cell)) {
        SendMessageToParent(cell.row, cell.col, NM_DBLCLK);
        if (!IsCellFixed(cell.row, cell.col)) {
            SetFocusCell(cell);
            OnEditCell(cell.row, cell.col, pt, 0);
        }
    }
    // Qt sends a second release after a double click. With the mode cleared it finds no sizing,
    // edit or drag to finish.
    m_bLMouseButtonDown = false;
    m_MouseMode = MOUSE_NOTHING;
}

void CGridCtrl::ShowTitleTipAt(QPoint pt)
{
    const CCellID cell = GetCellFromPt(pt);
    QRect r;
    if (!GetCellRect(cell.row, cell.col, &r))
        return;
    // Moves inside the cell whose tip is already up end here, so the tip isn't shown anew for each
    // of them.
    if (m_pTitleTip->isVisible() && m_pTitleTip->HoverRect() == r)
        return;
    CGridCellBase* c = GetCell(cell.row, cell.col);
    if (!c || c->GetText().isEmpty())
        return;
    const CGridDefaultCell* def = GetDefaultCell(cell.row < m_nFixedRows, cell.col < m_nFixedCols);
    // A cell without colours of its own holds CLR_DEFAULT, which is no real colour. The default
    // cell for its area, fixed or not, supplies one.
    const COLORREF fg = c->GetTextClr() == CLR_DEFAULT ? def->GetTextClr() : c->GetTextClr();
    const COLORREF bk = c->GetBackClr() == CLR_DEFAULT ? def->GetBackClr() : c->GetBackClr();
    // The distance from the cell's left edge to its text, less the margin: a cell at 50 with text
    // at 54 and a margin of 3 gives 1.
    const int xoffset = c->GetTextRect(r).left() - c->GetMargin() - r.left();
    m_pTitleTip->Show(r, c->GetText(), xoffset, r, c->EffectiveFont(), fg, bk);
}

void CGridCtrl::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != m_nAutoScrollTimer) {
        QWidget::timerEvent(e);
        return;
    }
    // The mouse outside the cell area scrolls one row or column a tick
    // towards it and extends the selection.
    const QRect client = GetClientArea();
    // The timer event carries no position, so the last one seen by the mouse handlers is used.
    const QPoint pt = m_LastMousePoint;
    // Scrolling forward by the height of the top row moves exactly that row out, and back by the
    // height of the row above brings that one in. Up and down are tried before left and right, so
    // one tick never moves both ways.
    CCellID tl = GetTopleftNonFixedCell();
    if (pt.y() > client.bottom() && tl.row < m_nRows)
        SetScrollPos(true, m_nVScroll + m_arRowHeights[size_t(tl.row)]);
    else if (pt.y() < GetFixedRowHeight() && tl.row > m_nFixedRows)
        SetScrollPos(true, m_nVScroll - m_arRowHeights[size_t(tl.row - 1)]);
    else if (pt.x() > client.right() && tl.col < m_nCols)
        SetScrollPos(false, m_nHScroll + m_arColWidths[size_t(tl.col)]);
    else if (pt.x() < GetFixedColumnWidth() && tl.col > m_nFixedCols)
        SetScrollPos(false, m_nHScroll - m_arColWidths[size_t(tl.col - 1)]);
    else
        return;
    // The mouse is outside, so its position is pulled to the edge of the cell area to find the
    // cell to extend to: in a client area ending at 299, a y of 350 becomes 299.
    const QPoint clamped(std::clamp(pt.x(), GetFixedColumnWidth(), client.right()),
                         std::clamp(pt.y(), GetFixedRowHeight(), client.bottom()));
    const CCellID cell = GetCellFromPt(clamped, false);
    if (IsValid(cell) && m_MouseMode == MOUSE_SELECT_CELLS) {
        SetFocusCell(cell);
        SelectCells(cell, false, true);
    }
}

void CGridCtrl::wheelEvent(QWheelEvent* e)
{
    const int delta = e->angleDelta().y();
    // The value -1 asks for whole pages. A positive delta means the wheel turned away from the
    // user, which scrolls towards the top, hence the minus below.
    if (m_nRowsPerWheelNotch == -1) {
        // A page a notch.
        const int pages = delta / 120;
        const int page = GetClientArea().height() - GetFixedRowHeight();
        SetScrollPos(true, m_nVScroll - pages * page);
    } else {
        // One notch is a delta of 120: with 3 rows a notch it gives 3 lines, and a delta of -240
        // gives -6.
        const int lines = delta * m_nRowsPerWheelNotch / 120;
        for (int i = 0; i < std::abs(lines); ++i) {
            // Read again for each line, since the last step changed the top row and the next one
            // may have another height.
            const CCellID tl = GetTopleftNonFixedCell();
            if (lines > 0 && tl.row > m_nFixedRows)
                SetScrollPos(true, m_nVScroll - m_arRowHeights[size_t(tl.row - 1)]);
            else if (lines < 0 && tl.row < m_nRows)
                SetScrollPos(true, m_nVScroll + m_arRowHeights[size_t(tl.row)]);
        }
    }
    e->accept();
}

// ---- keyboard ---------------------------------------------------------

CCellID CGridCtrl::NextVisible(CCellID from, int dRow, int dCol) const
{
    // One visible step; hidden rows and columns are skipped.
    CCellID next = from;
    // With no visible row that way the old one is kept, so callers see the end of the grid by
    // comparing the result with what they passed. If row 2 is hidden, a step down from 1 gives 3.
    // The start may lie one outside the range, as Home and End use it.
    if (dRow) {
        int r = from.row + dRow;
        while (r >= m_nFixedRows && r < m_nRows && m_arRowHeights[size_t(r)] <= 0)
            r += dRow;
        if (r >= m_nFixedRows && r < m_nRows)
            next.row = r;
    }
    if (dCol) {
        int c = from.col + dCol;
        while (c >= m_nFixedCols && c < m_nCols && m_arColWidths[size_t(c)] <= 0)
            c += dCol;
        if (c >= m_nFixedCols && c < m_nCols)
            next.col = c;
    }
    return next;
}

void CGridCtrl::MoveFocusTo(CCellID next, bool shift)
{
    if (!IsValid(next) || next == m_idCurrentCell)
        return;
    m_PrevSelectedCellMap.clear();
    // Without Shift the selection begins afresh at the new cell. With Shift the start stays, but a
    // grid that has none yet takes this cell.
    if (!shift || !IsValid(m_SelectionStartCell))
        m_SelectionStartCell = next;
    // The parent is told before and after the selection changes. EnsureVisible comes last, so the
    // scrolling follows the final focus cell.
    SendMessageToParent(next.row, next.col, GVN_SELCHANGING);
    if (m_bListMode)
        SelectRows(next, false, shift);
    else
        SelectCells(next, false, shift);
    SendMessageToParent(next.row, next.col, GVN_SELCHANGED);
    SetFocusCell(next);
    EnsureVisible(next.row, next.col);
}

void CGridCtrl::keyPressEvent(QKeyEvent* e)
{
    m_pTitleTip->Hide();
    const bool ctrl = e->modifiers() & Qt::ControlModifier, shift = e->modifiers() & Qt::ShiftModifier;
    const int key = e->key();
    // The clipboard keys and Select All are handled before the test for a focus cell, so they work
    // without one.
    if (ctrl && (key == Qt::Key_C || key == Qt::Key_Insert))
        return OnEditCopy();
    if (ctrl && key == Qt::Key_X)
        return OnEditCut();
    if (ctrl && key == Qt::Key_V)
        return OnEditPaste();
    if (ctrl && key == Qt::Key_A)
        return OnEditSelectAll();
    if (shift && key == Qt::Key_Insert)
        return OnEditPaste();
    if (!IsValid(m_idCurrentCell)) {
        // No focus cell: the first non-fixed visible one takes it.
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right
            || key == Qt::Key_Tab || key == Qt::Key_Home) {
            CCellID first(m_nFixedRows, m_nFixedCols);
            if (IsValid(first)) {
                // The first cell may itself be hidden, and NextVisible doesn't test the cell it
                // starts from, so this is checked here.
                if (m_arRowHeights[size_t(first.row)] <= 0)
                    first = NextVisible(first, 1, 0);
                if (m_arColWidths[size_t(first.col)] <= 0)
                    first = NextVisible(first, 0, 1);
                MoveFocusTo(first, false);
            }
            return;
        }
        return OnChar(key, e->text(), e->modifiers());
    }
    CCellID next = m_idCurrentCell;
    const int page = GetClientArea().height() - GetFixedRowHeight();
    auto pageMove = [&](int dir) {
        int moved = 0;
        CCellID n = m_idCurrentCell;
        // Steps over visible rows until their heights fill the page or the grid ends. With a page
        // of 100 and rows of 30 it takes 4 rows: 90 is still short and 120 is enough.
        while (moved < page) {
            const CCellID s = NextVisible(n, dir, 0);
            if (s == n)
                break;
            moved += m_arRowHeights[size_t(s.row)];
            n = s;
        }
        return n;
    };
    switch (key) {
    case Qt::Key_Down: next = NextVisible(next, 1, 0); break;
    case Qt::Key_Up: next = NextVisible(next, -1, 0); break;
    case Qt::Key_Right: next = NextVisible(next, 0, 1); break;
    case Qt::Key_Left: next = NextVisible(next, 0, -1); break;
    case Qt::Key_PageDown: next = pageMove(1); break;
    case Qt::Key_PageUp: next = pageMove(-1); break;
    case Qt::Key_Home:
        // Starting one column before the first non-fixed one makes the first visible column the
        // result. End does the same from one past the last.
        next.col = NextVisible(CCellID(next.row, m_nFixedCols - 1), 0, 1).col;
        if (ctrl)
            next.row = NextVisible(CCellID(m_nFixedRows - 1, next.col), 1, 0).row;
        break;
    case Qt::Key_End:
        next.col = NextVisible(CCellID(next.row, m_nCols), 0, -1).col;
        if (ctrl)
            next.row = NextVisible(CCellID(m_nRows, next.col), -1, 0).row;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        if (!m_bHandleTabKey)
            return QWidget::keyPressEvent(e);
        // Qt reports Shift+Tab as Key_Backtab, but Tab with Shift is taken the same way.
        const bool back = key == Qt::Key_Backtab || shift;
        CCellID n = NextVisible(next, 0, back ? -1 : 1);
        // An unchanged cell means the row has no further column. With non-fixed columns 1 to 3,
        // Tab at (2, 3) goes to (3, 1) and back from there to (2, 3). In the last row there is no
        // next one, so the cell stays and MoveFocusTo does nothing.
        if (n == next) {
            // Wrap to the next row's first or the previous row's last column.
            const CCellID r = NextVisible(next, back ? -1 : 1, 0);
            if (r.row != next.row)
                n = back ? NextVisible(CCellID(r.row, m_nCols), 0, -1) : NextVisible(CCellID(r.row, m_nFixedCols - 1), 0, 1);
        }
        next = n;
        // Shift only gives the direction here, so it isn't passed on and the selection isn't
        // extended.
        MoveFocusTo(next, false);
        return;
    }
    case Qt::Key_F2:
        // F2 passes Return, so it opens the editor as Enter does, with the text kept.
        OnEditCell(next.row, next.col, QPoint(), Qt::Key_Return);
        return;
    case Qt::Key_Delete:
        if (m_bEditable)
            CutSelectedText();
        return;
    default:
        return OnChar(key, e->text(), e->modifiers());
    }
    if (!IsValid(next))
        return;
    MoveFocusTo(next, shift);
}

void CGridCtrl::OnChar(int key, const QString& text, Qt::KeyboardModifiers mods)
{
    // Any key but Escape starts editing the focus cell with it: Enter keeps
    // the text with the caret at its end, Backspace takes its last
    // character, a character (or all an input method commits) replaces it.
    if (mods & Qt::ControlModifier || m_bLMouseButtonDown || key == Qt::Key_Escape || !IsValid(m_idCurrentCell))
        return;
    const int row = m_idCurrentCell.row, col = m_idCurrentCell.col;
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Backspace)
        return OnEditCell(row, col, QPoint(), key);
    // The whole text is checked before the first character is used, so one control character stops
    // all of it. Keys that produce no text, such as Shift alone, run through both loops without
    // effect.
    for (const uint c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7F)
            return; // a control character
    }
    // The first character starts the edit; the others go to its editor.
    const QVector<uint> chars = text.toUcs4();
    for (int i = 0; i < chars.size(); ++i) {
        if (i > 0 && !(m_pInPlaceEdit && m_nEditRow == row && m_nEditCol == col))
            return; // the edit was refused
        OnEditCell(row, col, QPoint(), int(chars[i]));
    }
}

// ---- header clicks ----------------------------------------------------

void CGridCtrl::OnFixedRowClick(CCellID& cell)
{
    if (!IsValid(cell) || !m_bSortOnClick)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A second click on the sorted column turns the order round; another column starts ascending.
    // The caller's cell is passed by reference but not changed here.
    const bool ascending = cell.col == m_nSortColumn ? !m_bAscending : true;
    SortItems(nullptr, cell.col, ascending);
    QApplication::restoreOverrideCursor();
}

// Row headings have no action of their own. mousePressEvent selects the row after this call.
void CGridCtrl::OnFixedColumnClick(CCellID&)
{
}

// ---- drag and drop ----------------------------------------------------

void CGridCtrl::StartColumnMove(int col)
{
    // Set on the press, before it is known whether a drag follows. A release without a drag sets
    // it back to -1.
    m_nColMoving = col;
}

void CGridCtrl::OnBeginDrag()
{
    if (m_nColMoving >= 0) {
        auto* data = new QMimeData;
        // The data gives the drag a type of its own without text, so a target that takes text
        // ignores it. The drop reads m_nColMoving and not this number, so the move works within
        // this grid only.
        data->setData(QStringLiteral("application/x-tavrin2-gridcolumn"), QByteArray::number(m_nColMoving));
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        SetDragImage(drag);
        ExecDrag(drag, Qt::MoveAction);
        // A drop on this grid has already cleared it; a cancelled drag, or one that ended
        // elsewhere, is cleared here.
        m_nColMoving = -1;
        return;
    }
    if (!m_bAllowDragAndDrop)
        return;
    SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, GVN_BEGINDRAG);
    auto* data = new QMimeData;
    data->setText(CopyTextFromGrid());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    SetDragImage(drag);
    // ExecDrag returns after the drop, which may have changed the selection in this same grid, so
    // the source cells are copied first. m_LastPasted is emptied so that it holds nothing from an
    // earlier paste.
    const auto selected = m_SelectedCellMap;
    m_LastPasted.clear();
    if (ExecDrag(drag, Qt::CopyAction | Qt::MoveAction) == Qt::MoveAction) {
        // Moved: the source cells empty, but not those the drop just wrote
        // (a move within the grid onto an overlapping block).
        for (const auto& [key, id] : selected)
            if (IsCellEditable(id.row, id.col) && !m_LastPasted.count(key))
                SetItemText(id.row, id.col, QString());
    }
    m_LastPasted.clear();
}

QPixmap CGridCtrl::CreateDragImage(QPoint* hotSpot)
{
    const CCellID cell = m_LeftClickDownCell;
    QRect r;
    CGridCellBase* c = GetCell(cell.row, cell.col);
    if (!c || !GetCellRect(cell.row, cell.col, &r) || r.isEmpty())
        return QPixmap();
    // The picture is made in device pixels but drawn in the grid's units: at a ratio of 1.5 a cell
    // of 100 by 20 gives 150 by 30. Without the ratio set below, the cell would fill just part of
    // it.
    QPixmap image(r.size() * devicePixelRatioF());
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    QPainter p(&image);
    c->Draw(&p, cell.row, cell.col, QRect(QPoint(0, 0), r.size()));
    p.end();
    // The point where the cell was gripped, so the picture hangs from the mouse at the same spot.
    if (hotSpot)
        *hotSpot = m_LeftClickDownPoint - r.topLeft();
    return image;
}

void CGridCtrl::SetDragImage(QDrag* drag)
{
    QPoint hot;
    const QPixmap image = CreateDragImage(&hot);
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(hot);
    }
}

Qt::DropAction CGridCtrl::ExecDrag(QDrag* drag, Qt::DropActions actions)
{
    // Move is the action when no key asks for another, provided the caller allows it.
    return drag->exec(actions, Qt::MoveAction);
}

void CGridCtrl::inputMethodEvent(QInputMethodEvent* e)
{
    // Only committed text counts; text still being composed starts no edit. Key 0 matches none of
    // the special keys in OnChar, so the text is taken as typed characters.
    const QString text = e->commitString();
    if (!text.isEmpty())
        OnChar(0, text, Qt::NoModifier);
    e->accept();
}

Qt::DropAction CGridCtrl::OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers mods, QPoint point)
{
    // A column move has no text, so it is let in by m_nColMoving instead.
    if (!data || (!data->hasText() && m_nColMoving < 0))
        return Qt::IgnoreAction;
    // Forgets the cell of an earlier drag, so that OnDragOver marks the first cell even if it is
    // the same one.
    m_LastDragOverCell = CCellID();
    return OnDragOver(data, mods, point);
}

void CGridCtrl::DragScroll(QPoint p)
{
    // One row or column towards an edge the mouse is near; a column being
    // moved along the header scrolls sideways only.
    const QRect client = GetClientArea();
    const CCellID tl = GetTopleftNonFixedCell();
    if (m_nColMoving < 0) {
        // The bounds on tl.row keep tl.row - 1 a valid index of a non-fixed row.
        if (p.y() < GetFixedRowHeight() + kDragScrollMargin && tl.row > m_nFixedRows && tl.row <= m_nRows)
            SetScrollPos(true, m_nVScroll - m_arRowHeights[size_t(tl.row - 1)]);
        else if (p.y() > client.bottom() - kDragScrollMargin && tl.row < m_nRows)
            SetScrollPos(true, m_nVScroll + m_arRowHeights[size_t(tl.row)]);
    }
    if (p.x() < GetFixedColumnWidth() + kDragScrollMargin && tl.col > m_nFixedCols && tl.col <= m_nCols)
        SetScrollPos(false, m_nHScroll - m_arColWidths[size_t(tl.col - 1)]);
    else if (p.x() > client.right() - kDragScrollMargin && tl.col < m_nCols)
        SetScrollPos(false, m_nHScroll + m_arColWidths[size_t(tl.col)]);
}

Qt::DropAction CGridCtrl::OnDragOver(const QMimeData* data, Qt::KeyboardModifiers mods, QPoint point)
{
    if (!data || (!m_bAllowDragAndDrop && m_nColMoving < 0))
        return Qt::IgnoreAction;
    // Scrolls before the cell is looked up, so the cell found is the one under the mouse
    // afterwards.
    DragScroll(point);
    const CCellID cell = GetCellFromPt(point);
    // The highlight is a bit in the cell's state and is moved when the cell changes: off the old
    // one, on the new. Column moves and virtual mode set none.
    if (cell != m_LastDragOverCell) {
        if (IsValid(m_LastDragOverCell) && !m_bVirtualMode)
            if (CGridCellBase* c = GetCell(m_LastDragOverCell.row, m_LastDragOverCell.col))
                c->SetState(c->GetState() & ~unsigned(GVIS_DROPHILITED));
        m_LastDragOverCell = cell;
        if (IsValid(cell) && !m_bVirtualMode && m_nColMoving < 0)
            if (CGridCellBase* c = GetCell(cell.row, cell.col))
                c->SetState(c->GetState() | GVIS_DROPHILITED);
        update();
    }
    if (m_nColMoving >= 0)
        return Qt::MoveAction;
    // A cell that can't be edited refuses the drop, though the scrolling above has still been
    // done. Otherwise Ctrl makes it a copy.
    if (!IsValid(cell) || !IsCellEditable(cell.row, cell.col))
        return Qt::IgnoreAction;
    return (mods & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
}

void CGridCtrl::OnDragLeave()
{
    // Takes the highlight away but keeps m_LastDragOverCell, because OnDrop calls this first and
    // then reads its target from there.
    if (IsValid(m_LastDragOverCell) && !m_bVirtualMode)
        if (CGridCellBase* c = GetCell(m_LastDragOverCell.row, m_LastDragOverCell.col))
            c->SetState(c->GetState() & ~unsigned(GVIS_DROPHILITED));
    update();
}

bool CGridCtrl::OnDrop(const QMimeData* data, Qt::DropAction, QPoint point)
{
    // If the mouse is over another cell than last seen, OnDragOver brings the target up to date.
    // It may scroll, so the target is read from m_LastDragOverCell and not from the point.
    if (GetCellFromPt(point) != m_LastDragOverCell)
        OnDragOver(data, Qt::NoModifier, point);
    OnDragLeave();
    const CCellID target = m_LastDragOverCell;
    if (m_nColMoving >= 0) {
        const int moving = m_nColMoving;
        m_nColMoving = -1;
        // A column can be dropped on another column's heading; on itself or below the fixed rows
        // nothing changes.
        if (!IsValid(target) || target.col == moving || target.row >= m_nFixedRows)
            return false;
        // The column's width and the sort mark move with it.
        const int stored = m_arColOrder[size_t(moving)];
        const int width = m_arColWidths[size_t(moving)];
        m_arColOrder.erase(m_arColOrder.begin() + moving);
        m_arColWidths.erase(m_arColWidths.begin() + moving);
        // The target index is used after the removal, so the column ends up at the place it was
        // dropped on: with A B C D, moving 1 to 3 gives A C D B, and 3 to 1 gives A D B C.
        const int to = std::min<int>(target.col, int(m_arColOrder.size()));
        m_arColOrder.insert(m_arColOrder.begin() + to, stored);
        m_arColWidths.insert(m_arColWidths.begin() + to, width);
        // The columns between the old and new place shift by one, and the sort mark with them.
        // After a move from 1 to 3 a mark on 2 goes to 1; after 3 to 1 a mark on 2 goes to 3.
        if (m_nSortColumn == moving)
            m_nSortColumn = to;
        else if (m_nSortColumn > moving && m_nSortColumn <= to)
            --m_nSortColumn;
        else if (m_nSortColumn < moving && m_nSortColumn >= to)
            ++m_nSortColumn;
        ResetScrollBars();
        update();
        return true;
    }
    // Checked again at the drop, since text can arrive over a cell that doesn't take it.
    if (!m_bAllowDragAndDrop || !IsValid(target) || !IsCellEditable(target.row, target.col) || !data
        || !data->hasText())
        return false;
    return PasteTextToGrid(target, data->text());
}
