#include "CGridCtrl.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

int CountPages(const QByteArray& pdf)
{
    int n = 0;
    for (qsizetype at = 0; (at = pdf.indexOf("/Type /Page", at)) >= 0; ++at)
        if (pdf.mid(at + 11, 1) != "s")
            ++n;
    return n;
}

struct PrintCase {
    int rows;
    int cols;
    bool several;
};

void PrintTo(const PrintCase& c, std::ostream* os)
{
    *os << c.rows << " x " << c.cols;
}

class GridPrint : public ::testing::TestWithParam<PrintCase> {};

TEST_P(GridPrint, PagesOfThePdfMatchTheCount)
{
    const PrintCase pc = GetParam();
    QWidget parent;
    parent.setWindowTitle("Card list");
    CGridCtrl grid(pc.rows, pc.cols, 1, 1, &parent);
    for (int r = 0; r < pc.rows; ++r)
        for (int c = 0; c < pc.cols; ++c)
            grid.SetItemText(r, c, QStringLiteral("R%1 C%2").arg(r).arg(c));
    grid.SortTextItems(1, false);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = qEnvironmentVariableIsSet("GRID_PRINT_KEEP") ? qEnvironmentVariable("GRID_PRINT_KEEP")
                                                                       : dir.filePath("grid.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    ASSERT_TRUE(grid.Print(&printer));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_GE(grid.GetPrintPageCount(), 1);
    EXPECT_EQ(grid.GetPrintPageCount() > 1, pc.several);
    EXPECT_EQ(CountPages(pdf), grid.GetPrintPageCount());
}

INSTANTIATE_TEST_SUITE_P(Cases, GridPrint,
                         ::testing::Values(PrintCase{6, 4, false}, PrintCase{1, 1, false}, PrintCase{150, 4, true},
                                           PrintCase{10, 40, true}));

// The rows of the picture that hold a pixel of the colour (within a
// tolerance, for the rasteriser's smoothing).
std::vector<int> RowsWith(const QImage& img, QColor want, int tolerance = 40)
{
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance
                && std::abs(c.blue() - want.blue()) <= tolerance) {
                rows.push_back(y);
                break;
            }
        }
    return rows;
}

// A printed page turned into a picture (pdftoppm): the cell images, the
// header line, the cells and the footer are on it, in that order down
// the page, between the margins.
TEST(GridPrintPage, PictureOfThePageShowsImagesCellsHeaderAndFooter)
{
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    QWidget parent;
    parent.setWindowTitle("Card list");
    CGridCtrl grid(8, 4, 1, 1, &parent);
    QPixmap red(14, 14);
    red.fill(QColor(255, 0, 0));
    grid.SetImageList({red});
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c)
            grid.SetItemText(r, c, QStringLiteral("R%1 C%2").arg(r).arg(c));
    grid.SetItemBkColour(3, 2, RGB(0, 0, 255));
    for (int r = 1; r < 8; ++r)
        grid.SetItemImage(r, 1, 0);
    grid.SetSelectedRange(1, 1, 7, 3); // screen states are not printed
    grid.SetFocusCell(CCellID(2, 2));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keep = qEnvironmentVariable("GRID_PRINT_PAGE_KEEP"); // a folder to look at the page in
    const QString base = keep.isEmpty() ? dir.path() : keep;
    const QString pdf = base + "/grid_page.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(grid.Print(&printer));
    ASSERT_EQ(grid.GetPrintPageCount(), 1);

    QProcess proc;
    proc.start(pdftoppm, {"-png", "-r", "60", "-singlefile", pdf, base + "/grid_page"});
    ASSERT_TRUE(proc.waitForFinished(60000));
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    QImage page(base + "/grid_page.png");
    ASSERT_FALSE(page.isNull());
    page = page.convertToFormat(QImage::Format_RGB32);

    // Seven cell images, one a data row; the blue cell; no selection fill.
    const std::vector<int> redRows = RowsWith(page, QColor(255, 0, 0));
    const std::vector<int> blueRows = RowsWith(page, QColor(0, 0, 255));
    const std::vector<int> darkRows = RowsWith(page, QColor(0, 0, 0), 90);
    ASSERT_FALSE(redRows.empty());
    ASSERT_FALSE(blueRows.empty());
    ASSERT_FALSE(darkRows.empty());
    EXPECT_TRUE(RowsWith(page, QApplication::palette().color(QPalette::Highlight), 12).empty());
    int bands = 1;
    for (size_t i = 1; i < redRows.size(); ++i)
        if (redRows[i] > redRows[i - 1] + 1)
            ++bands;
    EXPECT_EQ(bands, 7);
    // Header text above the cells, footer text below, both inside the page.
    EXPECT_LT(darkRows.front(), redRows.front());
    EXPECT_GT(darkRows.back(), redRows.back() + page.height() / 3);
    EXPECT_GT(darkRows.front(), 0);
    EXPECT_LT(darkRows.back(), page.height() - 1);
}

