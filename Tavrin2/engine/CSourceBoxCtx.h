#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CSourceCtx.h"
#include "CStoReader.h"
#include "CUnitSplitter.h"
#include "CardBackup.h"
#include "CardIndex.h"

// The reader of a card or ".sd" backup: walks the blocks of the record list
// 16 KiB at a time, checks every chunk against its block, and hands the
// chunks' frames to the controller's channels (play), exporters (range
// export) or a raw backup (record export). Seeks land on the nearest block.
class CSourceBoxCtx : public CSourceCtx
{
public:
    enum Mode { kPlay, kRangeExport, kRecordExport };
    static constexpr size_t kMaxRecords = kSdMaxBlocks;

    explicit CSourceBoxCtx(CDvxCtrl* ctrl);
    ~CSourceBoxCtx() override;

    // drive >= 0: a card; else the ".sd" file at path.
    bool OpenInput(int drive, const std::string& path);
    void Close();
    bool IsOpen() const { return m_in.IsOpen(); }

    bool LoadRecordList();
    const std::vector<CardBlock>& Records() const { return m_index.Blocks(); }
    const CardDataEnd& DataEnd() const { return m_index.DataEnd(); }
    const CardBlock* FirstRecord() const;
    const CardBlock* FindRecord(const CardBlock* record) const;

    void SelectPlay(const CardBlock* record, int event);
    bool SelectRange(const CardBlock* record, int event, int64_t start, int64_t end);
    // Explicit records of a record export: the first must be valid; at most
    // kMaxRecords in all.
    bool AddRecords(const CardBlock* const* records, size_t count);
    void SetMode(Mode mode, const std::string& output = {});

    // Opens the output of a record export and starts the thread.
    bool Open();
    void Stop(int ms) override;

    // Play: why the walk ended early, when a chunk could not be read (the
    // end marks that follow say so): the reader's error, the time of the
    // last chunk read (-1 when none) and the start of the record that
    // could not be read on. Cleared when a seek restarts the walk. Any thread.
    struct ReadFailure {
        bool failed = false;
        std::string text;
        int64_t lastRead = -1;
        int64_t record = -1;
    };
    ReadFailure LastReadFailure() const;

    bool GetCurrentChunkRecord(CardChunkRecord* out);
    // Play: a chunk becomes the current one, and is posted, once a picture
    // of it or of a later chunk shows (the vehicle data then belongs to
    // the picture on screen). Any thread.
    void ShowChunks(uint32_t upTo);
    // The start chunk of an event entry, bounded to the block.
    static uint32_t EventStartChunk(const CardBlockRecord& r, int event);

protected:
    void Loop() override;

private:
    const std::vector<CardBlock>& List() const;
    size_t StartIndex() const;
    bool ReadChunk(const CardBlock& b, uint32_t k, bool* continues);
    // Seek: moves (bi, k) towards the pending time; true while it is
    // pending. Play forward lands on the first chunk of the second sought,
    // backward play on its last, so that every channel's chunk of that
    // second is handed over.
    bool ServeSeek(int seek, bool backward, size_t* bi, uint32_t* k, int64_t chunkTime);
    void HandOver(int channel, int speed, const CardChunkRecord& c);
    void PutVideo(int channel, int type, const uint8_t* data, size_t len, bool backward, uint32_t time, uint32_t flags);
    void PutAudio(int channel, const uint8_t* data, size_t len, uint32_t time);
    void Export(int channel, int type, const uint8_t* data, size_t len, const CardChunkRecord& c);
    void ResetDemux(int channel, bool clearQueue);
    void ResetAll();
    void ClearSeek(int seek);
    void EndMarks();
    // A break in the chunk counters of the walk: the frames gathered so
    // far are queued and the demultiplexers start anew, queues kept.
    void NextRun();
    // Play: the frame being gathered goes to the channel's queue.
    void FlushDemux(int channel);
    // The chunk becomes the source's current one and goes to the owner.
    void PublishChunk(const CardChunkRecord& c);
    void Finish(bool ok, const std::string& error);
    bool WaitForSeekOrStop();

    CStoReader m_in;
    CCardBackupWriter m_out;
    std::string m_outPath;
    Mode m_mode = kPlay;
    bool m_isCard = false;
    CCardIndex m_index;
    bool m_loaded = false;
    std::vector<CardBlock> m_explicit;
    CardBlock m_start{};
    bool m_hasStart = false;
    int m_event = 0;
    std::vector<uint8_t> m_chunk;

    std::mutex m_chunkLock;
    CardChunkRecord m_current{};
    bool m_hasCurrent = false;
    std::deque<std::pair<uint32_t, CardChunkRecord>> m_unshown;  // play: read, not shown yet
    std::mutex m_showLock;  // posts in chunk order
    uint32_t m_chunkNumber = 0;  // of the chunk being handed over

    struct Demux {
        CUnitSplitter split;
        int direction = 0;  // sign of the last hand-over's speed
        int lastSpeed = 1;
        bool hidden = false;
        uint8_t fps = 25;
        uint32_t time = 0;
    };
    std::array<Demux, 4> m_demux;
    int m_seekValue = 0;  // the pending seek being served
    int m_seekDir = 0;    // its stepping direction inside the block
    std::vector<uint8_t> m_frame;
    mutable std::mutex m_failLock;
    ReadFailure m_failure;
    bool m_exportFailed = false;
    std::string m_exportError;
};
