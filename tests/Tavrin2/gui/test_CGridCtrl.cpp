/*
 * Drives the grid control the way a user and an owner window do, with synthetic keys, mouse
 * events, input-method commits, clipboard text and drops, and reads the result back through the
 * grid's own getters. A shared fixture shows a small labelled grid inside an owner widget that
 * records the notification codes it receives and can answer them, so a test can also refuse an
 * action. Two subclasses replace the step that would run a real drag. Editors and drags may be
 * deleted late, so tests flush deferred deletions before they judge the outcome or end. Larger or
 * virtual grids are built separately where the small one does not suffice.
 */
#include "CGridCtrl.h"
#include "CInPlaceEdit.h"
#include "CTitleTip.h"
#include "KitTestSupport.h"

#include <QClipboard>
#include <QDrag>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace {

// The grid's owner: records notification codes and answers them.
class GridOwner : public QWidget {
public:
    std::vector<int> codes;
    // What this returns becomes the notification's result; in the tests below -1 refuses an edit's
    // start or end and 0 lets it go on. While it is empty the result is left untouched.
    std::function<long(NMHDR*)> answer;

protected:
    // The message's lParam carries a pointer to the sender's record, so an answer written there
    // reaches the grid directly. Every CWndMessage is reported as handled, including those other
    // than WM_NOTIFY, and other events go on to QWidget.
    bool event(QEvent* e) override
    {
        if (e->type() == CWndMessage::eventType()) {
            auto* m = static_cast<CWndMessage*>(e);
            if (m->message() == WM_NOTIFY) {
                auto* hdr = reinterpret_cast<NMHDR*>(m->lParam());
                codes.push_back(hdr->code);
                if (answer)
                    hdr->result = answer(hdr);
            }
            return true;
        }
        return QWidget::event(e);
    }
};

// A 6 by 4 grid with one fixed row and one fixed column, so the ordinary cells are rows 1 to 5 and
// columns 1 to 3. Each cell's text names its place, as in "r2c3", which shows where a text came
// from after a sort, move or paste.
struct GridFixture : ::testing::Test {
    GridOwner owner;
    CGridCtrl* grid = nullptr;

    void SetUp() override
    {
        owner.resize(400, 300);
        // The owner is the parent and deletes the grid with itself, so the fixture never does. A
        // test that deletes the grid early takes it off the owner's child list at that moment.
        grid = new CGridCtrl(6, 4, 1, 1, &owner);
        grid->setGeometry(0, 0, 400, 300);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 4; ++c)
                grid->SetItemText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
        owner.show();
        grid->setFocus();
        // Handles the events that showing the window has queued, so that geometry and focus are
        // settled before a test aims the mouse or sends keys.
        QApplication::processEvents();
    }
    // Runs while the owner is still alive, so objects waiting to be deleted go before the widgets
    // they belong to.
    void TearDown() override { DrainDeletes(); }

    // Objects given to deleteLater are not removed by ordinary event processing outside an event
    // loop, so that event type is asked for by name. The second call delivers what those deletions
    // posted in turn.
    static void DrainDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    }
    // The position comes from the grid's present layout, so it has to be taken again after widths,
    // heights or the scroll position change.
    QPoint Centre(int row, int col) const
    {
        QRect r;
        EXPECT_TRUE(grid->GetCellRect(row, col, &r));
        return r.center();
    }
    // Collects the texts below the fixed rows, so a heading never mixes with the sorted data.
    QStringList Column(int col) const
    {
        QStringList out;
        for (int r = grid->GetFixedRowCount(); r < grid->GetRowCount(); ++r)
            out << grid->GetItemText(r, col);
        return out;
    }
};

TEST_F(GridFixture, FixedCellsCarryTheirStateAndOutOfRangeFails)
{
    EXPECT_TRUE(grid->GetItemState(0, 2) & GVIS_FIXEDROW);
    EXPECT_TRUE(grid->GetItemState(3, 0) & GVIS_FIXEDCOL);
    EXPECT_FALSE(grid->GetItemState(3, 2) & GVIS_FIXED);
    // Valid rows are 0 to 5, so 6 is the first one past the end; a bad index gives a null cell, a
    // false result or -1.
    EXPECT_EQ(grid->GetCell(6, 0), nullptr);
    EXPECT_EQ(grid->GetCell(0, -1), nullptr);
    EXPECT_FALSE(grid->SetItemText(-1, 0, "x"));
    EXPECT_FALSE(grid->SetColumnWidth(9, 10));
    EXPECT_EQ(grid->GetColumnOrder(-1), -1);
    EXPECT_EQ(grid->GetColumnOrder(4), -1);
    EXPECT_EQ(grid->GetColumnOrder(3), 3);

    // Cells that become fixed are marked and lose their colours; the
    // others lose the marks.
    grid->SetItemBkColour(1, 2, RGB(1, 2, 3));
    grid->SetFixedRowCount(2);
    EXPECT_TRUE(grid->GetItemState(1, 2) & GVIS_FIXEDROW);
    EXPECT_EQ(grid->GetCell(1, 2)->GetBackClr(), CLR_DEFAULT);
    grid->SetFixedRowCount(1);
    // Text and the fixed marks are treated differently: making row 1 fixed and ordinary again
    // clears the marks but keeps "r1c2".
    EXPECT_FALSE(grid->GetItemState(1, 2) & GVIS_FIXED);
    EXPECT_EQ(grid->GetItemText(1, 2), "r1c2");

    // Growing keeps the cells, shrinking drops the rest.
    grid->SetRowCount(8);
    EXPECT_EQ(grid->GetItemText(5, 3), "r5c3");
    // Rows 6 and 7 are new and start out empty, while row 5 keeps the text it had before the grid
    // grew.
    EXPECT_EQ(grid->GetItemText(7, 3), "");
    grid->SetColumnCount(2);
    EXPECT_EQ(grid->GetCell(1, 2), nullptr);
    EXPECT_EQ(grid->GetItemText(1, 1), "r1c1");
}

