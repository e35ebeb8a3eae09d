// Labels of the time line's axis: seconds of the day as "hh:mm".
#pragma once

#include <QTime>
#include <qwt_scale_draw.h>

class TimeScaleDraw : public QwtScaleDraw {
public:
    explicit TimeScaleDraw(QTime base);
    QwtText label(double value) const override;

private:
    QTime baseTime;
};
