// The grid's painting and printing.
#include "CGridCtrl.h"

#include "CMemDC.h"
#include "CWndMessage.h"

#include <QApplication>
#include <QDateTime>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>

// Paints the grid on screen and prints it on paper, in both cases by giving each cell a rectangle
// to draw itself in. A paint event goes to OnDraw, which fills the backgrounds, draws the cells,
// and then puts grid lines and a sizing line over them. Print runs the paper side: OnBeginPrinting
// measures font and paper and cuts rows and columns into page blocks, OnPrint lays out one page
// from that plan, and OnEndPrinting drops the font. The plan is kept in members between these
// calls, so OnPrint has to run after OnBeginPrinting and before OnEndPrinting.
void CGridCtrl::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setClipRect(e->rect());
    if (m_bDoubleBuffer) {
        CMemDC dc(&p);
        OnDraw(dc.painter());
    } else {
        OnDraw(&p);
    }
}

void CGridCtrl::OnDraw(QPainter* p)
{
    if (!m_bAllowDraw)
        return;
    const QRect client = GetClientArea();
    // A painter without a clip reports an empty one. The client area stands in for it, as
    // otherwise the intersects test below would skip the cells.
    const QRect clip = p->clipBoundingRect().isEmpty() ? client : p->clipBoundingRect().toAlignedRect();
    const int fw = GetFixedColumnWidth(), fh = GetFixedRowHeight();
    QRect visRect;
    const CCellRange vis = GetVisibleNonFixedCellRange(&visRect);

    // Backgrounds: corner, fixed rows, fixed columns, cells, and beyond.
    p->fillRect(client, ToQColor(GetGridBkColor()));
    p->fillRect(QRect(0, 0, fw, fh), ToQColor(m_cellFixedRowColDef.GetBackClr()));
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: with fw 40 and
    // visRect.right() 199 the strip is 160 wide and covers 40 to 199.
    p->fillRect(QRect(fw, 0, visRect.right() - fw + 1, fh), ToQColor(m_cellFixedRowDef.GetBackClr()));
    p->fillRect(QRect(0, fh, fw, visRect.bottom() - fh + 1), ToQColor(m_cellFixedColDef.GetBackClr()));
    p->fillRect(QRect(fw, fh, visRect.right() - fw + 1, visRect.bottom() - fh + 1),
                ToQColor(m_cellDefault.GetBackClr()));

    // The parent hears which range is about to be shown before the first cell is asked for. The
    // hint is a local, so its address is good only during the call.
    if (m_bVirtualMode && parentWidget()) {
        GV_CACHEHINT hint;
        hint.hdr = {this, GetDlgCtrlID(this), GVN_ODCACHEHINT, 0};
        hint.range = vis;
        SendWndMessage(parentWidget(), WM_NOTIFY, quintptr(hint.hdr.idFrom), reinterpret_cast<qintptr>(&hint), this);
    }

    // A row or column of size zero or less is hidden and is left out before its rectangle is
    // worked out. Where GetCell gives null, the background filled above stays.
    auto drawCell = [&](int row, int col) {
        if (m_arRowHeights[size_t(row)] <= 0 || m_arColWidths[size_t(col)] <= 0)
            return;
        QRect r;
        if (!GetCellRect(row, col, &r) || !r.intersects(clip))
            return;
        if (CGridCellBase* cell = GetCell(row, col))
            cell->Draw(p, row, col, r, false);
    };
    p->save();
    p->setClipRect(client.intersected(clip));
    for (int r = 0; r < m_nFixedRows; ++r)
        for (int c = 0; c < m_nFixedCols; ++c)
            drawCell(r, c);
    for (int r = vis.m_nMinRow; r <= vis.m_nMaxRow; ++r)
        for (int c = 0; c < m_nFixedCols; ++c)
            drawCell(r, c);
    for (int r = 0; r < m_nFixedRows; ++r)
        for (int c = vis.m_nMinCol; c <= vis.m_nMaxCol; ++c)
            drawCell(r, c);
    for (int r = vis.m_nMinRow; r <= vis.m_nMaxRow; ++r)
        for (int c = vis.m_nMinCol; c <= vis.m_nMaxCol; ++c)
            drawCell(r, c);

    p->setPen(QPen(ToQColor(m_crGridLineColour), 1));
    // A line takes the last pixel column of its cell, origin plus width less 1: a cell at 40 that
    // is 60 wide gets it at 99. Lines start at fh, below the fixed rows.
    if (m_nGridLines & GVL_VERT) {
        int x = fw;
        for (int c = vis.m_nMinCol; c <= vis.m_nMaxCol; ++c) {
            x = 0;
            QPoint o;
            if (GetCellOrigin(fh > 0 ? 0 : vis.m_nMinRow, c, &o))
                x = o.x() + m_arColWidths[size_t(c)] - 1;
            p->drawLine(x, fh, x, visRect.bottom());
        }
    }
    if (m_nGridLines & GVL_HORZ) {
        for (int r = vis.m_nMinRow; r <= vis.m_nMaxRow; ++r) {
            QPoint o;
            if (GetCellOrigin(r, m_nFixedCols < m_nCols ? m_nFixedCols : 0, &o)) {
                const int y = o.y() + m_arRowHeights[size_t(r)] - 1;
                p->drawLine(fw, y, visRect.right(), y);
            }
        }
    }
    // A negative m_nResizeLine means no border is being dragged. XOR with white inverts what is
    // already drawn, so the bar shows on light and dark cells alike. It has to come last, and the
    // restore below ends the mode.
    if (m_nResizeLine >= 0) {
        // The sizing line follows the mouse.
        p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        if (m_MouseMode == MOUSE_SIZING_COL)
            p->fillRect(QRect(m_nResizeLine, 0, 2, client.height()), Qt::white);
        else
            p->fillRect(QRect(0, m_nResizeLine, client.width(), 2), Qt::white);
    }
    p->restore();
}

