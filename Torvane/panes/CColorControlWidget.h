// The colour panel: brightness, contrast, saturation and hue of the active
// channel's picture, in a small frameless window shared by all panes.
#pragma once

#include <QFrame>

namespace Ui {
class CColorControl;
}
class CDialogTitle;

class CColorControlWidget : public QFrame {
    Q_OBJECT
public:
    explicit CColorControlWidget(QWidget* parent = nullptr);
    ~CColorControlWidget() override;

    // Puts the four values on the sliders without emitting colorChanged.
    void setValues(int brightness, int contrast, int saturation, int hue);

    Ui::CColorControl* form() const { return ui; }
    CDialogTitle* titleBar() const { return m_title; }

signals:
    // The values are always brightness, contrast, saturation, hue.
    void defaultColor();
    void colorDefault(int, int, int, int);
    void colorChanged(int, int, int, int);

public slots:
    void onBrightnessChanged(int nValue);
    void onContrastChanged(int);
    void onSaturationChanged(int);
    void onHueChanged(int);
    void onSetDefault();
    void onDefault();

protected:
    // Centres the panel on the primary screen's available area.
    void resizeEvent(QResizeEvent* event) override;

private:
    Ui::CColorControl* ui;
    CDialogTitle* m_title = nullptr;
    QWidget* m_host = nullptr;
    bool m_emitEnabled = true;
};
