#pragma once

#include <QSlider>

// A slider whose value jumps to the point clicked.
class MySlider : public QSlider
{
    Q_OBJECT
public:
    explicit MySlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~MySlider() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