// ---- printing ---------------------------------------------------------

bool CGridCtrl::Print(QPrinter* printer)
{
    if (!printer)
        return false;
    QPainter p;
    // If the painter can't start on the printer, nothing has been prepared yet and there is
    // nothing to undo.
    if (!p.begin(printer))
        return false;
    OnBeginPrinting(&p, printer);
    for (int page = 1; page <= m_nPageCount; ++page) {
        // A printer that has begun is already on its first page, so newPage comes before the
        // second and later ones.
        if (page > 1)
            printer->newPage();
        CMemDC dc(&p);
        OnPrint(dc.painter(), page);
    }
    OnEndPrinting();
    return p.end();
}

// Plans the whole job. Row heights and column widths are taken as they are on screen, and the
// paper is converted to the same pixels, so the two can be compared directly; OnPrint scales the
// painter to match.
void CGridCtrl::OnBeginPrinting(QPainter* p, QPrinter* printer)
{
    EndEditing();
    m_pPrinter = printer;
    // Work in the grid's own pixel units: printer dots scale to screen
    // pixels, and the print font (Arial, 10 points) is sized in them.
    m_dPrintScale = double(printer->logicalDpiX()) / std::max(1, logicalDpiX());
    m_PrinterFont = std::make_unique<QFont>(QStringLiteral("Arial"));
    // On a 96 dpi screen, 10 points give 10 * 96 / 72 = 13.3, rounded to 13 pixels.
    m_PrinterFont->setPixelSize(std::max(1, qRound(10.0 * logicalDpiY() / 72.0)));
    p->setFont(*m_PrinterFont);
    const QFontMetrics fm(*m_PrinterFont);
    const int charW = std::max(1, fm.horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) / 52);
    m_CharSize = QSize(charW, std::max(1, fm.height()));
    // At 1200 printer dots against 96 screen dots the scale is 12.5, so a printable width of 9600
    // dots becomes 768 grid pixels.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    m_PaperSize = QSize(int(page.width() / m_dPrintScale), int(page.height() / m_dPrintScale));

    const int usableW = m_PaperSize.width() - (m_nLeftMargin + m_nRightMargin) * m_CharSize.width()
        - GetFixedColumnWidth();
    // The gap counts twice, once below the header and once above the footer. This sum must agree
    // with the positions OnPrint uses, or the rows would run into the footer.
    const int usableH = m_PaperSize.height()
        - (m_nHeaderHeight + m_nFooterHeight + m_nTopMargin + m_nBottomMargin + 2 * m_nGap) * m_CharSize.height()
        - GetFixedRowHeight();
    m_PageRowStart.clear();
    m_PageColStart.clear();
    // The do loop takes one row before it tests the room, so a row taller than the page still gets
    // a page and the outer loop moves on. With usableH 100 and heights 40, 40, 40, 120 from row 1,
    // the pages start at rows 1, 3 and 4.
    for (int r = m_nFixedRows; r < m_nRows;) {
        m_PageRowStart.push_back(r);
        int h = 0;
        do {
            h += m_arRowHeights[size_t(r++)];
        } while (r < m_nRows && h + m_arRowHeights[size_t(r)] <= usableH);
    }
    for (int c = m_nFixedCols; c < m_nCols;) {
        m_PageColStart.push_back(c);
        int w = 0;
        do {
            w += m_arColWidths[size_t(c++)];
        } while (c < m_nCols && w + m_arColWidths[size_t(c)] <= usableW);
    }
    // A grid with no rows or columns to print still gets one block, so a page with the header and
    // fixed cells comes out and OnPrint never divides by zero.
    if (m_PageRowStart.empty())
        m_PageRowStart.push_back(m_nFixedRows);
    if (m_PageColStart.empty())
        m_PageColStart.push_back(m_nFixedCols);
    m_nPageCount = int(m_PageRowStart.size() * m_PageColStart.size());
    // Taken once, so the pages of a job carry the same date even if it runs past midnight.
    m_strPrintDate = QDate::currentDate().toString(Qt::ISODate);
}

