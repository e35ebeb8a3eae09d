// The volume pop-up of the monitor tool bar: an empty menu of fixed size.
#pragma once

#include <QMenu>

class CVoiceControl : public QMenu {
    Q_OBJECT
public:
    CVoiceControl();
    ~CVoiceControl() override;
};
