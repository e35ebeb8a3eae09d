// The decoder pane: a video pane with nothing added.
#pragma once

#include "CVideoWidget.h"

class CDecoderWidget : public CVideoWidget {
public:
    CDecoderWidget(QWidget* parent, int index)
        : CVideoWidget(parent, index, 5)
    {
    }
};
