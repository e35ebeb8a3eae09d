// Shows Tavrin2's control kit in its states for screenshots under X:
//   tavrin2_kit_showcase
// A skinned dialog with five-frame and four-frame buttons in each state,
// sliders, labels (colours, gradient, 3-D, rotated, blinking, link) and
// segment digit displays, and a grid (fixed header row and column, cell
// images, a column sorted descending, a selected block and a cell being
// edited). It stays up until the program is ended.
#include "CDigiStatic.h"
#include "CGridCtrl.h"
#include "CInPlaceEdit.h"
#include "CLabel.h"
#include "CVxSkinButton.h"
#include "CVxSkinDialog.h"
#include "CVxSkinSldButton.h"
#include "CWndMessage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// Corner sizes and background colour are set during construction, so both are in place before main
// calls SetBitmap(900).
class ShowcaseDialog : public CVxSkinDialog {
public:
    ShowcaseDialog() : CVxSkinDialog(149)
    {
        m_cornerWidth = 30;
        m_cornerHeight = 30;
        // The nine parts leave the centre to the dialog's own colour.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(30, 34, 41));
        setPalette(pal);
    }
};

// The parent owns the label and deletes it, so callers may drop the returned pointer. The height
// is fixed at 18 pixels; the default width of 90 suits the captions under the round buttons.
CLabel* caption(QWidget* parent, const QString& text, int x, int y, int w = 90)
{
    auto* l = new CLabel(parent, SS_CENTER);
    l->setGeometry(x, y, w, 18);
    l->SetText(text).SetTextColor(RGB(220, 225, 235)).SetTransparent(true).SetFontSize(8);
    return l;
}

// Gives a button its hovering look without a real pointer. sendEvent delivers the move before it
// returns and takes no ownership, so the event can live on the stack. The point (5, 5) must lie
// inside the button, hence the calls come after setGeometry.
void hover(CVxSkinButton* b)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b, &move);
}

// Status marks for the grid's image list: a filled dot with a ring.
QPixmap Dot(const QColor& colour)
{
    QPixmap p(14, 14);
    // A new pixmap's content is undefined; without this fill the corners around the dot could show
    // garbage.
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(160), 1.5));
    painter.setBrush(colour);
    // Half of the 1.5 pixel pen falls outside the rectangle. The ellipse spans 1.5 to 12.5, so the
    // ring reaches from 0.75 to 13.25 and stays uncut in the 14 pixel square.
    painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return p;
}

// Fills the grid first, then sorts it, then sets focus and selection. Focus and selection are
// given by position, so they mark whatever rows the sort has put there, not the rows filled under
// those numbers.
CGridCtrl* AddGrid(QWidget* parent, const QRect& rect)
{
    static const char* const names[] = {"Front", "Rear", "Cabin", "Left", "Right", "Door", "Roof", "Step",
                                        "Boot", "Mirror", "Dash", "Side"};
    static const char* const states[] = {"Recording", "Alert", "Card"};
    // One fixed header row plus twelve data rows, one for each entry of names. More rows would
    // need more names, because names[r - 1] is read unchecked.
    const int rows = 13;
    auto* grid = new CGridCtrl(rows, 6, 1, 1, parent);
    grid->setGeometry(rect);
    // The order matches states: the same index picks the text and the dot, so Alert (1) gets the
    // red one.
    grid->SetImageList({Dot(QColor(40, 200, 90)), Dot(QColor(230, 50, 50)), Dot(QColor(255, 170, 0))});
    const char* heads[] = {"#", "Channel", "State", "Files", "Start", "Note"};
    for (int c = 0; c < 6; ++c)
        grid->SetItemText(0, c, heads[c]);
    for (int r = 1; r < rows; ++r) {
        grid->SetItemText(r, 0, QString::number(r));
        grid->SetItemText(r, 1, names[r - 1]);
        // Spreads the states in a fixed pattern, the same on each run. Rows 3 and 10 give 15 % 7 =
        // 1 and 50 % 7 = 1, so they are Alert; rows 4, 8 and 12 are Card; the rest are Recording.
        const int state = (r * 5) % 7 == 1 ? 1 : (r % 4 == 0 ? 2 : 0);
        grid->SetItemText(r, 2, states[state]);
        grid->SetItemImage(r, 2, state);
        // Gives two digits, 10 to 99: row 1 has 37 + 10 = 47, row 3 has 111 % 90 + 10 = 31.
        grid->SetItemText(r, 3, QString::number((r * 37) % 90 + 10));
        grid->SetItemFormat(r, 3, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        // The day runs from 11 to 22. The hour has a literal leading zero, so r % 10 keeps it to
        // one more digit: row 10 gives 00, row 12 gives 02.
        grid->SetItemText(r, 4, QStringLiteral("2026-12-%1 0%2:00").arg(r + 10).arg(r % 10));
        grid->SetItemText(r, 5, r == 3 ? "a note far too long for this narrow cell" : "");
    }
    grid->SetItemImage(0, 1, 0);
    grid->SetItemBkColour(5, 5, RGB(255, 240, 200));
    grid->SetColumnWidth(0, 40);
    grid->SetColumnWidth(1, 150);
    grid->SetColumnWidth(2, 130);
    grid->SetColumnWidth(4, 170);
    grid->SetColumnWidth(5, 250);
    grid->SetHeaderSort(true);
    // Comes after all texts are in place, since the order is taken from column 1 as it stands at
    // this call.
    grid->SortTextItems(1, false);
    grid->SetFocusCell(CCellID(2, 3));
    // A block of three rows by two columns, starting at the focus cell.
    grid->SetSelectedRange(2, 3, 4, 4);
    return grid;
}

} // namespace

