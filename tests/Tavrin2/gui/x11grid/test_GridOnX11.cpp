// The grid on a real X server: mouse and keys through XTest, so that the
// title tip's own window, the pointer grab of a press and the focus are
// the server's, as a user's devices meet them. Pixels are read back from
// the root window.
#include "CGridCtrl.h"
#include "CInPlaceEdit.h"
#include "CTitleTip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

// Xlib's macros after Qt's headers.
#include "XInput.h"
#include "support/QtWait.h"
#include <X11/keysym.h>

#include <ostream>
#include <thread>
#include <vector>

namespace {

constexpr int kWait = 5000;

#define WAIT_TRUE(x) WAIT_VERIFY(x, kWait)
#define WAIT_EQ(a, b) WAIT_COMPARE(a, b, kWait)

// A top-level window holding a grid of rows x 4 cells, 1 fixed row and
// column, shown at a known place and active.
struct GridWindow : ::testing::Test {
    QWidget window;
    CGridCtrl* grid = nullptr;

    void Make(int rows, QSize size = QSize(420, 300))
    {
        window.setWindowTitle("Grid on X");
        window.setGeometry(QRect(QPoint(60, 60), size));
        grid = new CGridCtrl(rows, 4, 1, 1, &window);
        grid->setGeometry(QRect(QPoint(0, 0), size));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 4; ++c)
                grid->SetItemText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWait));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kWait));
        grid->setFocus();
        WAIT_TRUE(grid->hasFocus());
    }
    void TearDown() override
    {
        if (grid)
            grid->EndEditing();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A point of a cell on the screen, by a fraction of its size.
    QPoint OnScreen(int row, int col, double fx = 0.5, double fy = 0.5) const
    {
        QRect r;
        EXPECT_TRUE(grid->GetCellRect(row, col, &r));
        return grid->mapToGlobal(r.topLeft() + QPoint(int(r.width() * fx), int(r.height() * fy)));
    }
    void MoveTo(QPoint p)
    {
        xinput::MoveTo(p.x(), p.y());
        QTest::qWait(50);
    }
    // Puts the pointer on a cell whose text is cut off and waits for its tip.
    void ShowTip(int row, int col)
    {
        grid->SetItemText(row, col, "a text far too long for the narrow cell it sits in");
        MoveTo(OnScreen(row, col, 0.3, 0.5) + QPoint(0, 3));
        MoveTo(OnScreen(row, col, 0.3, 0.5));
        WAIT_TRUE(grid->GetTitleTip()->isVisible());
        ASSERT_EQ(grid->GetTitleTip()->Text(), grid->GetItemText(row, col));
    }
    void Select(int row, int col)
    {
        grid->SetFocusCell(CCellID(row, col));
        grid->SetSelectedRange(row, col, row, col);
    }
};

// A click lands on the tip, which covers the cell: the grid gets the whole
// click. The selection does not follow the mouse after it and a key typed
// next edits the clicked cell.
TEST_F(GridWindow, ClickThroughTheTitleTipEndsAtTheRelease)
{
    Make(8);
    ShowTip(2, 1);
    const QPoint p = OnScreen(2, 1, 0.3, 0.5);
    xinput::Click(p.x(), p.y());
    WAIT_TRUE(!grid->GetTitleTip()->isVisible());
    WAIT_EQ(grid->GetFocusCell(), CCellID(2, 1));
    EXPECT_EQ(grid->GetSelectedCount(), 1);

    // No button held: the selection stays on the clicked cell.
    MoveTo(OnScreen(4, 3));
    MoveTo(OnScreen(5, 3));
    QTest::qWait(100);
    EXPECT_EQ(grid->GetSelectedCount(), 1);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 1));

    xinput::Key(XK_k);
    WAIT_TRUE(grid->GetInPlaceEdit() != nullptr);
    EXPECT_EQ(grid->GetInPlaceEdit()->Row(), 2);
    EXPECT_EQ(grid->GetInPlaceEdit()->Col(), 1);
    EXPECT_EQ(grid->GetInPlaceEdit()->text(), "k");
}

