// The grid's cell images, inserted and deleted rows and columns, and the
// order maps that keep moved columns and sorted virtual rows in place.
#include "CGridCtrl.h"
#include "CGridDropTarget.h"
#include "CTitleTip.h"
#include "KitTestSupport.h"

#include <QMimeData>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QPixmap Square(int size, const QColor& colour)
{
    QPixmap p(size, size);
    p.fill(colour);
    return p;
}

// The area is clipped to the image, so one lying wholly outside gives false rather than reading
// invalid pixels. The match is exact: blended edge pixels of a shape do not count.
bool HasColour(const QImage& img, const QRect& area, const QColor& colour)
{
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixelColor(x, y) == colour)
                return true;
    return false;
}

// Each test gets a 6 by 4 grid whose row 0 and column 0 are fixed. The grid is a child of the
// owner widget, which deletes it, so the raw pointer must not be deleted here.
struct GridCells : ::testing::Test {
    QWidget owner;
    CGridCtrl* grid = nullptr;

    void SetUp() override
    {
        owner.resize(420, 300);
        grid = new CGridCtrl(6, 4, 1, 1, &owner);
        grid->setGeometry(0, 0, 420, 300);
        // The text names the place where a cell was made, so "r2c1" can still be recognised after
        // its column has moved elsewhere.
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 4; ++c)
                grid->SetItemText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
        // Four columns of 90 take 360 of the 420 pixels.
        for (int c = 0; c < 4; ++c)
            grid->SetColumnWidth(c, 90); // all on screen
        // Indexes 0 and 1 fit a row of the default height. Index 2 is 40 pixels tall and does not,
        // and anything from 3 up lies past the list.
        grid->SetImageList({Square(12, Qt::red), Square(12, Qt::blue), Square(40, Qt::green)});
        owner.show();
        QApplication::processEvents();
    }
    // A function that returns a value cannot use ASSERT, so a failed lookup is recorded and the
    // test goes on with a null rectangle.
    QRect Rect(int row, int col) const
    {
        QRect r;
        EXPECT_TRUE(grid->GetCellRect(row, col, &r));
        return r;
    }
    // Reads in shown order, heading column included, so a moved or inserted column changes the
    // list.
    QStringList Row(int row) const
    {
        QStringList out;
        for (int c = 0; c < grid->GetColumnCount(); ++c)
            out << grid->GetItemText(row, c);
        return out;
    }
    // Plays a whole heading drag without the mouse. The mime data stays empty, so StartColumnMove
    // must come first to tell the grid which column is being dragged. The column ends at the shown
    // index it is dropped on. A failed ASSERT leaves this helper but not the calling test.
    void MoveColumn(int from, int to)
    {
        QMimeData data;
        grid->StartColumnMove(from);
        const QPoint at = Rect(0, to).center();
        grid->OnDragEnter(&data, Qt::NoModifier, at);
        ASSERT_TRUE(grid->OnDrop(&data, Qt::MoveAction, at));
    }
};

