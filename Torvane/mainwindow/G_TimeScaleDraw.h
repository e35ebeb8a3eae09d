// Time labels of the G-sensor pop-up: "hh:mm:ss", white.
#pragma once

#include <QTime>
#include <qwt_scale_draw.h>

class G_TimeScaleDraw : public QwtScaleDraw {
public:
    explicit G_TimeScaleDraw(QTime baseTime);
    QwtText label(double value) const override;

protected:
    void draw(QPainter* painter, const QPalette& palette) const override;

private:
    QTime baseTime;
};