// A second click on the focused, selected cell through its tip starts
// editing at the release, as on the bare cell.
TEST_F(GridWindow, ClickThroughTheTipOnTheFocusCellEdits)
{
    Make(8);
    Select(3, 2);
    ShowTip(3, 2);
    const QPoint p = OnScreen(3, 2, 0.3, 0.5);
    xinput::Click(p.x(), p.y());
    WAIT_TRUE(grid->GetInPlaceEdit() != nullptr);
    EXPECT_EQ(grid->GetInPlaceEdit()->Row(), 3);
    EXPECT_FALSE(grid->GetTitleTip()->isVisible());
}

struct TipExit {
    const char* what;
    double fx, fy; // where the pointer goes, in fractions of the cell (-1: off the window)
    unsigned long key;
};

std::ostream& operator<<(std::ostream& os, const TipExit& e)
{
    return os << e.what;
}

struct GridTipExit : GridWindow, ::testing::WithParamInterface<TipExit> {};

// The tip goes when the pointer leaves the cell through any edge or the
// window, and on a key press.
TEST_P(GridTipExit, TipHides)
{
    const TipExit e = GetParam();
    Make(8);
    Select(5, 3);
    ShowTip(2, 1);
    if (e.key) {
        xinput::Key(e.key);
    } else if (e.fx == -1) {
        MoveTo(window.geometry().bottomRight() + QPoint(40, 40));
    } else {
        MoveTo(OnScreen(2, 1, e.fx, e.fy));
    }
    WAIT_TRUE(!grid->GetTitleTip()->isVisible());
    if (e.key == XK_Down) // the key reached the grid
        WAIT_EQ(grid->GetFocusCell(), CCellID(6, 3));
}

INSTANTIATE_TEST_SUITE_P(Exits, GridTipExit,
                         ::testing::Values(TipExit{"left edge", -0.2, 0.5, 0}, TipExit{"top edge", 0.3, -0.4, 0},
                                           TipExit{"bottom edge", 0.3, 1.4, 0},
                                           TipExit{"right, along the tip", 1.3, 0.5, 0},
                                           TipExit{"off the window", -1, -1, 0}, TipExit{"a key", 0, 0, XK_Down},
                                           TipExit{"shift", 0, 0, XK_Shift_L}));

// Another window taking the focus takes the tip away.
TEST_F(GridWindow, TipHidesWhenTheFocusGoes)
{
    Make(8);
    ShowTip(2, 1);
    QWidget other;
    other.setGeometry(520, 420, 200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kWait));
    other.activateWindow();
    WAIT_TRUE(!grid->GetTitleTip()->isVisible());
}

struct FirstKey {
    const char* what;
    unsigned long keysym;
    bool edits;
    const char* text; // the editor's text, from the cell's "old"
};

std::ostream& operator<<(std::ostream& os, const FirstKey& k)
{
    return os << k.what;
}

struct GridFirstKey : GridWindow, ::testing::WithParamInterface<FirstKey> {};

// Any key but Escape starts editing the focus cell with that key.
TEST_P(GridFirstKey, StartsEditingWithIt)
{
    const FirstKey k = GetParam();
    Make(8);
    grid->SetItemText(2, 2, "old");
    Select(2, 2);
    xinput::Key(k.keysym);
    if (!k.edits) {
        QTest::qWait(200);
        EXPECT_EQ(grid->GetInPlaceEdit(), nullptr);
        return;
    }
    WAIT_TRUE(grid->GetInPlaceEdit() != nullptr);
    CInPlaceEdit* edit = grid->GetInPlaceEdit();
    EXPECT_EQ(edit->text(), k.text);
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    // Typing goes on where the first key left the caret.
    xinput::Key(XK_z);
    WAIT_EQ(edit->text(), QString(k.text) + "z");
}

INSTANTIATE_TEST_SUITE_P(Keys, GridFirstKey,
                         ::testing::Values(FirstKey{"letter", XK_q, true, "q"}, FirstKey{"digit", XK_7, true, "7"},
                                           FirstKey{"enter", XK_Return, true, "old"},
                                           FirstKey{"keypad enter", XK_KP_Enter, true, "old"},
                                           FirstKey{"backspace", XK_BackSpace, true, "ol"},
                                           FirstKey{"space", XK_space, true, " "},
                                           FirstKey{"escape", XK_Escape, false, ""}));

