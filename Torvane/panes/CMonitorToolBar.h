// A 25-pixel tool bar for above a video grid: stop, capture, record and
// audio for the active pane, a volume pop-up, and the pane-count buttons
// (1, 4, 6, 8, 9, 16, and 25 and 36 under "More").
#pragma once

#include <QFrame>
#include <memory>

#include "Btn_Type_EX.h"

class CVoiceControl;
class QAction;
class QActionGroup;
class QToolButton;

class CMonitorToolBar : public QFrame {
    Q_OBJECT
public:
    explicit CMonitorToolBar(QWidget* parent = nullptr);
    ~CMonitorToolBar() override;

    // Enables or disables stop, capture, record, audio and volume together.
    void setButtonsEnabled(bool enabled);

    QToolButton* stopButton = nullptr;
    QToolButton* captureButton = nullptr;
    QToolButton* recordButton = nullptr;
    QToolButton* audioButton = nullptr;
    QToolButton* volumeButton = nullptr;
    QToolButton* paneButtons[6] = {};
    QToolButton* moreButton = nullptr;
    QAction* action25 = nullptr;
    QAction* action36 = nullptr;
    QActionGroup* paneGroup = nullptr;
    QAction* paneActions[6] = {};
    // The pane-count button checked last; none at first.
    QToolButton* checkedButton = nullptr;

    CVoiceControl* voiceControl() const { return m_voice.get(); }

signals:
    void changePageNum(int);
    void stopPlay();
    void capture();
    void record(bool);
    void wndBtnClicked(Btn_Type_EX btnType);

public slots:
    // Checks the pane-count button or action for nNum; other counts leave
    // none checked.
    void SetShowWndNo(int nNum);
    void onFrameButtonClick(QAction* action);
    void OnWndBtnClicked();
    // Record (1) and sound (3) take nState != 0 as their check state.
    void setWndBtnState(Btn_Type_EX btnType, int nState);

private:
    // The volume menu has no parent: the bar owns it.
    std::unique_ptr<CVoiceControl> m_voice;
};
