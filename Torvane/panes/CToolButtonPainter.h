// Paints the tool buttons it is installed on through the style, in place
// of the buttons' own painting. One per process.
#pragma once

#include <QObject>

class CToolButtonPainter : public QObject {
    Q_OBJECT
public:
    static CToolButtonPainter* instance();
    static void release();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CToolButtonPainter() = default;
    ~CToolButtonPainter() override = default;
};