struct GridHeaderClick : GridWindow, ::testing::WithParamInterface<bool> {};

// With column moving on, a click on a heading is still a click: it selects
// the column and, with sorting on click, sorts by it; a drag moves it.
TEST_P(GridHeaderClick, ClickSelectsAndSortsDragMoves)
{
    const bool sortOnClick = GetParam();
    Make(6);
    grid->SetColumnMoving(true);
    grid->SetHeaderSort(sortOnClick);
    const QStringList keys{"d", "b", "e", "a", "c"};
    for (int r = 1; r < 6; ++r)
        grid->SetItemText(r, 2, keys[r - 1]);

    const QPoint head = OnScreen(0, 2);
    xinput::Click(head.x(), head.y());
    WAIT_TRUE(grid->IsCellSelected(3, 2));
    EXPECT_EQ(grid->GetSelectedCellRange().m_nMinCol, 2);
    EXPECT_EQ(grid->GetSelectedCellRange().m_nMaxCol, 2);
    EXPECT_EQ(grid->GetSelectedCount(), 5);
    if (sortOnClick) {
        EXPECT_EQ(grid->GetSortColumn(), 2);
        for (int r = 1; r < 6; ++r)
            EXPECT_EQ(grid->GetItemText(r, 2), QString(QChar('a' + r - 1)));
    } else {
        EXPECT_EQ(grid->GetSortColumn(), -1);
        EXPECT_EQ(grid->GetItemText(1, 2), "d");
    }

    // A drag of heading 1 onto heading 3 moves the column there.
    const QString moved = grid->GetItemText(1, 1);
    const QPoint from = OnScreen(0, 1), to = OnScreen(0, 3);
    // From a thread of its own: the drag's loop holds the test's thread
    // once it starts. Only that thread uses the XTest connection meanwhile.
    std::jthread hand([from, to] {
        xinput::Drag(from.x(), from.y(), to.x(), to.y(), 10);
    });
    WAIT_EQ(grid->GetItemText(1, 3), moved);

    EXPECT_EQ(grid->GetColumnOrder(3), 1);
}

INSTANTIATE_TEST_SUITE_P(SortOnClick, GridHeaderClick, ::testing::Values(false, true));

// An arrow of the vertical bar moves by the height of the next row, and
// back by the height of the one before.
TEST_F(GridWindow, ScrollArrowStepsOneRow)
{
    Make(40, QSize(300, 200));
    const std::vector<int> heights{0, 23, 31, 0, 17, 40};
    for (int r = 1; r < 40; ++r)
        grid->SetRowHeight(r, r < int(heights.size()) ? heights[size_t(r)] : 20);
    QScrollBar* bar = nullptr;
    for (QScrollBar* b : grid->findChildren<QScrollBar*>())
        if (b->orientation() == Qt::Vertical)
            bar = b;
    ASSERT_TRUE(bar && bar->isVisible());
    const int extent = bar->width();
    const QPoint down = bar->mapToGlobal(QPoint(extent / 2, bar->height() - extent / 2));
    const QPoint up = bar->mapToGlobal(QPoint(extent / 2, extent / 2));

    const std::vector<int> expected{23, 23 + 31, 23 + 31 + 17}; // row 3 is hidden
    for (int pos : expected) {
        xinput::Click(down.x(), down.y());
        WAIT_EQ(grid->GetScrollPos(true), pos);
        EXPECT_EQ(grid->GetTopleftNonFixedCell().row, pos == 23 ? 2 : pos == 54 ? 4 : 5);
    }
    xinput::Click(up.x(), up.y());
    WAIT_EQ(grid->GetScrollPos(true), 23 + 31);
    xinput::Click(up.x(), up.y());
    WAIT_EQ(grid->GetScrollPos(true), 23);
}