void CGridCtrl::OnPrint(QPainter* p, int page)
{
    if (page < 1 || page > m_nPageCount || !m_PrinterFont)
        return;
    // Column blocks run fastest: with 3 of them, page 5 gives 4 / 3 = 1 and 4 % 3 = 1, the second
    // block of rows and the second of columns.
    const size_t rowPage = size_t(page - 1) / m_PageColStart.size();
    const size_t colPage = size_t(page - 1) % m_PageColStart.size();
    const int firstRow = m_PageRowStart[rowPage];
    const int lastRow = rowPage + 1 < m_PageRowStart.size() ? m_PageRowStart[rowPage + 1] - 1 : m_nRows - 1;
    const int firstCol = m_PageColStart[colPage];
    const int lastCol = colPage + 1 < m_PageColStart.size() ? m_PageColStart[colPage + 1] - 1 : m_nCols - 1;

    p->save();
    p->scale(m_dPrintScale, m_dPrintScale);
    p->setFont(*m_PrinterFont);
    const int cw = m_CharSize.width(), ch = m_CharSize.height();
    const int left = m_nLeftMargin * cw, right = m_PaperSize.width() - m_nRightMargin * cw;

    const QRect header(left, m_nTopMargin * ch, right - left, m_nHeaderHeight * ch);
    PrintHeader(p, header, page);
    // PrintHeader leaves its bold font on the painter, so the normal one is put back before the
    // cells.
    p->setFont(*m_PrinterFont);

    // The fixed rows and columns on every page, the page's block of cells
    // beside and below them, row by row.
    const QPoint origin(left, header.bottom() + m_nGap * ch);
    PrintFixedRows(p, firstCol, lastCol, origin);
    const QPoint cells = origin + QPoint(GetFixedColumnWidth(), GetFixedRowHeight());
    PrintFixedColumns(p, firstRow, lastRow, QPoint(origin.x(), cells.y()));
    int y = cells.y();
    for (int r = firstRow; r <= lastRow; ++r) {
        PrintRowCells(p, r, firstCol, lastCol, QPoint(cells.x(), y));
        y += m_arRowHeights[size_t(r)];
    }

    const QRect footer(left, m_PaperSize.height() - (m_nBottomMargin + m_nFooterHeight) * ch, right - left,
                       m_nFooterHeight * ch);
    PrintFooter(p, footer, page);
    p->restore();
}