struct SortCase {
    std::vector<QString> keys;
    bool ascending;
    std::vector<QString> expected;
};

void PrintTo(const SortCase& c, std::ostream* os)
{
    *os << (c.ascending ? "ascending" : "descending") << " of " << c.keys.size();
}

// Keys in a scrambled order with repeats, and what sorting must give.
SortCase ShuffledCase(int n, bool ascending)
{
    SortCase c{{}, ascending, {}};
    // Since 7919 % 23 is 7, the keys run k00, k07, k14, k21, k05 and so on. The first 23 are all
    // different and later ones repeat them, so 40 keys hold 17 repeats. Padding to two digits
    // makes text order equal number order.
    for (int i = 0; i < n; ++i)
        c.keys.push_back(QStringLiteral("k%1").arg((i * 7919) % 23, 2, 10, QChar('0')));
    c.expected = c.keys;
    std::sort(c.expected.begin(), c.expected.end());
    if (!ascending)
        std::reverse(c.expected.begin(), c.expected.end());
    return c;
}

class GridSort : public GridFixture, public ::testing::WithParamInterface<SortCase> {};

TEST_P(GridSort, RowsMoveWithTheirKey)
{
    const SortCase& sc = GetParam();
    // One row more than there are keys, because row 0 is the heading and must stay out of the
    // sort.
    grid->SetRowCount(int(sc.keys.size()) + 1);
    for (size_t i = 0; i < sc.keys.size(); ++i) {
        grid->SetItemText(int(i) + 1, 1, sc.keys[i]);
        // The neighbour's text is made from the key, so a row torn apart by the sort shows up.
        // Rows with equal keys look alike, so the test does not depend on their order among
        // themselves.
        grid->SetItemText(int(i) + 1, 2, "v" + sc.keys[i]);
    }
    // Focus and selection are set on purpose before the sort, so the checks below show that
    // sorting clears both.
    grid->SetFocusCell(CCellID(1, 1));
    grid->SetSelectedRange(1, 1, 2, 2);
    ASSERT_TRUE(grid->SortTextItems(1, sc.ascending));
    QStringList want;
    for (const QString& k : sc.expected)
        want << k;
    EXPECT_EQ(Column(1), want);
    for (int r = 1; r < grid->GetRowCount(); ++r)
        EXPECT_EQ(grid->GetItemText(r, 2), "v" + grid->GetItemText(r, 1));
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    EXPECT_FALSE(grid->GetFocusCell().IsValid());
    EXPECT_EQ(grid->GetItemText(0, 1), "r0c1"); // the header stays
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridSort,
    ::testing::Values(SortCase{{"b", "a", "c"}, true, {"a", "b", "c"}},
                      SortCase{{"b", "a", "c"}, false, {"c", "b", "a"}},
                      SortCase{{"a", "B", "b", "A"}, true, {"A", "B", "a", "b"}}, // case-sensitive
                      SortCase{{"x", "x", "a", "x", "a"}, true, {"a", "a", "x", "x", "x"}},
                      SortCase{{"e", "d", "c", "b", "a", "f", "g"}, false, {"g", "f", "e", "d", "c", "b", "a"}},
                      SortCase{{"only"}, true, {"only"}}, ShuffledCase(40, true), ShuffledCase(41, false)));

TEST_F(GridFixture, GridDestroyedWhileEditing)
{
    grid->SetFocusCell(CCellID(2, 2));
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_NE(grid->GetInPlaceEdit(), nullptr);
    // Clears the codes from starting the edit, so the count at the end covers just what the
    // destruction sends.
    owner.codes.clear();
    delete grid;
    // The pointer is cleared because the fixture still holds it, and nothing may use the deleted
    // grid after this point.
    grid = nullptr;
    DrainDeletes();
    // An editor that goes down with its grid must not tell the owner that editing ended, as the
    // notification would concern a grid that is gone.
    EXPECT_EQ(std::count(owner.codes.begin(), owner.codes.end(), int(GVN_ENDLABELEDIT)), 0);
}

TEST_F(GridFixture, HeaderClicksSortAndReverse)
{
    grid->SetHeaderSort(true);
    grid->SetItemText(1, 2, "m");
    grid->SetItemText(2, 2, "z");
    grid->SetItemText(3, 2, "a");
    // The clicks change the order of rows but no widths, so the same point hits the heading in all
    // three rounds.
    const QPoint head = Centre(0, 2);
    // The first click sorts upwards, the second on the same heading reverses the order, and the
    // third turns it back.
    for (bool ascending : {true, false, true}) {
        SendMouse(grid, QEvent::MouseButtonPress, head.x(), head.y());
        SendMouse(grid, QEvent::MouseButtonRelease, head.x(), head.y());
        EXPECT_EQ(grid->GetSortColumn(), 2);
        EXPECT_EQ(grid->GetSortAscending(), ascending);
        QStringList col = Column(2);
        QStringList sorted = col;
        std::sort(sorted.begin(), sorted.end());
        if (!ascending)
            std::reverse(sorted.begin(), sorted.end());
        EXPECT_EQ(col, sorted);
    }
}

