/*
 * Moves the value to the clicked spot before QSlider handles the press.
 */
#include "MySlider.h"

#include <QMouseEvent>

MySlider::MySlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
}

MySlider::~MySlider() = default;

void MySlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled() && width() > 0) {
        const double span = static_cast<double>(maximum()) - minimum();
        // With a range of 0 to 100 and a width of 200, a click at x 50 gives 25.
        const double at = minimum() + span * (event->x() / static_cast<double>(width()));
        const int v = static_cast<int>(qBound<double>(minimum(), at, maximum()));
        if (v != sliderPosition())
            setValue(v);
    }
    QSlider::mousePressEvent(event);
}