void CGridCtrl::PrintRowCells(QPainter* p, int row, int firstCol, int lastCol, QPoint topLeft)
{
    if (row < 0 || row >= m_nRows || m_arRowHeights[size_t(row)] <= 0)
        return;
    int x = topLeft.x();
    for (int c = std::max(firstCol, 0); c <= lastCol && c < m_nCols; ++c) {
        const int w = m_arColWidths[size_t(c)];
        if (w <= 0)
            continue;
        const QRect cellRect(x, topLeft.y(), w, m_arRowHeights[size_t(row)]);
        if (CGridCellBase* cell = GetCell(row, c)) {
            // Selection and focus are screen states: not printed.
            const unsigned state = cell->GetState();
            // The stored state is changed just for the Draw call and put back right after it, so
            // printing leaves the selection on screen as it was.
            cell->SetState(state & ~unsigned(GVIS_SELECTED | GVIS_FOCUSED | GVIS_DROPHILITED));
            cell->Draw(p, row, c, cellRect, true, true);
            cell->SetState(state);
        }
        p->setPen(QColor(0x80, 0x80, 0x80));
        // With a thin pen drawRect covers one pixel more than the given width and height. Taking 1
        // off keeps the frame inside the cell.
        p->drawRect(cellRect.adjusted(0, 0, -1, -1));
        x += w;
    }
}

void CGridCtrl::PrintFixedRows(QPainter* p, int firstCol, int lastCol, QPoint topLeft)
{
    // The corner, then the headings of the page's columns.
    int y = topLeft.y();
    for (int r = 0; r < m_nFixedRows; ++r) {
        PrintRowCells(p, r, 0, m_nFixedCols - 1, QPoint(topLeft.x(), y));
        PrintRowCells(p, r, firstCol, lastCol, QPoint(topLeft.x() + GetFixedColumnWidth(), y));
        y += m_arRowHeights[size_t(r)];
    }
}

void CGridCtrl::PrintFixedColumns(QPainter* p, int firstRow, int lastRow, QPoint topLeft)
{
    int y = topLeft.y();
    for (int r = std::max(firstRow, 0); r <= lastRow && r < m_nRows; ++r) {
        // y starts level with the first cell row and grows by the same heights as the loop in
        // OnPrint, which keeps headings and cells in line.
        PrintRowCells(p, r, 0, m_nFixedCols - 1, QPoint(topLeft.x(), y));
        y += m_arRowHeights[size_t(r)];
    }
}

void CGridCtrl::PrintHeader(QPainter* p, const QRect& header, int)
{
    // The program's and the parent window's titles, a line below.
    QString caption;
    // The nearest ancestor with a title wins; if none has one, the right side stays blank.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty()) {
            caption = w->windowTitle();
            break;
        }
    QFont bold = *m_PrinterFont;
    bold.setBold(true);
    p->setFont(bold);
    p->setPen(Qt::black);
    p->drawText(header, Qt::AlignLeft | Qt::AlignVCenter, QApplication::applicationName());
    p->drawText(header, Qt::AlignRight | Qt::AlignVCenter, caption);
    p->drawLine(header.left(), header.bottom(), header.right(), header.bottom());
}

void CGridCtrl::PrintFooter(QPainter* p, const QRect& footer, int page)
{
    // The page number and the date, a line above.
    QFont bold = *m_PrinterFont;
    bold.setBold(true);
    p->setPen(Qt::black);
    p->drawLine(footer.left(), footer.top(), footer.right(), footer.top());
    p->setFont(bold);
    p->drawText(footer, Qt::AlignHCenter | Qt::AlignVCenter,
                QStringLiteral("Page %1 of %2").arg(page).arg(m_nPageCount));
    p->drawText(footer, Qt::AlignRight | Qt::AlignVCenter, m_strPrintDate);
}

// Once the font is gone OnPrint returns without drawing, until OnBeginPrinting runs again.
void CGridCtrl::OnEndPrinting()
{
    m_PrinterFont.reset();
    m_pPrinter = nullptr;
}