TEST(CGridCtrlSelection, CellsPast65535RowsAndColumnsDoNotAlias)
{
    CGridCtrl grid(0, 0, 0, 0);
    // In virtual mode no cells are stored, which is what makes 70000 by 70000, or 4.9 billion
    // cells, possible here.
    grid.SetVirtualMode(true);
    grid.SetCallbackFunc([](GV_DISPINFO*, qintptr) { return true; }, 0);
    ASSERT_TRUE(grid.SetRowCount(70000));
    ASSERT_TRUE(grid.SetColumnCount(70000));
    // 65537 is 65536 + 1, so a key that kept just 16 bits of the row would confuse it with row 1.
    // The second selection checks the same for columns, where 65538 would become 2.
    grid.SetSelectedRange(65537, 1, 65537, 1);
    EXPECT_EQ(grid.GetSelectedCount(), 1);
    EXPECT_TRUE(grid.IsCellSelected(65537, 1));
    EXPECT_FALSE(grid.IsCellSelected(1, 1));
    grid.SetSelectedRange(2, 65538, 2, 65538);
    EXPECT_TRUE(grid.IsCellSelected(2, 65538));
    EXPECT_FALSE(grid.IsCellSelected(2, 2));
    // Selecting a new range drops the old one, so the cell chosen first is no longer selected.
    EXPECT_FALSE(grid.IsCellSelected(65537, 1));
    // The selected state is also given by the cell object that a virtual grid hands out, and it
    // must agree with the grid's own answer.
    EXPECT_TRUE(grid.GetCell(2, 65538)->IsSelected());
    EXPECT_FALSE(grid.GetCell(2, 2)->IsSelected());
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(2, 65538, 2, 65538));
}

TEST_F(GridFixture, MouseSelectsRangesRowsAndColumns)
{
    const QPoint a = Centre(1, 1), b = Centre(3, 2);
    SendMouse(grid, QEvent::MouseButtonPress, a.x(), a.y());
    SendMouse(grid, QEvent::MouseMove, b.x(), b.y());
    SendMouse(grid, QEvent::MouseButtonRelease, b.x(), b.y());
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 1, 3, 2));
    // Rows 1 to 3 by columns 1 and 2 make 6 cells. The focus ends at the cell where the mouse was
    // released, not where it was pressed.
    EXPECT_EQ(grid->GetSelectedCount(), 6);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 2));
    // Guards the front and back calls below, which are undefined on an empty vector.
    ASSERT_GE(owner.codes.size(), 2u);
    EXPECT_EQ(owner.codes.front(), GVN_SELCHANGING);
    EXPECT_EQ(owner.codes.back(), GVN_SELCHANGED);

    const QPoint rowHead = Centre(2, 0);
    SendMouse(grid, QEvent::MouseButtonPress, rowHead.x(), rowHead.y());
    SendMouse(grid, QEvent::MouseButtonRelease, rowHead.x(), rowHead.y());
    // A click on a row heading selects the ordinary cells of the row, columns 1 to 3, and leaves
    // the heading itself out; the column heading below does the same with rows 1 to 5.
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(2, 1, 2, 3));

    const QPoint colHead = Centre(0, 3);
    SendMouse(grid, QEvent::MouseButtonPress, colHead.x(), colHead.y());
    SendMouse(grid, QEvent::MouseButtonRelease, colHead.x(), colHead.y());
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 3, 5, 3));
}

struct KeyCase {
    const char* name;
    CCellID from;
    int key;
    Qt::KeyboardModifiers mods;
    CCellID to;
};

void PrintTo(const KeyCase& k, std::ostream* os)
{
    *os << k.name;
}

class GridKeys : public GridFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GridKeys, MoveFocusSkippingHiddenRowsAndColumns)
{
    const KeyCase& k = GetParam();
    // A height or width of zero hides a row or column, so the cases have to step over row 3 and
    // column 2.
    grid->SetRowHeight(3, 0); // hidden
    grid->SetColumnWidth(2, 0);
    grid->SetFocusCell(k.from);
    QTest::keyClick(grid, Qt::Key(k.key), k.mods);
    EXPECT_EQ(grid->GetFocusCell(), k.to) << k.name << " -> " << grid->GetFocusCell().row << ","
                                          << grid->GetFocusCell().col;
    // A key that cannot move the focus, such as Up in the first ordinary row, need not select
    // anything; after a real move the new cell must be selected.
    if (k.to != k.from) {
        EXPECT_TRUE(grid->IsCellSelected(k.to.row, k.to.col));
    }
}