TEST_F(GridCells, ImageDrawnAtTheLeftAndTheTextAfterIt)
{
    ASSERT_TRUE(grid->SetItemImage(2, 1, 0));
    ASSERT_TRUE(grid->SetItemImage(0, 2, 1)); // a header cell
    ASSERT_TRUE(grid->SetItemImage(3, 1, 7)); // past the list: no image
    ASSERT_TRUE(grid->SetItemImage(4, 1, 2)); // taller than the row: left out
    EXPECT_EQ(grid->GetItemImage(2, 1), 0);
    EXPECT_EQ(grid->GetItemImage(9, 1), -1);
    EXPECT_FALSE(grid->SetItemImage(9, 1, 0));

    // One picture serves the checks below, so the images must all be set before it. Cell
    // rectangles are used directly as pixel positions in it, which holds at a device pixel ratio
    // of 1.
    const QImage shot = grid->grab().toImage();
    const QRect cell = Rect(2, 1);
    CGridCellBase* c = grid->GetCell(2, 1);
    const QRect image = c->GetImageRect(cell);
    ASSERT_FALSE(image.isEmpty());
    // From the left a cell holds a margin, the image, a second margin and then the text. With
    // margin m and the 12 pixel image, the text starts 12 + 2m into the cell.
    EXPECT_EQ(image.left(), cell.left() + c->GetMargin());
    EXPECT_EQ(shot.pixelColor(image.center()), QColor(Qt::red));
    EXPECT_FALSE(HasColour(shot, cell.adjusted(image.width() + c->GetMargin() + 2, 0, 0, 0), Qt::red));
    EXPECT_EQ(c->GetTextRect(cell).left(), image.right() + 1 + c->GetMargin());
    EXPECT_EQ(shot.pixelColor(grid->GetCell(0, 2)->GetImageRect(Rect(0, 2)).center()), QColor(Qt::blue));

    EXPECT_TRUE(grid->GetCell(3, 1)->GetImageRect(Rect(3, 1)).isEmpty());
    // An image that is not drawn takes no room: the text starts after a single margin.
    EXPECT_EQ(grid->GetCell(3, 1)->GetTextRect(Rect(3, 1)).left(), Rect(3, 1).left() + c->GetMargin());
    EXPECT_TRUE(grid->GetCell(4, 1)->GetImageRect(Rect(4, 1)).isEmpty());
    EXPECT_FALSE(HasColour(shot, Rect(4, 1), Qt::green));

    // A negative index and an emptied list draw no image.
    grid->SetItemImage(2, 1, -5);
    EXPECT_TRUE(grid->GetCell(2, 1)->GetImageRect(cell).isEmpty());
    // A valid index is put back first, so that it is the emptied list that removes the image.
    grid->SetItemImage(2, 1, 0);
    grid->SetImageList({});
    EXPECT_FALSE(HasColour(grid->grab().toImage(), cell, Qt::red));
}

// The sort mark of a heading: at the right edge and halfway down, or, when
// the heading's font is turned by 90 degrees, centred at the top.
TEST_F(GridCells, SortTriangleSitsByTheFontsTurn)
{
    // A tall heading keeps the two places for the mark apart: its top quarter is 15 pixels, its
    // middle about 30 down.
    grid->SetRowHeight(0, 60);
    grid->SetHeaderSort(true);
    // Without text, the mark is what remains to differ from the heading's fill.
    grid->SetItemText(0, 2, QString());
    grid->SortTextItems(2, true);
    const QRect cell = Rect(0, 2);
    const QColor back = ToQColor(grid->GetFixedBkColor());
    // The escapement counts tenths of a degree, so 900 and 2700 are the quarter turns that centre
    // the mark. At 1800 the text is upside down but still horizontal, and the mark stays at the
    // right.
    struct Case {
        int escapement;
        bool centred;
    };
    for (const Case c : {Case{0, false}, Case{900, true}, Case{2700, true}, Case{1800, false}}) {
        ASSERT_TRUE(grid->SetItemFont(0, 2, CellFont(grid->font(), c.escapement)));
        ASSERT_EQ(grid->GetItemFont(0, 2)->lfEscapement, c.escapement);
        const QImage shot = grid->grab().toImage();
        // The mark: what differs from the heading's fill inside its edges.
        QRect mark;
        // Two pixels are left out along the edges so that the border lines are not taken for the
        // mark. Uniting the single pixels gives the mark's bounding box.
        for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y)
            for (int x = cell.left() + 2; x < cell.right() - 1; ++x)
                if (shot.pixelColor(x, y) != back)
                    mark |= QRect(x, y, 1, 1);
        ASSERT_FALSE(mark.isEmpty()) << c.escapement;
        if (c.centred) {
            EXPECT_NEAR(mark.center().x(), cell.center().x(), 2) << c.escapement;
            EXPECT_LT(mark.top() - cell.top(), cell.height() / 4) << c.escapement;
        } else {
            EXPECT_GT(mark.left(), cell.center().x() + 10) << c.escapement;
            EXPECT_NEAR(mark.center().y(), cell.center().y(), 2) << c.escapement;
        }
    }
}

