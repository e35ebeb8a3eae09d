#pragma once

#include <QFrame>
#include <QPoint>

// A bare frame that reports left-button drags as offsets since the previous
// report, so that its owner can move the window itself.
class CMoveWndHander : public QFrame
{
    Q_OBJECT
public:
    explicit CMoveWndHander(QWidget* parent = nullptr);
    ~CMoveWndHander() override;

signals:
    void toMove(int ndx, int ndy);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    bool m_pressed = false;
    QPoint m_pressPos;
    int m_lastX = 0;
    int m_lastY = 0;
};