// The wrapping cases combine two rules: backtab from row 4, column 1 goes to the end of the
// previous visible row, and as row 3 is hidden that is row 2, column 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridKeys,
    ::testing::Values(KeyCase{"down over hidden", CCellID(2, 1), Qt::Key_Down, Qt::NoModifier, CCellID(4, 1)},
                      KeyCase{"up over hidden", CCellID(4, 1), Qt::Key_Up, Qt::NoModifier, CCellID(2, 1)},
                      KeyCase{"up stops at fixed", CCellID(1, 1), Qt::Key_Up, Qt::NoModifier, CCellID(1, 1)},
                      KeyCase{"right over hidden", CCellID(1, 1), Qt::Key_Right, Qt::NoModifier, CCellID(1, 3)},
                      KeyCase{"left over hidden", CCellID(1, 3), Qt::Key_Left, Qt::NoModifier, CCellID(1, 1)},
                      KeyCase{"end", CCellID(2, 1), Qt::Key_End, Qt::NoModifier, CCellID(2, 3)},
                      KeyCase{"home", CCellID(2, 3), Qt::Key_Home, Qt::NoModifier, CCellID(2, 1)},
                      KeyCase{"ctrl end", CCellID(1, 1), Qt::Key_End, Qt::ControlModifier, CCellID(5, 3)},
                      KeyCase{"ctrl home", CCellID(5, 3), Qt::Key_Home, Qt::ControlModifier, CCellID(1, 1)},
                      KeyCase{"page down", CCellID(1, 1), Qt::Key_PageDown, Qt::NoModifier, CCellID(5, 1)},
                      KeyCase{"page up", CCellID(5, 1), Qt::Key_PageUp, Qt::NoModifier, CCellID(1, 1)},
                      KeyCase{"tab wraps", CCellID(1, 3), Qt::Key_Tab, Qt::NoModifier, CCellID(2, 1)},
                      KeyCase{"backtab wraps", CCellID(4, 1), Qt::Key_Backtab, Qt::ShiftModifier, CCellID(2, 3)}),
    [](const auto& info) {
        // GoogleTest names may hold just letters, digits and underscores, so "down over hidden"
        // becomes "down_over_hidden". The cast is needed because isalnum is undefined for negative
        // char values.
        std::string s = info.param.name;
        for (char& c : s)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return s;
    });

TEST_F(GridFixture, ShiftArrowsExtendFromTheAnchor)
{
    grid->SetFocusCell(CCellID(1, 1));
    // The plain arrow moves the focus to row 1, column 2 and makes that cell the anchor. The two
    // shifted steps then stretch the range to rows 1 to 3 of the same column.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 2, 3, 2));
    // Without Shift the next arrow starts from the focus at row 3, column 2, not from the anchor,
    // and the range shrinks to the single new cell.
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(3, 1, 3, 1));
}

TEST_F(GridFixture, EditEndsWithEnterEscapeOrRefusal)
{
    grid->SetFocusCell(CCellID(2, 2));
    QTest::keyClick(grid, Qt::Key_F2);
    CInPlaceEdit* edit = grid->GetInPlaceEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "r2c2");
    QTest::keyClicks(edit, "xy");
    QTest::keyClick(edit, Qt::Key_Return);
    // The editor may still be waiting for its deletion here; flushing it makes sure that a null
    // editor below is the final state.
    DrainDeletes();
    EXPECT_EQ(grid->GetItemText(2, 2), "r2c2xy");
    EXPECT_TRUE(grid->GetItemState(2, 2) & GVIS_MODIFIED);
    EXPECT_EQ(grid->GetInPlaceEdit(), nullptr);

    // Escape puts back the text of before.
    QTest::keyClick(grid, Qt::Key_F2);
    edit = grid->GetInPlaceEdit();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "zz");
    QTest::keyClick(edit, Qt::Key_Escape);
    DrainDeletes();
    EXPECT_EQ(grid->GetItemText(2, 2), "r2c2xy");

    // A typed key starts the edit with that key; the owner refuses the end.
    owner.answer = [](NMHDR* h) { return h->code == GVN_ENDLABELEDIT ? -1L : 0L; };
    // Editing begun by typing replaces the cell's text, so the editor shows "q" alone, where F2
    // above opened with the old text.
    QTest::keyClick(grid, Qt::Key_Q);
    edit = grid->GetInPlaceEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "q");
    QTest::keyClick(edit, Qt::Key_Tab);
    DrainDeletes();
    // A refused end throws the typed text away but does not hold the user in the cell, as the
    // focus check that follows shows.
    EXPECT_EQ(grid->GetItemText(2, 2), "r2c2xy");
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 3)); // Tab moved on

    // The owner refuses the start.
    owner.answer = [](NMHDR* h) { return h->code == GVN_BEGINLABELEDIT ? -1L : 0L; };
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_EQ(grid->GetInPlaceEdit(), nullptr);

    // Read-only and fixed cells are not edited.
    owner.answer = nullptr;
    // The flag is added to the present state, because setting it alone would wipe the other bits.
    grid->SetItemState(3, 3, grid->GetItemState(3, 3) | GVIS_READONLY);
    // Calling the edit entry directly shows that the refusal lies there and not just in the
    // handling of keys.
    grid->OnEditCell(3, 3, QPoint(), 0);
    EXPECT_EQ(grid->GetInPlaceEdit(), nullptr);
    grid->OnEditCell(0, 2, QPoint(), 0);
    EXPECT_EQ(grid->GetInPlaceEdit(), nullptr);
}

TEST_F(GridFixture, ArrowEndsAnEditStartedByTyping)
{
    grid->SetFocusCell(CCellID(1, 1));
    QTest::keyClick(grid, Qt::Key_K);
    ASSERT_NE(grid->GetInPlaceEdit(), nullptr);
    // In an edit begun by typing, an arrow accepts the text and moves on, so Down stores "k" and
    // lands on row 2.
    QTest::keyClick(grid->GetInPlaceEdit(), Qt::Key_Down);
    DrainDeletes();
    EXPECT_EQ(grid->GetItemText(1, 1), "k");
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 1));

    // Started by F2 the arrows move the caret.
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_NE(grid->GetInPlaceEdit(), nullptr);
    QTest::keyClick(grid->GetInPlaceEdit(), Qt::Key_Left);
    EXPECT_NE(grid->GetInPlaceEdit(), nullptr);
    // Closes the editor that the Left key was meant to leave open, so the fixture is not torn down
    // in the middle of an edit.
    grid->EndEditing();
    DrainDeletes();
}

