/*
 * Edits one cell's text in a line edit laid over the grid and reports the result. Closing keys and
 * loss of focus lead to EndEdit, which sends the cell position, the text and the closing key to
 * the parent as GVN_ENDLABELEDIT. m_bAlreadyEnding lets this happen only once, and the widget then
 * deletes itself.
 */
#include "CInPlaceEdit.h"

#include "CGridCellBase.h"
#include "CGridCtrl.h"
#include "CWndMessage.h"

#include <QFocusEvent>
#include <QKeyEvent>

CInPlaceEdit::CInPlaceEdit(QWidget* grid, const QRect& rect, unsigned format, int row, int col,
                           const QString& initText, int firstChar)
    : QLineEdit(grid), m_nRow(row), m_nColumn(col), m_sInitText(initText),
      m_bExitOnArrows(firstChar != 0 && firstChar != Qt::Key_Return && firstChar != Qt::Key_Enter),
      m_Rect(rect)
{
    setFont(grid->font());
    setFrame(true);
    if (format & DT_RIGHT)
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    else if (format & DT_CENTER)
        setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setGeometry(rect);
    setText(initText);
    show();
    setFocus(Qt::OtherFocusReason);
    // Qt's special key codes start at 0x01000000, above the last Unicode code point 0x10FFFF, so a
    // function key matches no branch here and leaves the text unchanged.
    if (firstChar == 0 || firstChar == Qt::Key_Return || firstChar == Qt::Key_Enter) {
        end(false);
    } else if (firstChar == Qt::Key_Backspace) {
        // Typed at the end of the text.
        end(false);
        backspace();
    } else if (firstChar > 0 && firstChar <= 0x10FFFF) {
        // The typed character replaces the text.
        const char32_t c = char32_t(firstChar);
        setText(QString::fromUcs4(&c, 1));
        end(false);
        FitText();
    }
}

bool CInPlaceEdit::event(QEvent* e)
{
    // Tab ends the edit instead of moving the focus.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QLineEdit::event(e);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Set before EndEdit, which copies it into info.nKey; it is still 0 when only a loss of
        // focus ends the edit.
        m_nLastChar = key;
        EndEdit();
        return;
    }
    if (key == Qt::Key_Escape) {
        // Escape notifies the grid as well, so the initial text must be back before EndEdit reads
        // text().
        setText(m_sInitText);
        m_nLastChar = key;
        EndEdit();
        return;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right
         || key == Qt::Key_PageUp || key == Qt::Key_PageDown)
        && (m_bExitOnArrows || ctrl)) {
        m_nLastChar = key;
        EndEdit();
        return;
    }
    if (e->modifiers() & Qt::AltModifier)
        return; // system characters are swallowed
    QLineEdit::keyPressEvent(e);
    FitText();
}

void CInPlaceEdit::FitText()
{
    // Widen to the text plus two blanks, up to the grid's right edge.
    const QFontMetrics fm(font());
    const int want = fm.horizontalAdvance(text() + "  ") + 6;
    if (want <= width())
        return;
    int maxWidth = parentWidget() ? parentWidget()->width() - x() : want;
    // right() is the last pixel inside, hence the + 1: with right() at 299 and x() at 100 the edit
    // may grow to 200.
    if (auto* grid = qobject_cast<CGridCtrl*>(parentWidget()))
        maxWidth = grid->GetClientArea().right() + 1 - x();
    setFixedWidth(qMax(width(), qMin(want, maxWidth)));
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // The context menu takes the focus with the popup reason, and the edit has to outlive it.
    if (e->reason() != Qt::PopupFocusReason)
        EndEdit();
}

void CInPlaceEdit::EndEdit()
{
    if (m_bAlreadyEnding)
        return;
    // Raised before hide(), which can take the focus away and so enter EndEdit again through
    // focusOutEvent.
    m_bAlreadyEnding = true;
    GV_DISPINFO info;
    info.hdr.hwndFrom = this;
    info.hdr.idFrom = IDC_INPLACE_CONTROL;
    info.hdr.code = GVN_ENDLABELEDIT;
    info.item.mask = 0x1; // text
    info.item.row = m_nRow;
    info.item.col = m_nColumn;
    info.item.strText = text();
    info.nKey = m_nLastChar;
    QWidget* grid = parentWidget();
    hide();
    SendWndMessage(grid, WM_NOTIFY, IDC_INPLACE_CONTROL, reinterpret_cast<qintptr>(&info), this);
    // EndEdit runs inside this widget's own event handlers, so deletion has to wait for the event
    // loop.
    deleteLater();
}
