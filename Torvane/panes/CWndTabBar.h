// The page tabs above the video pane grid.
#pragma once

#include "CParalleTabBar.h"

class CWndTabBar : public CParalleTabBar {
public:
    explicit CWndTabBar(QWidget* parent)
        : CParalleTabBar(parent)
    {
        setFixedHeight(22);
    }
};