// The selected focus cell on screen: the highlight fill under its
// highlight-coloured text, so that the text stays readable.
TEST_F(GridCells, SelectedFocusCellIsFilledWithTheHighlight)
{
    // A focus frame could cover the pixel sampled near the cell's corner.
    grid->SetFrameFocusCell(false);
    grid->SetFocusCell(CCellID(2, 2));
    grid->SetSelectedRange(2, 2, 2, 2);
    const QImage shot = grid->grab().toImage();
    const QRect cell = Rect(2, 2);
    EXPECT_EQ(shot.pixelColor(cell.left() + 2, cell.top() + 2), QApplication::palette().color(QPalette::Highlight));
}

TEST_F(GridCells, AutoSizeMakesRoomForTheImage)
{
    grid->SetItemImage(2, 2, 2);
    // The cell below has text of the same length, differing in one digit, so it stands for the
    // width without an image. This relies on the font giving digits equal widths.
    const int plain = grid->GetCell(3, 2)->GetCellExtent().width();
    const QSize withImage = grid->GetCell(2, 2)->GetCellExtent();
    EXPECT_EQ(withImage.width(), plain + 40 + grid->GetCell(2, 2)->GetMargin());
    EXPECT_GT(withImage.height(), 40);
    // The row has to grow before the image rectangle is asked for, since an image taller than its
    // row is left out.
    grid->AutoSizeRow(2);
    grid->AutoSizeColumn(2);
    EXPECT_FALSE(grid->GetCell(2, 2)->GetImageRect(Rect(2, 2)).isEmpty());
    EXPECT_EQ(grid->grab().toImage().pixelColor(grid->GetCell(2, 2)->GetImageRect(Rect(2, 2)).center()),
              QColor(Qt::green));
}

TEST_F(GridCells, TitleTipStartsWhereTheTextDoes)
{
    grid->SetItemImage(2, 1, 0);
    grid->SetItemText(2, 1, "a text much too long for the narrow cell it sits in");
    const QRect cell = Rect(2, 1);
    SendMouse(grid, QEvent::MouseMove, cell.center().x(), cell.center().y(), Qt::NoButton);
    CTitleTip* tip = grid->GetTitleTip();
    ASSERT_TRUE(tip->isVisible());
    // The tip is placed in screen coordinates. Its left edge is the cell's left plus the 12 pixel
    // image and one margin, which is one margin short of where GetTextRect starts.
    EXPECT_EQ(tip->geometry().left(), grid->mapToGlobal(cell.topLeft()).x() + 12 + grid->GetCell(2, 1)->GetMargin());
    tip->Hide();
}

TEST_F(GridCells, DragNearAnEdgeScrollsTowardsIt)
{
    // Far more rows and columns than fit, so that there is room to scroll both ways.
    grid->SetRowCount(200);
    grid->SetColumnCount(30);
    grid->EnableDragAndDrop(true);
    QMimeData data;
    data.setText("x");
    const QRect client = grid->GetClientArea();
    const QPoint middle = client.center();
    grid->OnDragEnter(&data, Qt::NoModifier, middle);
    EXPECT_EQ(grid->GetScrollPos(true), 0);
    EXPECT_EQ(grid->GetScrollPos(false), 0);

    // Each call near the bottom edge scrolls down by one row, so two calls move the position by
    // two row heights. Positions are in pixels, not in rows.
    grid->OnDragOver(&data, Qt::NoModifier, QPoint(middle.x(), client.bottom() - 2));
    grid->OnDragOver(&data, Qt::NoModifier, QPoint(middle.x(), client.bottom() - 3));
    EXPECT_EQ(grid->GetScrollPos(true), 2 * grid->GetRowHeight(1));
    grid->OnDragOver(&data, Qt::NoModifier, QPoint(middle.x(), 2)); // over the header
    EXPECT_EQ(grid->GetScrollPos(true), grid->GetRowHeight(1));
    // The right edge scrolls by the width of a column and leaves the vertical position alone.
    grid->OnDragOver(&data, Qt::NoModifier, QPoint(client.right() - 2, middle.y()));
    EXPECT_EQ(grid->GetScrollPos(false), grid->GetColumnWidth(1));
    grid->OnDragOver(&data, Qt::NoModifier, middle);
    EXPECT_EQ(grid->GetScrollPos(true), grid->GetRowHeight(1));
    EXPECT_EQ(grid->GetScrollPos(false), grid->GetColumnWidth(1));
    grid->OnDragLeave();

    // A column moved along the header scrolls only sideways.
    grid->StartColumnMove(2);
    grid->OnDragEnter(&data, Qt::NoModifier, QPoint(middle.x(), 2));
    // The grid is one row down and one column across at this point. The left edge counts from the
    // end of the fixed columns, so the column scrolls back to 0. The pointer is also 2 pixels from
    // the top, where an ordinary drag would scroll up, yet the row position stays.
    grid->OnDragOver(&data, Qt::NoModifier, QPoint(grid->GetFixedColumnWidth() + 2, 2));
    EXPECT_EQ(grid->GetScrollPos(false), 0);
    EXPECT_EQ(grid->GetScrollPos(true), grid->GetRowHeight(1));
    grid->OnDragLeave();
}