// A grid that records the pieces a page is printed from.
class RecordingGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    struct Piece {
        char kind; // 'r' row of cells, 'R' fixed rows, 'C' fixed columns
        int a, b, c;
        QPoint at;
    };
    std::vector<Piece> pieces;

    void PrintRowCells(QPainter* p, int row, int firstCol, int lastCol, QPoint topLeft) override
    {
        pieces.push_back({'r', row, firstCol, lastCol, topLeft});
        CGridCtrl::PrintRowCells(p, row, firstCol, lastCol, topLeft);
    }
    void PrintFixedRows(QPainter* p, int firstCol, int lastCol, QPoint topLeft) override
    {
        pieces.push_back({'R', firstCol, lastCol, 0, topLeft});
        CGridCtrl::PrintFixedRows(p, firstCol, lastCol, topLeft);
    }
    void PrintFixedColumns(QPainter* p, int firstRow, int lastRow, QPoint topLeft) override
    {
        pieces.push_back({'C', firstRow, lastRow, 0, topLeft});
        CGridCtrl::PrintFixedColumns(p, firstRow, lastRow, topLeft);
    }
};

// Each page: the fixed rows over the page's columns, the fixed columns
// beside the page's rows, and the page's rows cell by cell, laid edge to
// edge; the pages together print every data row once.
TEST(GridPrintPage, PagesAreComposedOfRowsFixedRowsAndFixedColumns)
{
    QWidget parent;
    RecordingGrid grid(90, 12, 1, 1, &parent);
    for (int c = 0; c < 12; ++c)
        grid.SetColumnWidth(c, c == 0 ? 50 : 90);
    grid.SetRowHeight(0, 30);
    grid.SetRowHeight(5, 0); // hidden: printed as nothing
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.path() + "/composed.pdf");
    ASSERT_TRUE(grid.Print(&printer));
    ASSERT_GT(grid.GetPrintPageCount(), 2);

    std::vector<int> printedRows(90, 0);
    std::vector<std::vector<RecordingGrid::Piece>> pages;
    for (const auto& p : grid.pieces) {
        if (p.kind == 'R')
            pages.emplace_back();
        ASSERT_FALSE(pages.empty()) << "a page starts with its fixed rows";
        pages.back().push_back(p);
    }
    ASSERT_EQ(int(pages.size()), grid.GetPrintPageCount());
    for (const auto& page : pages) {
        const RecordingGrid::Piece fixedRows = page[0];
        // The fixed rows' own rows: the corner, then the page's headings.
        ASSERT_GE(page.size(), 4u);
        EXPECT_EQ(page[1].kind, 'r');
        EXPECT_EQ(page[1].a, 0);
        EXPECT_EQ(page[1].c, 0); // corner: fixed column 0 only
        EXPECT_EQ(page[1].at, fixedRows.at);
        EXPECT_EQ(page[2].a, 0);
        EXPECT_EQ(page[2].b, fixedRows.a);
        EXPECT_EQ(page[2].c, fixedRows.b);
        EXPECT_EQ(page[2].at, fixedRows.at + QPoint(50, 0));
        const RecordingGrid::Piece fixedCols = page[3];
        ASSERT_EQ(fixedCols.kind, 'C');
        EXPECT_EQ(fixedCols.at, fixedRows.at + QPoint(0, 30));
        // The fixed columns' rows, then the page's data rows beside them.
        size_t i = 4;
        std::vector<std::pair<int, QPoint>> fixedColRows, dataRows;
        for (; i < page.size() && page[i].c == 0 && page[i].b == 0; ++i)
            fixedColRows.emplace_back(page[i].a, page[i].at);
        for (; i < page.size(); ++i) {
            ASSERT_EQ(page[i].kind, 'r');
            EXPECT_EQ(page[i].b, fixedRows.a);
            EXPECT_EQ(page[i].c, fixedRows.b);
            dataRows.emplace_back(page[i].a, page[i].at);
        }
        ASSERT_EQ(fixedColRows.size(), dataRows.size());
        EXPECT_EQ(fixedColRows.front().first, fixedCols.a);
        EXPECT_EQ(dataRows.back().first, fixedCols.b);
        int y = fixedCols.at.y();
        for (size_t k = 0; k < dataRows.size(); ++k) {
            EXPECT_EQ(fixedColRows[k].first, dataRows[k].first);
            EXPECT_EQ(fixedColRows[k].second, QPoint(fixedRows.at.x(), y));
            EXPECT_EQ(dataRows[k].second, QPoint(fixedRows.at.x() + 50, y));
            y += grid.GetRowHeight(dataRows[k].first);
            if (fixedRows.a == 1)
                ++printedRows[size_t(dataRows[k].first)];
        }
    }
    for (int r = 1; r < 90; ++r)
        EXPECT_EQ(printedRows[size_t(r)], 1) << r;
}

} // namespace
