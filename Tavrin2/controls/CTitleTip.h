#pragma once
// A tool pop-up that shows the whole text of a grid cell that cuts it off.
// It hides when the mouse leaves the hover rectangle, on a key (posted on
// to the grid) and on a click, which it passes whole (press, moves and
// release) to the window under the cursor.
#include "SkinBitmap.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

class QMouseEvent;

class CTitleTip : public QWidget {
    Q_OBJECT
public:
    explicit CTitleTip(QWidget* owner);

    // rectTitle: the cell, rectHover: where the tip stays up (owner's
    // client coordinates). Shown only when the text is wider than the cell.
    void Show(QRect rectTitle, const QString& title, int xoffset, QRect rectHover, const QFont& font,
              COLORREF textColour, COLORREF backColour);
    // During a click passed on, the tip goes once the button comes up: the
    // press's window keeps the rest of the click.
    void Hide();
    QString Text() const { return m_strTitle; }
    QRect HoverRect() const { return m_rectHover; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    // The window a click at global goes to: the owner's child under it when
    // it lies on the owner, else the window under the cursor.
    QWidget* WidgetUnder(QPoint global) const;
    void Forward(QWidget* to, QMouseEvent* e, QEvent::Type type);

    QWidget* m_pParentWnd;
    QString m_strTitle;
    QRect m_rectHover;
    QColor m_text, m_back;
    QPointer<QWidget> m_pClickTarget; // while a click is passed on
    bool m_bHidePending = false;
};
