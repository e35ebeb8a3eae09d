#pragma once
// A spreadsheet-like grid: fixed header rows and columns, stored or virtual
// cells, selection, editing in place, title tips, sorting, resizing by
// mouse, keyboard, clipboard, drag and drop and printing. Notifications go
// to the parent as WM_NOTIFY messages (sent at once) whose lParam points at
// the record; the parent answers by setting the header's result.
#include "CCellID.h"
#include "CGridCellBase.h"
#include "CGridDefaultCell.h"

#include <QPixmap>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class CInPlaceEdit;
class CTitleTip;
class CGridDropTarget;
class QDrag;
class QInputMethodEvent;
class QMimeData;
class QPrinter;
class QScrollBar;

struct NMHDR {
    QObject* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;
    long result = 0; // the receiver's answer
};

struct NM_GRIDVIEW {
    NMHDR hdr;
    int iRow = -1;
    int iColumn = -1;
};

struct GV_ITEM {
    int row = -1;
    int col = -1;
    unsigned mask = 0;
    unsigned nState = 0;
    unsigned nFormat = 0;
    int iImage = -1;
    COLORREF crBkClr = CLR_DEFAULT;
    COLORREF crFgClr = CLR_DEFAULT;
    qintptr lParam = 0;
    int nMargin = 0;
    std::optional<CellFont> font;
    QString strText;
};

struct GV_DISPINFO {
    NMHDR hdr;
    GV_ITEM item;
    int nKey = 0; // the key that ended an edit
};

struct GV_CACHEHINT {
    NMHDR hdr;
    CCellRange range;
};

enum : int {
    GVN_BEGINDRAG = -109,
    GVN_SELCHANGING = -100,
    GVN_SELCHANGED = -101,
    GVN_ODCACHEHINT = -113,
    GVN_BEGINLABELEDIT = -175,
    GVN_ENDLABELEDIT = -176,
    GVN_GETDISPINFO = -177,
    NM_DBLCLK = -3,
    NM_RCLICK = -5,
};

enum : unsigned { GVIF_ALL = 0x1FF };
enum { GVL_NONE = 0, GVL_HORZ = 1, GVL_VERT = 2, GVL_BOTH = 3 };
enum { GVS_HEADER = 1, GVS_DATA = 2, GVS_BOTH = 3 };
enum : int { IDC_INPLACE_CONTROL = 8 };

using GRIDCALLBACK = bool (*)(GV_DISPINFO* info, qintptr userValue);
// Compares two cells (stored mode, pointers to CGridCellBase) or two
// stored row numbers (virtual mode).
using PFNLVCOMPARE = int (*)(qintptr lParam1, qintptr lParam2, qintptr lParamSort);

class CGridCtrl : public QWidget {
    Q_OBJECT
public:
    enum MouseMode {
        MOUSE_NOTHING, MOUSE_SELECT_ALL, MOUSE_SELECT_COL, MOUSE_SELECT_ROW, MOUSE_SELECT_CELLS,
        MOUSE_SCROLLING_CELLS, MOUSE_OVER_ROW_DIVIDE, MOUSE_SIZING_ROW, MOUSE_OVER_COL_DIVIDE,
        MOUSE_SIZING_COL, MOUSE_PREPARE_EDIT, MOUSE_PREPARE_DRAG, MOUSE_DRAGGING,
    };

