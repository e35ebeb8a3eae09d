// CorsaneWriter.h - writes record streams and picture files in the container
// of FORMAT.md. Every call checks its values against what the container can
// hold and what the parser will read back; a refused call appends nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A date and time on the recorder's clock, 2000-01-01 to 2063-12-31.
struct CorsaneTime {
    int year, month, day, hour, minute, second;
};

// Seconds since 1970-01-01 of a valid time, counted without a time zone
// (the frames' time stamp); 0 for an invalid one.
uint32_t CorsaneTimeStamp(const CorsaneTime& t);
CorsaneTime CorsaneTimeFromStamp(uint32_t stamp);

// Appends the frames of one stream to a byte vector. Non-key video and audio
// frames carry only the low bits of their time: each must lie within 511
// (video) or 255 (audio) seconds of the time of the frame with a time written
// before it, as the parser reconstructs it from there.
class CCorsaneWriter {
public:
    explicit CCorsaneWriter(std::vector<uint8_t>* out) : m_out(out) {}

    // coding 2 (H.264) or 5 (H.265); subtype 0 (entry point) or 7; frame
    // rate 1-31; width and height multiples of 8 from 8 to 8184; payload
    // 1 to 4 MiB - 1 bytes of Annex B data.
    bool KeyFrame(const CorsaneTime& t, int coding, int subtype, int frameRate, int width,
                  int height, const uint8_t* payload, size_t length);
    // A non-key picture of the current group, 0 to 4 MiB - 1 bytes.
    bool VideoFrame(const CorsaneTime& t, const uint8_t* payload, size_t length);
    // Pending bytes (00 00 01 F9) for the next non-key frame, 1 to 119 bytes.
    bool PendingBytes(const uint8_t* payload, size_t length);
    // coding 1-31 (14 G.711 A-law), 1 or 2 channels, 8 or 16 bits per
    // sample, a rate of 8000, 11025, 16000, 22050, 32000, 44100 or 48000,
    // 1 to 4096 payload bytes.
    bool AudioFrame(const CorsaneTime& t, int coding, int channels, int bits, int sampleRate,
                    const uint8_t* payload, size_t length);
    // Text without NUL, at most 4095 bytes; subtype 0-255.
    bool InfoFrame(const CorsaneTime& t, int subtype, const char* text);

private:
    bool PartialTime(const CorsaneTime& t, int bits, uint32_t* low);
    bool Append(const uint8_t* header, size_t headerLength, const uint8_t* payload,
                size_t length);

    std::vector<uint8_t>* m_out;
    bool m_haveAnchor = false;
    uint32_t m_anchor = 0;
};

// A picture file: the 16-byte header and a JPEG picture.
struct CorsanePicture {
    CorsaneTime time;
    int width, height;
    const uint8_t* data; // the JPEG bytes
    size_t length;
};

// Appends a picture file: width and height 1-65535, a JPEG (starting FF D8)
// of at most 16 MiB.
bool CorsaneWritePicture(std::vector<uint8_t>* out, const CorsaneTime& t, int width, int height,
                         const uint8_t* jpeg, size_t length);
// Reads the header of a picture file of `size` bytes; false when it is not
// one or its length runs past the file.
bool CorsaneReadPicture(const uint8_t* file, size_t size, CorsanePicture* out);
