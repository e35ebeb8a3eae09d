// One record file or picture file of a simulated channel, encoded into the
// record container: H.264 (or H.265) of the test pattern through FFmpeg,
// G.711 A-law of a tone per channel, and an info frame each second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FrameCode.h"
#include "Scenario.h"

// The code in the picture numbered index (from 0) of a file of the channel
// that starts at start with fps pictures a second.
framecode::FrameCode PictureCode(int channel, uint32_t start, int index, int fps);

// Where each frame starts in the file and its time stamp, so that the disk
// writer can give every cluster the time it was started.
struct CFrameMark {
    uint64_t offset;
    uint32_t stamp;
};

struct CRecordFile {
    int channel = 0;
    int kind = 0;          // index into "RAMCHISFNKG"
    bool picture = false;
    uint32_t start = 0;    // time stamps of the first and the last second
    uint32_t end = 0;
    std::vector<uint8_t> bytes;
    std::vector<CFrameMark> marks;
    int videoFrames = 0, keyFrames = 0, audioFrames = 0, infoFrames = 0;
};

// Encodes a record file of the channel over [start, start + seconds).
// False with a message when the encoder fails.
bool EncodeRecordFile(const CScenario& s, CRecordFile* file, int seconds, std::string* error);
// Encodes a picture file (the test pattern as a JPEG) at file->start.
bool EncodePictureFile(const CScenario& s, CRecordFile* file, std::string* error);

// The H.264 (or H.265) packets of the test pattern of a channel over
// [start, start + seconds): one per frame, in Annex B form.
struct CVideoPacket {
    std::vector<uint8_t> data;
    bool key;
};
bool EncodeVideoPackets(const CScenario& s, int channel, uint32_t start, int seconds,
                        std::vector<CVideoPacket>* out, std::string* error);

// G.711 A-law of one 16-bit sample.
uint8_t AlawEncode(int16_t sample);