TEST_F(GridFixture, ClipboardRoundTripAndCut)
{
    grid->SetSelectedRange(1, 1, 2, 3);
    grid->OnEditCopy();
    // Fields are separated by tabs, and each row ends with CR LF, the last one included.
    EXPECT_EQ(QApplication::clipboard()->text(), "r1c1\tr1c2\tr1c3\r\nr2c1\tr2c2\tr2c3\r\n");
    // The focus cell is the top left corner of the paste, so the two copied rows land in rows 4
    // and 5.
    grid->SetFocusCell(CCellID(4, 1));
    ASSERT_TRUE(grid->CanPaste());
    grid->OnEditPaste();
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(grid->GetItemText(4, c), grid->GetItemText(1, c));
        EXPECT_EQ(grid->GetItemText(5, c), grid->GetItemText(2, c));
    }
    // Fields split at commas too; the grid's edge cuts what is beyond.
    QApplication::clipboard()->setText("a,b\tc,d,e\nf");
    grid->SetFocusCell(CCellID(1, 1));
    grid->OnEditPaste();
    // The first line splits into a, b, c, d and e. Columns 1 to 3 take a, b and c, and the other
    // two fall beyond the grid's edge.
    EXPECT_EQ(grid->GetItemText(1, 1), "a");
    EXPECT_EQ(grid->GetItemText(1, 3), "c");
    EXPECT_EQ(grid->GetItemText(2, 1), "f");
    // The second line has one field, so the paste leaves the rest of row 2 as it was.
    EXPECT_EQ(grid->GetItemText(2, 2), "r2c2");

    grid->SetSelectedRange(3, 2, 3, 3);
    grid->OnEditCut();
    EXPECT_EQ(QApplication::clipboard()->text(), "r3c2\tr3c3\r\n");
    EXPECT_EQ(grid->GetItemText(3, 2), "");
    EXPECT_EQ(grid->GetItemText(3, 3), "");

    // Not offered on a read-only focus cell.
    grid->SetItemState(1, 2, grid->GetItemState(1, 2) | GVIS_READONLY);
    grid->SetFocusCell(CCellID(1, 2));
    EXPECT_FALSE(grid->CanPaste());
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    // The "b" comes from the earlier paste, while the clipboard now holds "r3c2". An unchanged
    // cell therefore shows that Ctrl+V did nothing.
    EXPECT_EQ(grid->GetItemText(1, 2), "b");
}

TEST_F(GridFixture, DropWithinTheGridPastesAtTheCellUnderTheMouse)
{
    grid->EnableDragAndDrop(true);
    grid->SetSelectedRange(1, 1, 1, 2);
    QMimeData data;
    data.setText(grid->CopyTextFromGrid());
    const QPoint at = Centre(4, 2);
    // The proposed action depends on the keys held: a move without modifiers, a copy with Control.
    EXPECT_EQ(grid->OnDragEnter(&data, Qt::NoModifier, at), Qt::MoveAction);
    EXPECT_EQ(grid->OnDragOver(&data, Qt::ControlModifier, at), Qt::CopyAction);
    EXPECT_TRUE(grid->GetItemState(4, 2) & GVIS_DROPHILITED);
    EXPECT_TRUE(grid->OnDrop(&data, Qt::CopyAction, at));
    // The highlight set while hovering must be cleared by the drop, or the cell would stay marked.
    EXPECT_FALSE(grid->GetItemState(4, 2) & GVIS_DROPHILITED);
    EXPECT_EQ(grid->GetItemText(4, 2), "r1c1");
    EXPECT_EQ(grid->GetItemText(4, 3), "r1c2");

    // Not on a fixed or read-only cell, nor with drag and drop off.
    EXPECT_EQ(grid->OnDragOver(&data, Qt::NoModifier, Centre(0, 2)), Qt::IgnoreAction);
    EXPECT_FALSE(grid->OnDrop(&data, Qt::CopyAction, Centre(0, 2)));
    grid->EnableDragAndDrop(false);
    EXPECT_FALSE(grid->OnDrop(&data, Qt::CopyAction, Centre(5, 2)));
    EXPECT_EQ(grid->GetItemText(5, 2), "r5c2");
}

// A grid whose drags drop on itself at a chosen cell.
class SelfDropGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    CCellID dropAt;
    Qt::KeyboardModifiers mods = Qt::NoModifier;

protected:
    // Stands in for the blocking drag loop of the system: it enters and drops at the chosen cell
    // at once, then returns the action as a real drag would, from which the grid learns whether
    // its source was moved or copied.
    Qt::DropAction ExecDrag(QDrag* drag, Qt::DropActions) override
    {
        QRect r;
        GetCellRect(dropAt.row, dropAt.col, &r);
        const Qt::DropAction a = OnDragEnter(drag->mimeData(), mods, r.center());
        const bool dropped = OnDrop(drag->mimeData(), a, r.center());
        // The override takes over a drag object that nothing else here would free. Deletion is
        // deferred because the grid's own code is still running around this call.
        drag->deleteLater();
        return dropped ? a : Qt::IgnoreAction;
    }
};