    // Invokable so that the grid can be made from its class alone
    // (CGridCtrl::staticMetaObject.newInstance()).
    Q_INVOKABLE explicit CGridCtrl(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0,
                                   QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // Size
    bool SetRowCount(int n);
    bool SetColumnCount(int n);
    bool SetFixedRowCount(int n);
    bool SetFixedColumnCount(int n);
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    // Before nRow, or at the end for -1; the new index, or -1.
    int InsertRow(const QString& heading, int nRow = -1);
    bool DeleteRow(int nRow);
    int InsertColumn(const QString& heading, unsigned format = DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                     int nCol = -1);
    bool DeleteColumn(int nCol);
    bool SetRowHeight(int row, int h);
    bool SetColumnWidth(int col, int w);
    int GetRowHeight(int row) const;
    int GetColumnWidth(int col) const;
    bool AutoSizeRow(int row);
    bool AutoSizeColumn(int col, int mode = GVS_BOTH);
    void AutoSize(int mode = GVS_BOTH);
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    int GetVirtualWidth() const;
    int GetVirtualHeight() const;

    // Cells
    CGridCellBase* GetCell(int row, int col) const;
    bool IsValid(int row, int col) const { return row >= 0 && row < m_nRows && col >= 0 && col < m_nCols; }
    bool IsValid(const CCellID& c) const { return IsValid(c.row, c.col); }
    bool SetItemText(int row, int col, const QString& s);
    QString GetItemText(int row, int col) const;
    bool SetItemState(int row, int col, unsigned state);
    unsigned GetItemState(int row, int col) const;
    bool SetItemFormat(int row, int col, unsigned f);
    unsigned GetItemFormat(int row, int col) const;
    bool SetItemImage(int row, int col, int image);
    int GetItemImage(int row, int col) const;
    bool SetItemBkColour(int row, int col, COLORREF c);
    COLORREF GetItemBkColour(int row, int col) const;
    bool SetItemFgColour(int row, int col, COLORREF c);
    COLORREF GetItemFgColour(int row, int col) const;
    bool SetItemFont(int row, int col, const std::optional<CellFont>& f);
    std::optional<CellFont> GetItemFont(int row, int col) const;
    bool SetItemData(int row, int col, qintptr v);
    qintptr GetItemData(int row, int col) const;
    bool IsCellEditable(int row, int col) const;
    bool IsCellSelected(int row, int col) const;
    bool IsCellVisible(int row, int col) const;
    bool IsCellFixed(int row, int col) const { return row < m_nFixedRows || col < m_nFixedCols; }
    CGridDefaultCell* GetDefaultCell(bool fixedRow, bool fixedCol);

    // Selection
    CCellID SetFocusCell(CCellID cell);
    CCellID GetFocusCell() const { return m_idCurrentCell; }
    void SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool forceRepaint = false,
                          bool selectCells = true);
    void SetSelectedRange(const CCellRange& r) { SetSelectedRange(r.m_nMinRow, r.m_nMinCol, r.m_nMaxRow, r.m_nMaxCol); }
    CCellRange GetSelectedCellRange() const;
    int GetSelectedCount() const { return int(m_SelectedCellMap.size()); }
    void ResetSelectedRange();
    virtual void OnEditSelectAll();

    // Editing
    virtual void OnEditCell(int row, int col, QPoint point, int firstChar);
    virtual void OnEndEditCell(int row, int col, const QString& text);
    virtual bool ValidateEdit(int row, int col, const QString& text);
    virtual void EndEditing();
    CInPlaceEdit* GetInPlaceEdit() const;

    // Clipboard
    virtual void CutSelectedText();
    virtual QString CopyTextFromGrid() const;
    virtual bool PasteTextToGrid(CCellID cell, const QString& text);
    virtual void OnEditCut();
    virtual void OnEditCopy();
    virtual void OnEditPaste();
    bool CanPaste() const;

