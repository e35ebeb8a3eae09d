// Shows the grid control for screenshots under X:
//   tavrin2_grid_showcase
// Fixed header row and column, a column sorted descending, a selected
// range and a cell being edited. It stays up until the program is ended.
#include "CGridCtrl.h"
#include "CInPlaceEdit.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Grid control");
    window.setGeometry(20, 20, 660, 380);

    static const char* const names[] = {"Front", "Rear", "Cabin", "Left", "Right", "Door", "Roof", "Step",
                                        "Boot", "Mirror", "Dash", "Side"};
    auto* grid = new CGridCtrl(13, 5, 1, 1, &window);
    grid->setGeometry(10, 10, 640, 360);
    grid->SetItemText(0, 0, "#");
    grid->SetItemText(0, 1, "Channel");
    grid->SetItemText(0, 2, "Files");
    grid->SetItemText(0, 3, "Start");
    grid->SetItemText(0, 4, "Note");
    for (int r = 1; r < 13; ++r) {
        grid->SetItemText(r, 0, QString::number(r));
        grid->SetItemText(r, 1, names[r - 1]);
        grid->SetItemText(r, 2, QStringLiteral("%1").arg((r * 37) % 90 + 10));
        grid->SetItemText(r, 3, QStringLiteral("2026-12-%1 0%2:00").arg(r + 10).arg(r % 10));
        grid->SetItemText(r, 4, r == 3 ? "a note far too long for this narrow cell" : "");
    }
    grid->SetItemBkColour(5, 4, RGB(255, 240, 200));
    grid->SetColumnWidth(0, 40);
    grid->SetColumnWidth(1, 120);
    grid->SetColumnWidth(3, 160);
    grid->SetHeaderSort(true);
    grid->SortTextItems(1, false);
    grid->SetFocusCell(CCellID(2, 3));
    grid->SetSelectedRange(2, 2, 4, 3);
    window.show();
    QTimer::singleShot(200, grid, [grid] {
        grid->activateWindow();
        grid->SetFocusCell(CCellID(6, 1));
        grid->OnEditCell(6, 1, QPoint(), Qt::Key_Return);
        if (CInPlaceEdit* edit = grid->GetInPlaceEdit())
            edit->insert(" camera");
    });
    return app.exec();
}
