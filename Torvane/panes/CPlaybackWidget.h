// The playback pane: a top bar (open, screenshot, save) and a play bar
// (position slider, play/pause, stop, fast, slow, speed label), built on
// request by the three builder steps.
#pragma once

#include "CVideoWidget.h"

class QLabel;
class QSlider;
class QToolButton;

class CPlaybackWidget : public CVideoWidget {
    Q_OBJECT
public:
    CPlaybackWidget(QWidget* parent, int index);

    // The builder steps, in this order.
    void buildWidgets();
    void buildTopBar();
    void buildPlayBar();

    void setActive(bool bActive, bool bShow) override;
    virtual void setActive(bool bActive);
    void slot_setBtnCheck(Btn_Type_EX btnType, bool bCheck) override;
    void slot_resetWnd() override;
    void slot_wndMesInfo(WndMessage_type type, int nParam1, QString strParam2) override;

    QSlider* slider() const { return m_slider; }
    QLabel* speedLabel() const { return m_speed; }
    QToolButton* playButton() const { return m_play; }
    QToolButton* saveButton() const { return m_save; }

signals:
    void sig_sliderMoved(int);

public slots:
    void slot_sliderReleased();
    void slot_sliderPresed();
    void slot_playClicked();
    void slot_stopClicked();
    void slot_quickClicked();
    void slot_slowClicked();
    void slot_saveClicked();
    void slot_captureClicked();
    void slot_openClicked();
    void slot_configClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_topBar = nullptr;
    QWidget* m_playBar = nullptr;
    QToolButton* m_open = nullptr;
    QToolButton* m_capture = nullptr;
    QToolButton* m_save = nullptr;
    QSlider* m_slider = nullptr;
    QToolButton* m_play = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_fast = nullptr;
    QToolButton* m_slow = nullptr;
    QLabel* m_speed = nullptr;
    QToolButton* m_config = nullptr;
    QLabel* m_extraLabel = nullptr;
    bool m_dragging = false;
};
