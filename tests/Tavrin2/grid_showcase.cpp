// Shows Tavrin2's grid for screenshots under X:
//   tavrin2_grid_showcase
// A record list with a note cell of two lines placed at the bottom, one
// broken at words, headings turned on their side with the sort mark, and
// the pointer put on a cell that cuts its text off, so that its title tip
// shows. It stays up until the program is ended.
#include "CGridCtrl.h"
#include "CTitleTip.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Records");
    window.setGeometry(40, 40, 760, 420);
    auto* grid = new CGridCtrl(7, 5, 1, 1, &window);
    grid->setGeometry(0, 0, 760, 420);
    const QStringList heads{"#", "Channel", "Start", "Note", "Size"};
    for (int c = 0; c < 5; ++c)
        grid->SetItemText(0, c, heads[c]);
    for (int r = 1; r < 7; ++r) {
        grid->SetItemText(r, 0, QString::number(r));
        grid->SetItemText(r, 1, QStringLiteral("CH%1").arg(r % 4 + 1));
        grid->SetItemText(r, 2, QStringLiteral("2026-12-1%1 08:%2:00").arg(r).arg(r * 7 % 60, 2, 10, QChar('0')));
        grid->SetItemText(r, 4, QStringLiteral("%1 MiB").arg(r * 37 % 90 + 10));
        grid->SetItemFormat(r, 4, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }
    grid->SetColumnWidth(0, 40);
    grid->SetColumnWidth(1, 110);
    grid->SetColumnWidth(2, 190);
    grid->SetColumnWidth(3, 230);
    grid->SetColumnWidth(4, 120);
    grid->SetRowHeight(0, 90);
    for (int c = 1; c < 5; ++c)
        grid->SetItemFont(0, c, CellFont(grid->font(), 900));
    grid->SetHeaderSort(true);
    grid->SortTextItems(1, true);

    grid->SetItemText(2, 3, "Harsh braking\nat the crossing");
    grid->SetItemFormat(2, 3, DT_LEFT | DT_BOTTOM);
    grid->SetRowHeight(2, 64);
    grid->SetItemText(4, 3, "Door opened while the vehicle was still moving slowly");
    grid->SetItemFormat(4, 3, DT_LEFT | DT_VCENTER | DT_WORDBREAK);
    grid->SetRowHeight(4, 64);
    grid->SetItemText(5, 3, "Speed above the limit on the ring road near the depot");
    grid->SetFocusCell(CCellID(1, 2));
    grid->SetSelectedRange(1, 2, 1, 2);

    window.show();
    // The pointer onto the cut-off note once the window is up: the tip.
    QTimer::singleShot(500, grid, [grid] {
        QRect r;
        grid->GetCellRect(5, 3, &r);
        QCursor::setPos(grid->mapToGlobal(r.center() + QPoint(0, 3)));
        QTimer::singleShot(200, grid, [grid, r] { QCursor::setPos(grid->mapToGlobal(r.center())); });
    });
    return app.exec();
}
