// Sound output of the audio task: the output base and its factory.
#pragma once

#include <cstdint>

class CAudioRender {
public:
    virtual ~CAudioRender() = default;
    // 0 on success, negative on failure.
    virtual int Init(int channels, int sampleRate, int bits) = 0;
    virtual int Close() = 0;
    // Plays length bytes of interleaved PCM; returns once the output can
    // take more, which paces the caller. The last three words are unused.
    virtual int Write(const void* data, uint32_t length, uint32_t reserved, uint32_t sampleRate,
                      uint32_t bits) = 0;
    virtual bool SetVolume(int percent) = 0;
    // Plays factor times faster (speed levels); factors of 0 or less are
    // ignored.
    virtual void SetRate(float factor) = 0;
};

// Every type gives a new CPcmRender on the default device.
CAudioRender* CreateAudioRender(int type);
// The renderer's Init; true when it did not fail.
bool InitAudioRender(CAudioRender* render, int channels, int sampleRate, int bits);