TEST(CGridCtrlDrag, MoveOntoAnOverlappingBlockKeepsWhatWasDropped)
{
    GridOwner owner;
    owner.resize(400, 300);
    auto* grid = new SelfDropGrid(6, 4, 1, 1, &owner);
    grid->setGeometry(0, 0, 400, 300);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
            grid->SetItemText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
    owner.show();
    grid->EnableDragAndDrop(true);
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        // The cells are set again for each pass, since the move in the first pass has changed all
        // three.
        grid->SetItemText(1, 1, "a");
        grid->SetItemText(2, 1, "b");
        grid->SetItemText(3, 1, "c");
        grid->SetFocusCell(CCellID(5, 3));
        // Rows 1 and 2 are dragged onto rows 2 and 3, so row 2 is both source and target.
        grid->SetSelectedRange(1, 1, 2, 1);
        grid->dropAt = CCellID(2, 1);
        grid->mods = mods;
        owner.codes.clear();
        QRect r;
        grid->GetCellRect(1, 1, &r);
        // The press falls inside the selection, which begins a drag instead of a new selection;
        // moving 20 pixels on makes it start.
        SendMouse(grid, QEvent::MouseButtonPress, r.center().x(), r.center().y());
        SendMouse(grid, QEvent::MouseMove, r.center().x() + 20, r.center().y() + 20);
        SendMouse(grid, QEvent::MouseButtonRelease, r.center().x() + 20, r.center().y() + 20);
        EXPECT_NE(std::find(owner.codes.begin(), owner.codes.end(), int(GVN_BEGINDRAG)), owner.codes.end());
        // Moved: the source empties; copied (Control): it stays.
        EXPECT_EQ(grid->GetItemText(1, 1), mods ? "a" : "");
        // A move empties its source after the drop, and doing that blindly would erase the "a"
        // that has just landed in row 2. Only the part of the source that was not dropped on may
        // be cleared.
        EXPECT_EQ(grid->GetItemText(2, 1), "a");
        EXPECT_EQ(grid->GetItemText(3, 1), "b");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A drag carries the picture of the cell it began on, held where it was
// pressed; a column moved by its heading carries the heading.
class ImageDragGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    QImage image;
    QPoint hotSpot;

protected:
    // The picture and the hot spot are copied out before the drag object is released. Returning
    // IgnoreAction leaves the grid as it was, so the next case starts from the same cells.
    Qt::DropAction ExecDrag(QDrag* drag, Qt::DropActions) override
    {
        image = drag->pixmap().toImage();
        hotSpot = drag->hotSpot();
        drag->deleteLater();
        return Qt::IgnoreAction;
    }
};

TEST(CGridCtrlDrag, DragCarriesThePictureOfItsCell)
{
    GridOwner owner;
    owner.resize(400, 300);
    auto* grid = new ImageDragGrid(6, 4, 1, 1, &owner);
    grid->setGeometry(0, 0, 400, 300);
    owner.show();
    grid->EnableDragAndDrop(true);
    grid->SetColumnMoving(true);
    grid->SetItemBkColour(2, 2, RGB(0, 200, 0));
    grid->SetItemBkColour(3, 2, RGB(0, 200, 0));
    // Focus and the second selected cell lie in row 3 while the press is in row 2, so a picture of
    // the focus cell or of the whole selection would not pass.
    grid->SetFocusCell(CCellID(3, 2));
    grid->SetSelectedRange(2, 2, 3, 2);
    struct Case {
        int row, col;
        QColor fill;
    };
    for (const Case& c : {Case{2, 2, QColor(0, 200, 0)}, Case{0, 1, ToQColor(grid->GetFixedBkColor())}}) {
        // Emptied before each case, so a drag that never starts is not hidden by the picture of
        // the one before.
        grid->image = QImage();
        QRect r;
        ASSERT_TRUE(grid->GetCellRect(c.row, c.col, &r));
        // Pressing 7 right and 5 down of the cell's corner gives a known hot spot that differs in
        // x and y, so swapped coordinates would be noticed.
        const QPoint press = r.topLeft() + QPoint(7, 5);
        SendMouse(grid, QEvent::MouseButtonPress, press.x(), press.y());
        SendMouse(grid, QEvent::MouseMove, press.x() + 20, press.y() + 20);
        SendMouse(grid, QEvent::MouseButtonRelease, press.x() + 20, press.y() + 20);
        ASSERT_FALSE(grid->image.isNull()) << c.row;
        // On a scaled display the image has more pixels than the cell has units, so its size is
        // divided by the pixel ratio before it is compared.
        EXPECT_EQ(grid->image.size() / grid->image.devicePixelRatio(), r.size());
        EXPECT_EQ(grid->hotSpot, QPoint(7, 5));
        EXPECT_EQ(grid->image.pixelColor(grid->image.width() / 2, 2).rgb(), c.fill.rgb()) << c.row;
        QPoint hot;
        EXPECT_FALSE(grid->CreateDragImage(&hot).isNull());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(GridFixture, KeysScrollTheFocusCellIntoView)
{
    grid->SetRowCount(200);
    grid->SetFocusCell(CCellID(1, 1));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(199, 3));
    QRect r;
    grid->GetCellRect(199, 3, &r);
    // The 200 rows cannot fit into a widget 300 pixels high, so reaching the last one requires
    // scrolling; the cell must then lie wholly inside the client area.
    EXPECT_GT(grid->GetScrollPos(true), 0);
    EXPECT_TRUE(grid->GetClientArea().contains(r));
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->GetScrollPos(true), 0);
}

