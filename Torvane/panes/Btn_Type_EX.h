// Codes of the pane buttons, reported by the panes and the monitor tool bar.
#pragma once

#include <QMetaType>

enum Btn_Type_EX {
    BTN_STOP = 0,
    BTN_RECORD = 1,
    BTN_CAPTURE = 2,
    BTN_SOUND = 3,
    BTN_OPEN = 4,
    BTN_PLAY = 5,
    BTN_FAST = 6,
    BTN_SLOW = 7,
    BTN_CONFIG = 8,
};
Q_DECLARE_METATYPE(Btn_Type_EX)