    // Drag and drop
    virtual void OnBeginDrag();
    virtual Qt::DropAction OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers mods, QPoint point);
    virtual Qt::DropAction OnDragOver(const QMimeData* data, Qt::KeyboardModifiers mods, QPoint point);
    virtual void OnDragLeave();
    virtual bool OnDrop(const QMimeData* data, Qt::DropAction effect, QPoint point);
    void StartColumnMove(int col); // a column drag begun in the fixed row
    // The picture a drag carries: the cell the drag began on as the grid
    // shows it; *hotSpot the press point within it. Null without that cell.
    virtual QPixmap CreateDragImage(QPoint* hotSpot);

    // Printing
    bool Print(QPrinter* printer);
    virtual void OnBeginPrinting(QPainter* p, QPrinter* printer);
    virtual void OnPrint(QPainter* p, int page);
    virtual void OnEndPrinting();
    // The page's header (titles, a line below) and footer (page number and
    // date, a line above), in the print font's units.
    virtual void PrintHeader(QPainter* p, const QRect& header, int page);
    virtual void PrintFooter(QPainter* p, const QRect& footer, int page);
    // A page is composed of these, in the grid's units from topLeft: the
    // cells of one row from firstCol to lastCol, left to right; the fixed
    // rows (the corner, then the headings of firstCol..lastCol); the fixed
    // columns of firstRow..lastRow.
    virtual void PrintRowCells(QPainter* p, int row, int firstCol, int lastCol, QPoint topLeft);
    virtual void PrintFixedRows(QPainter* p, int firstCol, int lastCol, QPoint topLeft);
    virtual void PrintFixedColumns(QPainter* p, int firstRow, int lastRow, QPoint topLeft);
    int GetPrintPageCount() const { return m_nPageCount; }

    // Sorting
    bool SortItems(PFNLVCOMPARE compare, int col, bool ascending, qintptr data = 0);
    bool SortTextItems(int col, bool ascending) { return SortItems(nullptr, col, ascending); }
    void SetVirtualCompare(PFNLVCOMPARE compare) { m_pfnVirtCompare = compare; }
    int GetSortColumn() const { return m_nSortColumn; }
    bool GetSortAscending() const { return m_bAscending; }
    static int CALLBACK_TextCompare(qintptr a, qintptr b, qintptr);

    // Virtual mode
    void SetVirtualMode(bool on);
    bool GetVirtualMode() const { return m_bVirtualMode; }
    void SetCallbackFunc(GRIDCALLBACK fn, qintptr user) { m_pfnCallback = fn; m_lParam = user; }

    // Appearance and behaviour
    void SetGridLines(int mode) { m_nGridLines = mode; update(); }
    int GetGridLines() const { return m_nGridLines; }
    void SetListMode(bool b) { m_bListMode = b; }
    void SetEditable(bool b) { m_bEditable = b; }
    bool IsEditable() const { return m_bEditable; }
    void EnableSelection(bool b) { m_bEnableSelection = b; ResetSelectedRange(); }
    void EnableDragAndDrop(bool b) { m_bAllowDragAndDrop = b; }
    void SetColumnResize(bool b) { m_bAllowColumnResize = b; }
    void SetRowResize(bool b) { m_bAllowRowResize = b; }
    void SetHeaderSort(bool b) { m_bSortOnClick = b; }
    void SetFixedColumnSelection(bool b) { m_bFixedColumnSelection = b; }
    void SetFixedRowSelection(bool b) { m_bFixedRowSelection = b; }
    void EnableColumnHide(bool b) { m_bHiddenColUnhide = b; }
    void EnableRowHide(bool b) { m_bHiddenRowUnhide = b; }
    void EnableTitleTips(bool b) { m_bTitleTips = b; }
    void SetDoubleBuffering(bool b) { m_bDoubleBuffer = b; }
    void SetHandleTabKey(bool b) { m_bHandleTabKey = b; }
    void SetTrackFocusCell(bool b) { m_bTrackFocusCell = b; }
    void SetFrameFocusCell(bool b) { m_bFrameFocus = b; }
    bool GetFrameFocusCell() const { return m_bFrameFocus; }
    bool GetTrackFocusCell() const { return m_bTrackFocusCell; }
    void SetColumnMoving(bool b) { m_bAllowColumnMoving = b; }
    void SetWheelScrollLines(int n) { m_nRowsPerWheelNotch = n; }
    void SetGridLineColor(COLORREF c) { m_crGridLineColour = c; update(); }
    COLORREF GetGridBkColor() const { return m_crGridBkColour == CLR_DEFAULT ? m_crWindowColour : m_crGridBkColour; }
    COLORREF GetTextColor() const { return m_crWindowText; }
    COLORREF GetFixedBkColor() const { return m_crFixedBkColour; }
    // The area beyond the last cell.
    void SetGridBkColor(COLORREF c);
    // Into the default cells: ordinary cells, and the fixed ones.
    void SetTextColor(COLORREF c);
    void SetTextBkColor(COLORREF c);
    void SetFixedTextColor(COLORREF c);
    void SetFixedBkColor(COLORREF c);
    void SetGridFont(const QFont& f);
    // The cells' images, by image index; the grid keeps its own copy.
    void SetImageList(const QVector<QPixmap>& images);
    const QVector<QPixmap>& GetImageList() const { return m_ImageList; }
    CTitleTip* GetTitleTip() const { return m_pTitleTip; }
    // The stored column shown at displayCol; -1 for a column outside the grid.
    int GetColumnOrder(int displayCol) const
    {
        return displayCol >= 0 && displayCol < int(m_arColOrder.size()) ? m_arColOrder[size_t(displayCol)] : -1;
    }

    // Geometry (client coordinates)
    QRect GetClientArea() const;
    bool GetCellOrigin(int row, int col, QPoint* p) const;
    bool GetCellRect(int row, int col, QRect* r) const;
    CCellID GetCellFromPt(QPoint point, bool allowFixed = true) const;
    CCellID GetTopleftNonFixedCell() const;
    CCellRange GetVisibleNonFixedCellRange(QRect* rect = nullptr) const;
    void EnsureVisible(int row, int col);
    int GetScrollPos(bool vertical) const;
    void SetScrollPos(bool vertical, int pos);
    void ResetScrollBars();

    // Draws the whole grid (the print path draws pages of its own).
    virtual void OnDraw(QPainter* p);

    // Sends a notification to the parent; returns its answer.
    long SendMessageToParent(int row, int col, int code) const;
    long SendDisplayRequestToParent(GV_DISPINFO* info) const;

    static constexpr int kAutoScrollInterval = 25;
    static constexpr int kResizeCaptureRange = 3;
    // A drag this close to an edge of the cell area scrolls the grid.
    static constexpr int kDragScrollMargin = 10;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    bool event(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void leaveEvent(QEvent* e) override;

    void inputMethodEvent(QInputMethodEvent* e) override;
    // Runs a drag; the action the drop took.
    virtual Qt::DropAction ExecDrag(QDrag* drag, Qt::DropActions actions);

    virtual CGridCellBase* CreateCell(int row, int col);
    virtual void DestroyCell(int row, int col);
    virtual void OnFixedColumnClick(CCellID& cell);
    virtual void OnFixedRowClick(CCellID& cell);
    // Keeps the row order map in step with a row inserted or deleted at row.
    virtual void UpdateRowOrder(int row, bool inserted);

private:
    void OnChar(int key, const QString& text, Qt::KeyboardModifiers mods);
    void SelectCells(CCellID cell, bool ctrl, bool shift);
    void SelectRows(CCellID cell, bool ctrl, bool shift);
    void SelectColumns(CCellID cell, bool ctrl, bool shift);
    void MoveFocusTo(CCellID next, bool shift);
    CCellID NextVisible(CCellID from, int dRow, int dCol) const;
    int MouseOverRowResizeArea(QPoint p) const;
    int MouseOverColumnResizeArea(QPoint p) const;
    void ShowTitleTipAt(QPoint p);
    void DragScroll(QPoint p);
    void SetDragImage(QDrag* drag);
    // Ends a mouse operation whose release will not come.
    void EndMouseOperation();
    // Pixels one line of scrolling moves, forward or back.
    int LineStep(bool vertical, bool forward) const;
    void StoredSort(PFNLVCOMPARE cmp, int col, bool asc, qintptr data, int low, int high);
    void ResetRowOrder();
    void ResetColumnOrder();
    void SyncSelectionState(int row, int col, unsigned state);
    std::unique_ptr<CGridCellBase>& Slot(int row, int col);

    int m_nRows = 0, m_nCols = 0, m_nFixedRows = 0, m_nFixedCols = 0;
    std::vector<int> m_arRowHeights, m_arColWidths;
    std::vector<std::vector<std::unique_ptr<CGridCellBase>>> m_RowData;
    std::vector<int> m_arRowOrder, m_arColOrder;
    CGridDefaultCell m_cellDefault, m_cellFixedRowDef, m_cellFixedColDef, m_cellFixedRowColDef;

    std::map<quint64, CCellID> m_SelectedCellMap, m_PrevSelectedCellMap;
    CCellID m_idCurrentCell, m_SelectionStartCell, m_LeftClickDownCell;
    QPoint m_LeftClickDownPoint, m_LastMousePoint;
    MouseMode m_MouseMode = MOUSE_NOTHING;
    bool m_bLMouseButtonDown = false;
    int m_nResizeIndex = -1;
    int m_nResizeLine = -1;

    COLORREF m_crWindowText, m_crWindowColour, m_crFixedBkColour, m_crShadow;
    COLORREF m_crGridLineColour = RGB(0xC0, 0xC0, 0xC0);
    COLORREF m_crGridBkColour = CLR_DEFAULT; // the system's window colour
    int m_nGridLines = GVL_BOTH;

    bool m_bVirtualMode = false, m_bAllowDraw = true, m_bDoubleBuffer = true, m_bListMode = false;
    bool m_bEnableSelection = true, m_bEditable = true, m_bAllowDragAndDrop = false;
    bool m_bAllowColumnResize = true, m_bAllowRowResize = true;
    bool m_bHiddenColUnhide = true, m_bHiddenRowUnhide = true, m_bAllowColumnMoving = false;
    bool m_bSortOnClick = false, m_bFixedColumnSelection = true, m_bFixedRowSelection = true;
    bool m_bFrameFocus = true, m_bTrackFocusCell = true, m_bHandleTabKey = true, m_bTitleTips = true;

    GRIDCALLBACK m_pfnCallback = nullptr;
    qintptr m_lParam = 0;
    PFNLVCOMPARE m_pfnVirtCompare = nullptr;
    mutable std::unique_ptr<CGridCell> m_pVirtualCell;
    mutable GV_DISPINFO m_DispInfo;

    QVector<QPixmap> m_ImageList;

    QPointer<CInPlaceEdit> m_pInPlaceEdit;
    int m_nEditRow = -1, m_nEditCol = -1;
    QString m_strEditOriginal;
    CTitleTip* m_pTitleTip = nullptr;
    std::unique_ptr<CGridDropTarget> m_DropTarget;
    CCellID m_LastDragOverCell;
    std::map<quint64, CCellID> m_LastPasted; // cells the last paste wrote
    int m_nColMoving = -1;

    int m_nAutoScrollTimer = 0;
    int m_nRowsPerWheelNotch = 3;
    int m_nSortColumn = -1;
    bool m_bAscending = true;
    int m_nHScroll = 0, m_nVScroll = 0;
    QScrollBar* m_pHBar = nullptr;
    QScrollBar* m_pVBar = nullptr;

    // Print layout in character units.
    int m_nHeaderHeight = 2, m_nFooterHeight = 2, m_nLeftMargin = 4, m_nRightMargin = 4;
    int m_nTopMargin = 1, m_nBottomMargin = 1, m_nGap = 1;
    std::unique_ptr<QFont> m_PrinterFont;
    QSize m_CharSize, m_PaperSize;
    QPrinter* m_pPrinter = nullptr;
    int m_nPageCount = 0;
    std::vector<int> m_PageRowStart, m_PageColStart;
    double m_dPrintScale = 1.0;
    QString m_strPrintDate;

    friend class CInPlaceEdit;
};
