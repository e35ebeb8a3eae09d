#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CAviFile.h"
#include "CCritSecs.h"
#include "G726State.h"
#include "ObdRecord.h"

// The 16-byte header in front of every frame the reader hands an exporter,
// and of the stream header it builds while the exporter has no open file.
struct StreamHeader
{
    static constexpr uint32_t kMagic = 0xA5010000;
    static constexpr size_t kSize = 16;
    uint32_t magic = kMagic;
    uint32_t lenFlags = 0;  // length x 256; bits 2-3 audio kind
    uint32_t flags = 0;     // bits 2-6 fps, 8-11 picture-size index, 13 following, 14 video, 16-18 G.726
    uint32_t time = 0;      // seconds

    static bool Read(const uint8_t* p, size_t len, StreamHeader* out);
    void Write(uint8_t* p) const;
};

// Frame types the exporter takes (the reader's types; 0x100 audio).
enum ExportFrameType
{
    kExportKey = 17,
    kExportFollowing = 18,
    kExportObd = 21,
    kExportAudio = 0x100,
};

// Exports one channel: frames to an AVI (H.264 as stored, audio as PCM),
// OBD records to a SubRip file and a CSV table named after each AVI. A new
// file begins once the split size has been written.
class CRecordCtx
{
public:
    static constexpr uint64_t kSplitBytes = 0x1F400000;  // 500 MiB
    static constexpr int kMsgFileOpened = 1434;
    static constexpr int kMsgFileClosed = 1435;

    // Notify(message, file name): an AVI file was opened or closed.
    using Notify = std::function<void(int, const std::string&)>;

    // base: output base name; channel 0..3 (files "-CHN01".."-CHN04").
    CRecordCtx(std::string base, int channel, Notify notify = {});
    ~CRecordCtx();
    CRecordCtx(const CRecordCtx&) = delete;
    CRecordCtx& operator=(const CRecordCtx&) = delete;

    void SetSplitBytes(uint64_t bytes) { m_splitBytes = bytes; }
    // Units of the subtitles (as DvxCtrl_SetEdrUnits); time-zone offset in
    // seconds added to the record time of the CSV rows.
    void SetUnits(int speedUnit, int temperatureUnit);
    void SetTimeZone(int seconds) { m_tzOffset = seconds; }

    // One frame: frame = its StreamHeader followed by its bytes. stream =
    // the stream header (and the extra data behind it) that opens a file
    // when none is open. False once the export of the channel has stopped
    // on an error.
    bool Write(int type, const uint8_t* stream, size_t streamLen, const uint8_t* frame,
               size_t frameLen);
    // Closes the current file (and its subtitles and table).
    void Stop();

    bool Failed() const { return m_failed; }
    // Names of the AVI files kept so far.
    std::vector<std::string> Files() const;

private:
    bool OpenFile(const uint8_t* stream, size_t streamLen, uint32_t keyFlags);
    void CloseFile();
    bool WriteObd(const StreamHeader& h, const uint8_t* data, size_t len);
    void FlushCues(uint32_t nextSecond);
    bool WriteAudioFrame(const uint8_t* data, size_t len);

    mutable CCritSecs m_lock;
    std::string m_base;
    int m_channel;
    Notify m_notify;
    uint64_t m_splitBytes = kSplitBytes;
    int m_speedUnit = 0;
    int m_tempUnit = 0;
    int m_tzOffset = 0;

    CAviFile m_avi;
    std::string m_fileBase;  // current file's name without ".avi"
    bool m_failed = false;
    int m_counter = 0;
    uint8_t m_audioCode = '@';
    G726State m_g726;
    uint32_t m_firstTime = 0;
    std::vector<std::string> m_files;

    FILE* m_srt = nullptr;
    int m_cue = 0;
    FILE* m_csv = nullptr;
    bool m_haveSecond = false;
    uint32_t m_obdSecond = 0;
    std::vector<ObdRecord> m_pending;
    // The OBD record that came before a file opened: a second's record
    // precedes its key picture.
    StreamHeader m_earlyObdHeader;
    std::vector<uint8_t> m_earlyObd;
    std::vector<uint8_t> m_pcm;
};
