/*
 * Builds a parentless menu of 30 by 70 pixels, which its creator must delete.
 */
#include "CVoiceControl.h"

CVoiceControl::CVoiceControl() : QMenu(nullptr)
{
    setFixedSize(30, 70);
}

CVoiceControl::~CVoiceControl() = default;