// Rows (y) in r of the image that hold a near-black pixel.
std::vector<int> DarkRows(const QImage& img, const QRect& r)
{
    std::vector<int> rows;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) + qGreen(c) + qBlue(c) < 200) {
                rows.push_back(y);
                break;
            }
        }
    return rows;
}

// Runs of consecutive rows: the text lines.
std::vector<std::pair<int, int>> Bands(const std::vector<int>& rows)
{
    std::vector<std::pair<int, int>> bands;
    for (int y : rows) {
        if (!bands.empty() && y <= bands.back().second + 2)
            bands.back().second = y;
        else
            bands.emplace_back(y, y);
    }
    return bands;
}

struct CellFormat {
    const char* what;
    unsigned format;
    int lines;
    int place; // -1 top, 0 centre, 1 bottom
};

std::ostream& operator<<(std::ostream& os, const CellFormat& f)
{
    return os << f.what;
}

struct GridCellFormat : GridWindow, ::testing::WithParamInterface<CellFormat> {};

// The text of a tall cell as the screen shows it: its lines and where they
// sit, by its format.
TEST_P(GridCellFormat, DrawnAsTheFormatSays)
{
    const CellFormat f = GetParam();
    Make(4);
    grid->SetGridLines(GVL_NONE);
    grid->SetRowHeight(2, 90);
    grid->SetColumnWidth(2, 160);
    grid->SetItemText(2, 2, "HHHH\nHHHH");
    grid->SetItemFormat(2, 2, f.format);
    grid->SetItemFgColour(2, 2, RGB(0, 0, 0));
    grid->SetItemBkColour(2, 2, RGB(255, 255, 255));
    grid->update();
    QTest::qWait(200);

    QRect cell;
    ASSERT_TRUE(grid->GetCellRect(2, 2, &cell));
    const QRect onScreen(grid->mapToGlobal(cell.topLeft()), cell.size());
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const auto bands = Bands(DarkRows(shot, onScreen.adjusted(2, 1, -2, -1)));
    ASSERT_EQ(int(bands.size()), f.lines);
    const int above = bands.front().first - onScreen.top();
    const int below = onScreen.bottom() - bands.back().second;
    switch (f.place) {
    case -1: EXPECT_LT(above, 10); EXPECT_GT(below, 40); break;
    case 0: EXPECT_NEAR(above, below, 4); break;
    case 1: EXPECT_GT(above, 40); EXPECT_LT(below, 10); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, GridCellFormat,
                         ::testing::Values(CellFormat{"two lines at the bottom", DT_LEFT | DT_BOTTOM, 2, 1},
                                           CellFormat{"two lines at the top", DT_LEFT, 2, -1},
                                           CellFormat{"two lines centred", DT_CENTER | DT_VCENTER, 2, 0},
                                           CellFormat{"one line centred", DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                                                      1, 0}));

// Words break onto further lines with DT_WORDBREAK; without it the line is
// cut at the cell's edge.
TEST_F(GridWindow, WordBreakWrapsLongText)
{
    Make(4);
    grid->SetGridLines(GVL_NONE);
    grid->SetRowHeight(1, 90);
    grid->SetRowHeight(2, 90);
    for (int r : {1, 2}) {
        grid->SetItemText(r, 2, "HHH HHH HHH HHH");
        grid->SetItemFgColour(r, 2, RGB(0, 0, 0));
        grid->SetItemBkColour(r, 2, RGB(255, 255, 255));
    }
    grid->SetItemFormat(1, 2, DT_LEFT | DT_WORDBREAK);
    grid->SetItemFormat(2, 2, DT_LEFT);
    QTest::qWait(200);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int r : {1, 2}) {
        QRect cell;
        ASSERT_TRUE(grid->GetCellRect(r, 2, &cell));
        const QRect onScreen(grid->mapToGlobal(cell.topLeft()), cell.size());
        const auto bands = Bands(DarkRows(shot, onScreen.adjusted(2, 1, -2, -1)));
        if (r == 1)
            EXPECT_GE(bands.size(), 2u);
        else
            EXPECT_EQ(bands.size(), 1u);
    }
}

} // namespace
