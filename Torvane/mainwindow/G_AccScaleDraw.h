// Acceleration axis of the G-sensor pop-up: numeric labels, white.
#pragma once

#include <qwt_scale_draw.h>

class G_AccScaleDraw : public QwtScaleDraw {
public:
    G_AccScaleDraw();

protected:
    void draw(QPainter* painter, const QPalette& palette) const override;
};
