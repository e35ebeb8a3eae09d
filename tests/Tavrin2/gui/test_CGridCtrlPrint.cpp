#include "CGridCtrl.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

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

} // namespace