TEST_F(GridCells, LosingTheMouseEndsTheOperation)
{
    const QPoint a = Rect(1, 1).center(), b = Rect(3, 2).center();
    // The press starts a selection at (1, 1). Had the deactivation not ended it, the move to (3,
    // 2) could stretch the range.
    SendMouse(grid, QEvent::MouseButtonPress, a.x(), a.y());
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(grid, &deactivate);
    SendMouse(grid, QEvent::MouseMove, b.x(), b.y());
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 1, 1, 1));

    // A column sizing that lost the mouse changes nothing at a later release.
    QRect head = Rect(0, 1);
    // Pressing on the heading's right border starts sizing column 1. If that were still active,
    // the release 40 pixels further on would give a width of about 130 instead of 90.
    SendMouse(grid, QEvent::MouseButtonPress, head.right(), head.center().y());
    QApplication::sendEvent(grid, &deactivate);
    SendMouse(grid, QEvent::MouseButtonRelease, head.right() + 40, head.center().y());
    EXPECT_EQ(grid->GetColumnWidth(1), 90);
}

TEST(CGridCtrlImages, VirtualCellsTakeTheirImageFromTheRecord)
{
    CGridCtrl grid(0, 0, 0, 0);
    grid.SetVirtualMode(true);
    grid.SetRowCount(3);
    grid.SetColumnCount(2);
    grid.SetImageList({Square(10, Qt::red)});
    // The callback answers with image 0 for row 1 and -1, meaning no image, for the other rows.
    grid.SetCallbackFunc(
        [](GV_DISPINFO* info, qintptr) {
            info->item.iImage = info->item.row == 1 ? 0 : -1;
            return true;
        },
        0);
    EXPECT_FALSE(grid.GetCell(1, 1)->GetImagePixmap().isNull());
    EXPECT_TRUE(grid.GetCell(2, 1)->GetImagePixmap().isNull());
    EXPECT_FALSE(grid.SetItemImage(1, 1, 0)); // nothing stored
}

TEST_F(GridCells, MovedColumnsStayWhereTheyWereMoved)
{
    grid->SetColumnWidth(1, 90);
    grid->SetColumnWidth(3, 30);
    // The texts "r1c1" to "r5c1" are already ascending, so sorting sets the sort column without
    // moving a row, and row 2 can still be read by its number.
    grid->SortTextItems(1, true);
    MoveColumn(1, 3);
    const QStringList moved = {"r2c0", "r2c2", "r2c3", "r2c1"};
    EXPECT_EQ(Row(2), moved);
    EXPECT_EQ(grid->GetColumnWidth(3), 90); // the width went along
    EXPECT_EQ(grid->GetColumnWidth(2), 30);
    EXPECT_EQ(grid->GetSortColumn(), 3); // and the sort mark

    // Rows added or taken away leave the column order alone.
    ASSERT_TRUE(grid->SetRowCount(8));
    EXPECT_EQ(Row(2), moved);
    // Writes and reads through the shown column 3 in a row made after the move, so new rows must
    // follow the same column order.
    grid->SetItemText(7, 3, "new");
    EXPECT_EQ(grid->GetItemText(7, 3), "new");
    ASSERT_EQ(grid->InsertRow("ins", 2), 2);
    EXPECT_EQ(Row(3), moved);
    EXPECT_EQ(grid->GetItemText(2, 0), "ins");
    ASSERT_TRUE(grid->DeleteRow(2));
    EXPECT_EQ(Row(2), moved);
    // This text went down to row 8 with the insertion and came back to row 7 with the deletion.
    EXPECT_EQ(grid->GetItemText(7, 3), "new");
}