// The dialog is declared after the application object and so is destroyed before it, as Qt
// requires of widgets. The controls are created with the dialog as parent, which deletes them.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ShowcaseDialog dlg;
    dlg.setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    dlg.SetBitmap(900);
    dlg.setGeometry(20, 20, 1000, 960);

    auto* title = new CLabel(&dlg, SS_LEFTNOWORDWRAP);
    title->setGeometry(16, 4, 500, 22);
    title->SetText("Tavrin2 control kit").SetTextColor(RGB(255, 255, 255)).SetTransparent(true);
    title->SetFontBold(true).SetFontSize(11);

    // Five-frame round buttons: normal, hovering, pressed, checked, disabled.
    const char* states[5] = {"normal", "hovering", "pressed", "checked", "disabled"};
    for (int i = 0; i < 5; ++i) {
        auto* b = new CVxSkinButton(&dlg, BS_AUTOCHECKBOX);
        b->SetBitmap(902, 1, 0, 0, 1);
        b->setGeometry(30 + i * 100, 50, 48, 48);
        // Centres the 90 pixel caption under the 48 pixel button: both have their middle at x +
        // 24, hence the shift by 21.
        caption(&dlg, states[i], 30 + i * 100 - 21, 102);
        if (i == 1)
            hover(b);
        if (i == 2)
            b->setDown(true);
        if (i == 3)
            b->SetCheck(1);
        if (i == 4)
            b->setEnabled(false);
    }
    // Four-frame buttons with captions; a radio pair in one group.
    for (int i = 0; i < 5; ++i) {
        auto* b = new CVxSkinButton(&dlg, i >= 3 ? BS_AUTORADIOBUTTON : BS_PUSHBUTTON);
        b->SetBitmap(901, 1, 0, 8);
        b->setText(QString("   %1").arg(states[i]));
        b->SetTextColor(QColor(240, 240, 240));
        // Three buttons to a row: index 4 lands in column 1 of row 1, at x = 620, y = 90.
        b->setGeometry(530 + (i % 3) * 90, 50 + (i / 3) * 40, 80, 28);
        if (i == 1)
            hover(b);
        if (i == 2)
            b->setDown(true);
        if (i == 3) {
            b->setText("   radio A");
            SetGroupStart(b, true); // the radio pair is a group of its own
            b->SetCheck(1);
        }
        if (i == 4)
            b->setText("   radio B");
    }

    // Sliders: left end, middle, right end, and a zero range.
    const int pos[4] = {0, 14, 27, 5};
    const char* sliderText[4] = {"0 of 0..27", "14 of 0..27", "27 of 0..27", "range 5..5"};
    for (int i = 0; i < 4; ++i) {
        auto* s = new CVxSkinSldButton(&dlg);
        s->SetBitmap(903);
        s->SetThumbBitmap(904);
        SetGroupStart(s, i == 0);
        s->setGeometry(30 + (i % 2) * 240, 150 + (i / 2) * 40, 200, 18);
        if (i == 3)
            s->SetRange(5, 5);
        else
            s->SetRange(0, 27);
        s->SetPos(pos[i]);
        caption(&dlg, sliderText[i], 30 + (i % 2) * 240, 168 + (i / 2) * 40, 200);
    }

    // Labels.
    auto* plain = new CLabel(&dlg, SS_CENTER | SS_CENTERIMAGE);
    plain->setGeometry(30, 240, 200, 40);
    plain->SetText("Solid background").SetBkColor(RGB(40, 90, 160)).SetTextColor(RGB(255, 230, 120));
    plain->SetFontSize(11).SetBorder(true);

    auto* gradient = new CLabel(&dlg, SS_CENTER | SS_CENTERIMAGE);
    gradient->setGeometry(250, 240, 220, 40);
    gradient->SetText("Gradient").SetBkColor(RGB(200, 40, 40), RGB(20, 40, 200), true);
    gradient->SetTextColor(RGB(255, 255, 255)).SetFontBold(true).SetFontSize(12);

    auto* raised = new CLabel(&dlg, SS_CENTER | SS_CENTERIMAGE);
    raised->setGeometry(30, 300, 200, 50);
    raised->SetText("3-D text").SetBkColor(RGB(150, 150, 150)).SetTextColor(RGB(40, 40, 40));
    raised->Set3DText(true, false).SetText3DHiliteColor(RGB(255, 255, 255)).SetFontSize(20).SetFontBold(true);

    auto* sunken = new CLabel(&dlg, SS_CENTER | SS_CENTERIMAGE);
    sunken->setGeometry(250, 300, 220, 50);
    sunken->SetText("Sunken, italic, underlined").SetBkColor(RGB(230, 230, 215)).SetTextColor(RGB(120, 20, 20));
    sunken->SetSunken(true).SetFontItalic(true).SetFontUnderline(true).SetFontSize(10);

    auto* rotated = new CLabel(&dlg);
    rotated->setGeometry(570, 130, 60, 230);
    rotated->SetText("Rotated 90").SetBkColor(RGB(30, 110, 60)).SetTextColor(RGB(255, 255, 255));
    rotated->SetFontSize(14).SetRotationAngle(90, true);

    auto* slanted = new CLabel(&dlg);
    // This transparent box reaches to x = 860, across the link and right-aligned labels that begin
    // at 790. Those are created later, so Qt stacks them above it.
    slanted->setGeometry(630, 200, 230, 180);
    slanted->SetText("Rotated 30").SetTransparent(true).SetTextColor(RGB(255, 200, 60));
    slanted->SetFontSize(13).SetFontBold(true).SetRotationAngle(30, true);

    auto* blink = new CLabel(&dlg, SS_CENTER | SS_CENTERIMAGE);
    blink->setGeometry(790, 150, 180, 30);
    blink->SetText("Blinking text").SetBkColor(RGB(60, 0, 0)).SetTextColor(RGB(255, 80, 80)).FlashText(true);

    auto* link = new CLabel(&dlg, SS_CENTER | SS_CENTERIMAGE);
    link->setGeometry(790, 190, 180, 30);
    link->SetText("www.example.org").SetTransparent(true).SetTextColor(RGB(120, 190, 255)).SetFontUnderline(true);
    link->SetLink(true, false).SetLinkCursor(QCursor(Qt::PointingHandCursor));

    auto* right = new CLabel(&dlg, SS_RIGHT);
    right->setGeometry(790, 300, 180, 60);
    right->SetText("Right aligned text that wraps onto a second line").SetBkColor(RGB(250, 250, 240));
    right->SetTextColor(RGB(0, 0, 0));

    // Digit displays: seven and fourteen segments, straight and curved.
    struct Digits {
        const char* text;
        // Listed with add first, whereas ModifyDigiStyle takes remove first; the call below swaps
        // them.
        unsigned add, remove;
        QRect rect;
        const char* note;
    };
    const Digits digits[] = {
        {"12:34.5", 0, 0, QRect(30, 380, 300, 70), "7 segments, straight"},
        {"-098.76", DS_CURVED, 0, QRect(350, 380, 300, 70), "7 segments, curved"},
        {"TAVRIN2", 0, 0, QRect(670, 380, 300, 70), "14 segments, straight"},
        {"01:23", DS_FOURTEEN | DS_CURVED, 0, QRect(30, 490, 300, 70), "14 segments, curved"},
        {"(A+B)*C", DS_CURVED, 0, QRect(350, 490, 300, 70), "letters and signs, curved"},
        {"88:88", DS_HIDEUNLIT, DS_SOFTOUTLINE, QRect(670, 490, 300, 70), "unlit hidden"},
    };
    int n = 0;
    for (const Digits& d : digits) {
        auto* ds = new CDigiStatic(&dlg);
        ds->setGeometry(d.rect);
        ds->ModifyDigiStyle(d.remove, d.add);
        ds->SetText(d.text);
        // The colours go by position in the table, so reordering digits means changing these three
        // tests too.
        if (n == 2)
            ds->SetColor(RGB(40, 20, 0), RGB(255, 160, 0));
        if (n == 4)
            ds->SetColor(RGB(0, 25, 50), RGB(60, 200, 255));
        if (n == 5)
            ds->SetColor(RGB(0, 0, 0), RGB(255, 60, 60));
        // QRect::bottom() is top + height - 1: for the first row 380 + 70 - 1 = 449, which puts
        // the caption at 453, clear of the second row at 490.
        caption(&dlg, d.note, d.rect.left(), d.rect.bottom() + 4, 300);
        ++n;
    }

    caption(&dlg, "Grid: fixed row and column, sorted by channel (descending), a cell in edit", 30, 596, 600);
    CGridCtrl* grid = AddGrid(&dlg, QRect(30, 620, 940, 320));

    dlg.show();
    // The edit starts once the window is up, so that the editor keeps the
    // keyboard focus.
    QTimer::singleShot(300, grid, [grid] {
        grid->activateWindow();
        grid->setFocus();
        // Moves the focus from (2, 3) to the cell about to be edited, so that focus and editor
        // agree.
        grid->SetFocusCell(CCellID(6, 1));
        grid->OnEditCell(6, 1, QPoint(), Qt::Key_Return);
        // The pointer is null when no editor opened, and the text is then skipped. It goes into
        // the editor, not the cell, so the screenshot shows an edit in progress.
        if (CInPlaceEdit* edit = grid->GetInPlaceEdit())
            edit->insert(" camera");
    });
    return app.exec();
}