// An input method's commit starts the edit whole, one character or several
// (one outside the basic plane among them); a refused edit takes none.
TEST_F(GridFixture, InputMethodCommitStartsAnEditWithAllOfIt)
{
    // The last literal is split before the final b, because a hexadecimal escape takes in all hex
    // digits that follow and would swallow that letter.
    for (const char* commit : {"\xe4\xbd\xa0", "\xe4\xbd\xa0\xe5\xa5\xbd", "a\xf0\x9f\x9a\x97" "b"}) {
        const QString text = QString::fromUtf8(commit);
        grid->SetFocusCell(CCellID(3, 2));
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(grid, &e);
        ASSERT_NE(grid->GetInPlaceEdit(), nullptr) << commit;
        // The whole commit must be in the editor when it opens; an edit started from a single key
        // code would keep one character at most.
        EXPECT_EQ(grid->GetInPlaceEdit()->text(), text);
        grid->EndEditing();
        DrainDeletes();
        EXPECT_EQ(grid->GetItemText(3, 2), text);
    }
    owner.answer = [](NMHDR* h) { return h->code == GVN_BEGINLABELEDIT ? -1L : 0L; };
    QInputMethodEvent e;
    e.setCommitString(QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"));
    QApplication::sendEvent(grid, &e);
    EXPECT_EQ(grid->GetInPlaceEdit(), nullptr);
}

TEST_F(GridFixture, ColumnMoveReordersColumns)
{
    QMimeData data;
    // The column being moved is remembered by the grid and not read from the drag data, which is
    // why an empty QMimeData is enough.
    grid->StartColumnMove(1);
    grid->OnDragEnter(&data, Qt::NoModifier, Centre(0, 3));
    ASSERT_TRUE(grid->OnDrop(&data, Qt::MoveAction, Centre(0, 3)));
    // Column 1 is dropped on column 3, so the former columns 2 and 3 each shift one to the left
    // and the moved one becomes the last.
    EXPECT_EQ(grid->GetItemText(2, 1), "r2c2");
    EXPECT_EQ(grid->GetItemText(2, 2), "r2c3");
    EXPECT_EQ(grid->GetItemText(2, 3), "r2c1");

    // Onto itself or below the fixed rows: nothing changes.
    grid->StartColumnMove(3);
    EXPECT_FALSE(grid->OnDrop(&data, Qt::MoveAction, Centre(0, 3)));
    grid->StartColumnMove(3);
    EXPECT_FALSE(grid->OnDrop(&data, Qt::MoveAction, Centre(2, 1)));
    EXPECT_EQ(grid->GetItemText(2, 3), "r2c1");
}

TEST(CGridCtrlVirtual, CellsComeFromTheCallbackOrTheOwner)
{
    GridOwner owner;
    CGridCtrl grid(0, 0, 0, 0, &owner);
    grid.SetVirtualMode(true);
    grid.SetRowCount(5);
    grid.SetColumnCount(3);
    grid.SetFixedRowCount(1);
    // Without a callback the owner fills the record.
    owner.answer = [](NMHDR* h) {
        if (h->code == GVN_GETDISPINFO) {
            // The cast is valid because the owner receives the address of the display record
            // itself, whose first part is the notification header.
            auto* info = reinterpret_cast<GV_DISPINFO*>(h);
            // Row 2 is left out on purpose, so the checks further down can see what an unfilled
            // cell falls back to.
            if (info->item.row != 2)
                info->item.strText = QStringLiteral("%1/%2").arg(info->item.row).arg(info->item.col);
        }
        return 0L;
    };
    EXPECT_EQ(grid.GetItemText(3, 1), "3/1");
    EXPECT_TRUE(grid.GetCell(0, 1)->GetState() & GVIS_FIXEDROW);
    // A cell left unfilled has the default's colours and no text.
    CGridCellBase* cell = grid.GetCell(2, 1);
    EXPECT_EQ(cell->GetText(), "");
    EXPECT_EQ(cell->GetBackClr(), grid.GetDefaultCell(false, false)->GetBackClr());
    EXPECT_EQ(cell->GetTextClr(), grid.GetDefaultCell(false, false)->GetTextClr());
    EXPECT_FALSE(grid.SetItemText(1, 1, "no")); // nothing stored

    // With a callback, sorting permutes only the row order.
    static const char* const keys[] = {"head", "d", "b", "c", "a"};
    grid.SetCallbackFunc(
        [](GV_DISPINFO* info, qintptr) {
            info->item.strText = keys[info->item.row];
            return true;
        },
        0);
    // The comparison gets stored row numbers and looks up their keys itself, since a virtual grid
    // has no texts of its own to compare.
    grid.SetVirtualCompare([](qintptr a, qintptr b, qintptr) { return QString::compare(keys[a], keys[b]); });
    ASSERT_TRUE(grid.SortItems(nullptr, 0, true));
    QStringList col;
    for (int r = 0; r < 5; ++r)
        col << grid.GetItemText(r, 0);
    // After the sort, displayed row 1 asks the callback for stored row 4, which holds "a". Row 0
    // is fixed and keeps "head".
    EXPECT_EQ(col, QStringList({"head", "a", "b", "c", "d"}));
    ASSERT_TRUE(grid.SortItems(nullptr, 0, false));
    EXPECT_EQ(grid.GetItemText(1, 0), "d");
}

TEST_F(GridFixture, ColumnAndRowSizingByMouse)
{
    QRect r;
    grid->GetCellRect(0, 1, &r);
    const int border = r.right();
    SendMouse(grid, QEvent::MouseButtonPress, border, r.center().y());
    SendMouse(grid, QEvent::MouseMove, border + 30, r.center().y());
    SendMouse(grid, QEvent::MouseButtonRelease, border + 30, r.center().y());
    // The new width runs from the column's left edge to the mouse. QRect::right is left + width -
    // 1, so a column 100 wide pulled by 30 ends at 129.
    EXPECT_EQ(grid->GetColumnWidth(1), border + 30 - r.left());

    // Past the left edge: hidden when hiding by sizing is on, else 1 pixel.
    for (bool hide : {false, true}) {
        grid->EnableColumnHide(hide);
        // The first pass leaves the column 1 pixel wide, so it is widened again to give the second
        // one a border to take hold of.
        grid->SetColumnWidth(2, 50);
        grid->GetCellRect(0, 2, &r);
        SendMouse(grid, QEvent::MouseButtonPress, r.right(), r.center().y());
        // No move is sent in between, so the position of the release alone sets the size; five
        // pixels left of the column would make it negative.
        SendMouse(grid, QEvent::MouseButtonRelease, r.left() - 5, r.center().y());
        EXPECT_EQ(grid->GetColumnWidth(2), hide ? 0 : 1);
    }

    grid->GetCellRect(2, 0, &r);
    SendMouse(grid, QEvent::MouseButtonPress, r.center().x(), r.bottom());
    SendMouse(grid, QEvent::MouseButtonRelease, r.center().x(), r.bottom() + 12);
    EXPECT_EQ(grid->GetRowHeight(2), r.bottom() + 12 - r.top());
}

TEST_F(GridFixture, WheelScrollsLinesOrPages)
{
    grid->SetRowCount(200);
    for (int lines : {3, -1}) {
        grid->SetWheelScrollLines(lines);
        // Each pass begins at the top, so the position afterwards equals the distance of one wheel
        // step.
        grid->SetScrollPos(true, 0);
        // An angle delta of 120 is one notch of a usual wheel, and the minus sign turns it towards
        // the user, which scrolls down.
        QWheelEvent w(QPointF(50, 50), grid->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid, &w);
        // A page is the height left for scrolling rows, so the fixed heading is taken off the
        // client area.
        const int page = grid->GetClientArea().height() - grid->GetFixedRowHeight();
        EXPECT_EQ(grid->GetScrollPos(true), lines == -1 ? page : 3 * grid->GetRowHeight(1)) << lines;
    }
}

TEST_F(GridFixture, TitleTipShowsCutOffText)
{
    grid->SetItemText(2, 1, "a text much too long for the narrow cell it sits in");
    const QPoint p = Centre(2, 1);
    SendMouse(grid, QEvent::MouseMove, p.x(), p.y(), Qt::NoButton);
    EXPECT_TRUE(grid->GetTitleTip()->isVisible());
    EXPECT_EQ(grid->GetTitleTip()->Text(), grid->GetItemText(2, 1));
    // Hidden by hand, so that the last check shows whether the short text in row 3 opens a tip of
    // its own.
    grid->GetTitleTip()->Hide();
    const QPoint q = Centre(3, 1);
    SendMouse(grid, QEvent::MouseMove, q.x(), q.y(), Qt::NoButton);
    EXPECT_FALSE(grid->GetTitleTip()->isVisible());
}

TEST_F(GridFixture, DoubleClickOnBorderFitsTheColumn)
{
    grid->SetItemText(3, 2, "a rather long cell text");
    QRect r;
    grid->GetCellRect(0, 2, &r);
    QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(r.right(), r.center().y()));
    // The long text makes row 3 the widest cell of the column, so its extent decides the fitted
    // width.
    EXPECT_EQ(grid->GetColumnWidth(2), grid->GetCell(3, 2)->GetCellExtent().width());
}

} // namespace

namespace {

TEST(CGridCtrlColours, SystemColourChangeReachesDefaultsStillUsingThem)
{
    const QPalette old = QApplication::palette();
    CGridCtrl grid(3, 3, 1, 1);
    // A default cell given its own colour must keep it through the change, unlike those still on
    // the system colour.
    grid.GetDefaultCell(true, false)->SetBackClr(RGB(10, 20, 30)); // the owner's own
    QPalette changed = old;
    changed.setColor(QPalette::Base, QColor(255, 255, 0));
    changed.setColor(QPalette::Button, QColor(0, 128, 255));
    QApplication::setPalette(changed);
    // Delivers whatever the palette change has posted, so the grid has reacted before its colours
    // are read.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(grid.GetDefaultCell(false, false)->GetBackClr(), RGB(255, 255, 0));
    EXPECT_EQ(grid.GetDefaultCell(false, true)->GetBackClr(), RGB(0, 128, 255));
    EXPECT_EQ(grid.GetDefaultCell(true, false)->GetBackClr(), RGB(10, 20, 30));
    EXPECT_EQ(grid.GetGridBkColor(), RGB(255, 255, 0));
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    QApplication::setPalette(old);
}

} // namespace
