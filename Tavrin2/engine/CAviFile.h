#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A RIFF AVI file written by our own code: one video stream ("vids",
// handler "AVC1", H.264 chunks as stored) and an optional PCM audio stream
// ("auds", 16-bit, 8000 Hz, mono) made with the first audio chunk. The
// headers are written into a fixed space at the file start when the file
// is closed; the index follows the data. Files stay below 1 GiB (the
// exporter splits at 500 MiB), so no extended index is needed.
class CAviFile
{
public:
    // Largest extra data (codec set-up bytes) the video format may carry.
    static constexpr size_t kMaxExtraData = 1024;

    CAviFile() = default;
    virtual ~CAviFile();
    CAviFile(const CAviFile&) = delete;
    CAviFile& operator=(const CAviFile&) = delete;

    // Creates the file anew. False when it cannot be created or the
    // size or rate is not positive.
    virtual bool Create(const std::string& name, int width, int height, int fps,
                        const uint8_t* extra = nullptr, size_t extraLen = 0);
    // Writes the headers and the index and closes the file; false when a
    // write failed. Nothing happens when no file is open.
    virtual bool Close();
    virtual bool IsOpen() const { return m_file != nullptr; }
    // One picture; only key pictures carry the key-frame flag in the index.
    virtual bool WriteVideo(const uint8_t* data, size_t len, bool key);
    // 16-bit PCM samples (len even).
    virtual bool WriteAudio(const uint8_t* data, size_t len);

    uint32_t VideoFrames() const { return m_frames; }
    uint64_t AudioBytes() const { return m_audioBytes; }
    // Bytes of chunks written so far (headers and index not counted).
    uint64_t DataBytes() const { return m_moviBytes; }
    const std::string& Name() const { return m_name; }

private:
    struct IndexEntry
    {
        uint32_t id;
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };
    bool WriteChunk(uint32_t id, const uint8_t* data, size_t len, uint32_t flags);
    std::vector<uint8_t> BuildHeaders() const;

    FILE* m_file = nullptr;
    std::string m_name;
    int m_width = 0;
    int m_height = 0;
    int m_fps = 0;
    std::vector<uint8_t> m_extra;
    bool m_hasAudio = false;
    bool m_failed = false;
    uint32_t m_frames = 0;
    uint64_t m_audioBytes = 0;
    uint64_t m_moviBytes = 0;  // behind the "movi" type word
    uint32_t m_maxChunk = 0;
    std::vector<IndexEntry> m_index;
};
