#pragma once
// The edit window placed over a grid cell while it is edited. Tab, Enter
// and Escape end the edit (Escape with the cell's text of before); arrow
// and page keys end it when typing started it or with Control held.
#include <QLineEdit>

class CInPlaceEdit : public QLineEdit {
    Q_OBJECT
public:
    // firstChar: the character that started the edit, Qt::Key_Return or
    // Qt::Key_Backspace, or 0 for a mouse start.
    CInPlaceEdit(QWidget* grid, const QRect& rect, unsigned format, int row, int col,
                 const QString& initText, int firstChar);

    void EndEdit();
    // The grid goes away: end without telling it.
    void Discard() { m_bAlreadyEnding = true; }
    int Row() const { return m_nRow; }
    int Col() const { return m_nColumn; }
    int LastKey() const { return m_nLastChar; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void FitText();

    int m_nRow, m_nColumn;
    QString m_sInitText;
    int m_nLastChar = 0;
    bool m_bExitOnArrows;
    bool m_bAlreadyEnding = false;
    QRect m_Rect;
};
