// The alarm pane: one stop button on the bar.
#pragma once

#include "CVideoWidget.h"

class QToolButton;

class CAlarmWidget : public CVideoWidget {
    Q_OBJECT
public:
    CAlarmWidget(QWidget* parent, int index);

    void setActive(bool bActive, bool bShow) override;
    virtual void setActive(bool bActive);
    QToolButton* stopButton() const { return m_stop; }

public slots:
    void slot_onStopClick();

private:
    QToolButton* m_stop = nullptr;
};
