#pragma once
// A tool pop-up that shows the whole text of a grid cell that cuts it off.
// It hides when the mouse leaves the hover rectangle, on a key (posted on
// to the grid) and on a click (passed on to the window under the cursor).
#include "SkinBitmap.h"

#include <QWidget>

class CTitleTip : public QWidget {
    Q_OBJECT
public:
    explicit CTitleTip(QWidget* owner);

    // rectTitle: the cell, rectHover: where the tip stays up (owner's
    // client coordinates). Shown only when the text is wider than the cell.
    void Show(QRect rectTitle, const QString& title, int xoffset, QRect rectHover, const QFont& font,
              COLORREF textColour, COLORREF backColour);
    void Hide();
    QString Text() const { return m_strTitle; }
    QRect HoverRect() const { return m_rectHover; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* m_pParentWnd;
    QString m_strTitle;
    QRect m_rectHover;
    QColor m_text, m_back;
};