TEST_F(GridCells, InsertAndDeleteColumns)
{
    MoveColumn(1, 3); // stored and shown order differ
    // The position is a shown one: the new column goes before "r2c3", whatever the stored order
    // is. Its body cells are empty, while the heading takes the text, the format and the fixed
    // flag.
    ASSERT_EQ(grid->InsertColumn("Mid", DT_CENTER, 2), 2);
    EXPECT_EQ(grid->GetColumnCount(), 5);
    EXPECT_EQ(Row(2), QStringList({"r2c0", "r2c2", "", "r2c3", "r2c1"}));
    EXPECT_EQ(grid->GetItemText(0, 2), "Mid");
    EXPECT_EQ(grid->GetItemFormat(0, 2), unsigned(DT_CENTER));
    EXPECT_TRUE(grid->GetItemState(0, 2) & GVIS_FIXEDROW);
    // Without a position the column is appended and its index, here 5, is returned. A position
    // past the end gives -1 and adds nothing.
    EXPECT_EQ(grid->InsertColumn("End"), 5);
    EXPECT_EQ(grid->GetItemText(0, 5), "End");
    EXPECT_EQ(grid->InsertColumn("Past", DT_LEFT, 9), -1);

    grid->SetFocusCell(CCellID(3, 4));
    grid->SortTextItems(4, true);
    // Set again after sorting, so that the checks below do not depend on what a sort does to the
    // focus.
    grid->SetFocusCell(CCellID(3, 4));
    ASSERT_TRUE(grid->DeleteColumn(2));
    EXPECT_EQ(Row(2), QStringList({"r2c0", "r2c2", "r2c3", "r2c1", ""}));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 3)); // follows its cell
    EXPECT_EQ(grid->GetSortColumn(), 3);
    // Column 3 now holds both the focus and the sort mark, so deleting it clears both instead of
    // passing them to a neighbour.
    ASSERT_TRUE(grid->DeleteColumn(3));
    EXPECT_FALSE(grid->GetFocusCell().IsValid());
    EXPECT_EQ(grid->GetSortColumn(), -1);
    // Inserted among the fixed ones, a row or column is fixed, and the
    // fixed block grows by it.
    ASSERT_EQ(grid->InsertColumn("Fixed", DT_LEFT, 0), 0);
    EXPECT_EQ(grid->GetFixedColumnCount(), 2);
    EXPECT_TRUE(grid->GetItemState(3, 0) & GVIS_FIXEDCOL);
    EXPECT_TRUE(grid->GetItemState(3, 1) & GVIS_FIXEDCOL);
    // The old heading column, pushed to index 1, is still fixed and so cannot be edited.
    EXPECT_FALSE(grid->IsCellEditable(3, 1));
    ASSERT_EQ(grid->InsertRow("Head", 0), 0);
    EXPECT_EQ(grid->GetFixedRowCount(), 2);
    EXPECT_TRUE(grid->GetItemState(1, 3) & GVIS_FIXEDROW);
    ASSERT_TRUE(grid->DeleteRow(0));
    ASSERT_TRUE(grid->DeleteColumn(0));
    EXPECT_EQ(grid->GetFixedColumnCount(), 1);
    ASSERT_TRUE(grid->DeleteColumn(0)); // the fixed column
    EXPECT_EQ(grid->GetFixedColumnCount(), 0);
    EXPECT_EQ(Row(2), QStringList({"r2c2", "r2c3", ""}));
    // Three columns are left, so index 3 is the first one out of range.
    EXPECT_FALSE(grid->DeleteColumn(3));
    EXPECT_FALSE(grid->DeleteColumn(-1));
}

