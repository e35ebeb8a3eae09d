// The recorder's configuration files in the card's "car_set" folder, each
// written under its name and again under its name + "2". Numbers are
// little-endian; the last word of the binary files is the XOR of the words
// before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

constexpr uint32_t kAudioConfigMagic = 0x115533AA;
constexpr uint32_t kSensorConfigMagic = 0xD8AA55D9;
constexpr size_t kAudioConfigSize = 12;
constexpr size_t kSensorConfigSize = 20;
constexpr size_t kCarTimeSize = 20;
constexpr int kSensorLevels = 6;    // "Off" .. "Heavy"
constexpr int kCameraLevels = 5;    // "Light" .. "Heavy"
constexpr int kDefaultSensorLevel = 3;
constexpr int kDefaultCameraLevel = 2;

// Threshold of a G-sensor level (0..5); the "Normal" one for a level out of
// range.
uint16_t SensorThreshold(int level);

// The files' bytes.
std::vector<uint8_t> EncodeAudioConfig(int on);
std::vector<uint8_t> EncodeSensorConfig(int level);
std::string EncodeCameraConfig(int level);
// The calendar fields of t.
std::vector<uint8_t> EncodeCarTime(const std::tm& t);

// Values read from bytes: the defaults (audio on, level 3, camera level 2)
// unless the bytes are a whole, valid file.
int DecodeAudioConfig(const uint8_t* data, size_t size);
int DecodeSensorConfig(const uint8_t* data, size_t size);
int DecodeCameraConfig(const uint8_t* data, size_t size);

// Writers: the file made or replaced; false when it cannot be created or
// fully written.
bool WriteAudioConfig(const std::string& path, int on);
bool WriteSensorConfig(const std::string& path, int level);
bool WriteCameraConfig(const std::string& path, int level);
bool WriteCarTime(const std::string& path, const std::tm& t);

// Readers: the defaults when the file cannot be read.
int ReadAudioConfig(const std::string& path);
int ReadSensorConfig(const std::string& path);
int ReadCameraConfig(const std::string& path);
