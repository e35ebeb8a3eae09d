// The live-view pane: record, snapshot and colour buttons on the bar.
#pragma once

#include "CVideoWidget.h"

class CColorControlWidget;
class QToolButton;

// Builds on the base pane, which supplies the bar, the handle and the wiring to the grid; this
// class adds buttons and their state.
class CMonitorWidget : public CVideoWidget {
    Q_OBJECT
public:
    CMonitorWidget(QWidget* parent, int index, int osMajor);

    void setActive(bool bActive, bool bShow) override;
    void slot_setBtnCheck(Btn_Type_EX btnType, bool bCheck) override;
    void slot_resetWnd() override;
    // Clears both the button and the recording flag, without sending a command.
    void slot_StopRecord() override;

    // The colour panel the first live pane made; null before that.
    static CColorControlWidget* colorPanel();

    QToolButton* recordButton() const { return m_record; }
    QToolButton* snapshotButton() const { return m_snapshot; }
    QToolButton* colorButton() const { return m_color; }
    // The state last requested by a click or set through slot_setBtnCheck and slot_StopRecord; it
    // does not ask the library.
    bool recording() const { return m_recording; }

public slots:
    void slot_onAudioClick();
    void slot_onRecordClick();
    void slot_onStopClick();
    void slot_onCaptureClick();
    void onPtzClick();
    void onColorClick();

private:
    // Depends on the base constructor having made m_bar and m_barLayout with its closing stretch.
    QToolButton* makeButton(const QString& normal, const QString& selected);

    QToolButton* m_audio = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_record = nullptr;
    QToolButton* m_snapshot = nullptr;
    QToolButton* m_ptz = nullptr;
    QToolButton* m_color = nullptr;
    bool m_recording = false;
};
