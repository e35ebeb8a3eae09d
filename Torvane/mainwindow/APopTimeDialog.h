// The G-sensor pop-up: a small frameless window with the close-up plot of
// the three axes around a time; dragged with the mouse.
#pragma once

#include "TimeLineModel.h"

#include <QDialog>
#include <QPoint>

class APopTimePlot;

class APopTimeDialog : public QDialog {
    Q_OBJECT
public:
    explicit APopTimeDialog(QWidget* parent = nullptr);

    QPoint lastPos;
    APopTimePlot* plot = nullptr;

public slots:
    void posTimeSensorDate(int seconds, QMap<int, _Plot*>& days);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
