// The time line's transparent content widget: holds and paints the play
// cursor and takes the mouse.
#pragma once

#include <QDate>
#include <QFrame>
#include <QPoint>

class CTimeBar;

class CTimeCanvas : public QFrame {
    Q_OBJECT
public:
    explicit CTimeCanvas(QWidget* parent);

    double cursorX = 0;      // canvas x of the cursor line
    QDate date;              // day of the caption
    double time = 0;         // cursor time, seconds of the day
    double scrollX = 0;      // viewport x of the canvas's left edge (0 or below)
    double dayEndX = 1676.0; // canvas x of 24:00
    int cursorTop = 38;      // canvas y where the cursor line begins
    CTimeBar* bar = nullptr;
    QPoint hoverGlobalPos;
    double hoverX = 0;

signals:
    void posTimepre();
    void posTheTime(int seconds);
    void mousePosMove();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void placeCursor(double x);
    void paintCursor(QPainter& painter);
    void startHoverTimer();
};
