/*
 * Creates PCM renderers, which the caller then owns, and reduces Init's result to a bool that is
 * false for null too.
 */
#include "hwPlay/Render/AudioRender.h"

#include "hwPlay/Render/PcmRender.h"

CAudioRender* CreateAudioRender(int)
{
    return new CPcmRender();
}

bool InitAudioRender(CAudioRender* render, int channels, int sampleRate, int bits)
{
    return render && render->Init(channels, sampleRate, bits) >= 0;
}