TEST(CGridCtrlVirtualOrder, InsertedAndDeletedRowsKeepTheSortedOrder)
{
    // The owner's rows: stored row n shows key n.
    static std::vector<QString> keys;
    keys = {"head", "d", "b", "c", "a"};
    CGridCtrl grid(0, 0, 0, 0);
    grid.SetVirtualMode(true);
    grid.SetRowCount(5);
    grid.SetColumnCount(1);
    grid.SetFixedRowCount(1);
    // The row in the request is the stored row, not the shown one; the grid applies its order
    // before asking.
    grid.SetCallbackFunc(
        [](GV_DISPINFO* info, qintptr) {
            if (info->item.row >= 0 && info->item.row < int(keys.size()))
                info->item.strText = keys[size_t(info->item.row)];
            return true;
        },
        0);
    // The comparison is also handed stored row numbers, which index the keys directly.
    grid.SetVirtualCompare(
        [](qintptr a, qintptr b, qintptr) { return QString::compare(keys[size_t(a)], keys[size_t(b)]); });
    ASSERT_TRUE(grid.SortItems(nullptr, 0, true));
    auto shown = [&] {
        QStringList out;
        for (int r = 0; r < grid.GetRowCount(); ++r)
            out << grid.GetItemText(r, 0);
        return out;
    };
    // The shown rows now map to stored rows 0, 4, 2, 3, 1. The fixed heading keeps its place.
    EXPECT_EQ(shown(), QStringList({"head", "a", "b", "c", "d"}));

    // The owner adds its row 2 ("x") and the grid shows it second.
    keys.insert(keys.begin() + 2, "x");
    // The owner changes its keys first, and the grid must then renumber to match. Stored rows from
    // 2 up rise by one and the new row 2 goes in at shown place 2, so the map becomes 0, 5, 2, 3,
    // 4, 1.
    ASSERT_EQ(grid.InsertRow(QString(), 2), 2);
    EXPECT_EQ(shown(), QStringList({"head", "a", "x", "b", "c", "d"}));
    // The row shown fourth ("b", now stored row 3) goes.
    keys.erase(keys.begin() + 3);
    // The index is the shown row, which here maps to stored row 3. Its entry goes and higher
    // stored numbers drop by one, leaving 0, 4, 2, 3, 1.
    ASSERT_TRUE(grid.DeleteRow(3));
    EXPECT_EQ(shown(), QStringList({"head", "a", "x", "c", "d"}));
}

TEST(CGridCtrlDropTarget, RegistersOnceAndOnlyOnAGrid)
{
    QWidget plain;
    CGridCtrl grid(4, 3, 1, 1);
    CGridDropTarget target;
    EXPECT_FALSE(target.Register(&plain));
    EXPECT_FALSE(plain.acceptDrops());
    ASSERT_TRUE(target.Register(&grid));
    EXPECT_EQ(target.Grid(), &grid);
    // A target that already holds a grid refuses another registration, even for the same one.
    EXPECT_FALSE(target.Register(&grid));
    target.Revoke();
    EXPECT_EQ(target.Grid(), nullptr);
}

TEST(CGridCtrlCreation, MadeFromItsClassAlone)
{
    QWidget parent;
    // Qt looks for an invokable constructor whose parameter types match these arguments, and
    // returns null when there is none.
    QObject* made = CGridCtrl::staticMetaObject.newInstance(Q_ARG(int, 3), Q_ARG(int, 2), Q_ARG(int, 1),
                                                           Q_ARG(int, 1), Q_ARG(QWidget*, &parent));
    auto* grid = qobject_cast<CGridCtrl*>(made);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetFixedColumnCount(), 1);
    EXPECT_EQ(grid->parentWidget(), &parent);
    // This one has no parent to delete it, so the smart pointer owns it. The grid made above
    // belongs to its parent widget.
    std::unique_ptr<QObject> bare(CGridCtrl::staticMetaObject.newInstance());
    ASSERT_NE(qobject_cast<CGridCtrl*>(bare.get()), nullptr);
    EXPECT_EQ(static_cast<CGridCtrl*>(bare.get())->GetRowCount(), 0);
}

} // namespace
