// The card's car_set files into their readers: every value a reader gives
// is one its list offers, and writing it back reads back the same.
#include <cstdint>
#include <cstdlib>

#include "CarSetFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int audio = DecodeAudioConfig(data, size);
    const int sensor = DecodeSensorConfig(data, size);
    const int camera = DecodeCameraConfig(data, size);
    if (audio < 0 || audio > 1 || sensor < 0 || sensor >= kSensorLevels || camera < 0 || camera >= kCameraLevels)
        std::abort();
    const auto a = EncodeAudioConfig(audio);
    const auto s = EncodeSensorConfig(sensor);
    const auto c = EncodeCameraConfig(camera);
    if (DecodeAudioConfig(a.data(), a.size()) != audio ||
        DecodeCameraConfig(reinterpret_cast<const uint8_t*>(c.data()), c.size()) != camera)
        std::abort();
    // "Normal" and "Off" share a threshold: only the enabled byte tells them apart.
    if (DecodeSensorConfig(s.data(), s.size()) != sensor)
        std::abort();
    return 0;
}
