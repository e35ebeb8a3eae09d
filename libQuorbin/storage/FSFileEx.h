// CFSFileEx: one record file read as a byte stream, either a file of a YDT
// disk (disk, partition, first cluster) read through a 32 KiB window, since
// the file system reads whole sectors only, or a local backup file. Every
// call into the file system holds the record-file lock. Sizes and positions
// are 64-bit.
#pragma once

#include <cstdint>

#include "file/ydt_file.h"
#include "storage/FSFile.h"
#include "storage/ydt_datetime.h"

class CPacket;

// What GetFileInfo fills.
struct FSFileDescription {
    uint8_t channel;
    uint8_t AV;
    uint8_t stream_type;
    uint8_t alarm;  // disk files only
    ydt_datetime start;
    ydt_datetime end;
    uint32_t length_kb;
    uint32_t cluster_kb;  // disk files only
};

class CFSFileEx {
public:
    CFSFileEx();
    virtual ~CFSFileEx();
    CFSFileEx(const CFSFileEx&) = delete;
    CFSFileEx& operator=(const CFSFileEx&) = delete;

    // A file of a YDT disk by its first cluster; flag must be 0 (reading).
    bool Open(int disk, int part, uint32_t firstCluster, int flag);
    // A local file; flag must be 0 (reading).
    bool OpenPath(const char* path, int flag);
    bool IsOpen() const;
    uint8_t IsDisk() const { return m_disk; }

    // Bytes read (fewer at the end of the file, 0 on failure).
    uint32_t Read(void* buf, uint32_t count);
    // Whether a read of the open disk file failed (bytes its entry counts
    // could not be read).
    bool HasReadFailed() const { return m_readFailLogged; }
    uint64_t Tell();
    uint32_t GetLengthKB();
    // origin 0 begin, 1 current, 2 end. The new position, or -1 for another
    // origin, a target before 0 or past the end, or a failed move.
    int64_t Seek(int64_t offset, uint32_t origin);
    bool Close();
    bool GetFileInfo(FSFileDescription* out);
    // Positions the file at a time of day. mode 1 (or any local file) then
    // refines the position to the key frame 1-2 seconds before the time;
    // mode kSeekKeyPicture to the key picture at or before the first
    // picture of the time's second, where a copy of that second starts.
    static constexpr int kSeekKeyPicture = 2;
    bool SeekDateTime(const ydt_datetime& time, int mode);

    // Record kind 0-8 to its letter ('?' for others).
    static char KindLetter(int kind);
    // Record type to the file search's type mask (0 for unknown types).
    static uint32_t TypeMask(int type);

private:
    bool RefreshLength();
    bool RefreshPosition();
    bool FillWindow(uint64_t at);
    // Logs the first failed read of the open file (a bad or cut-short
    // disk); later failures of the same file stay quiet.
    void ReadFailed(uint64_t at);
    void ReleaseWindow();
    uint32_t ReadDisk(unsigned char* buf, uint32_t count);
    int64_t SeekDisk(int64_t offset, uint32_t origin);
    bool LocalFileInfo(FSFileDescription* out);
    void Refine(const FSFileDescription& info, const ydt_datetime& time, bool toKey);
    bool FindEntry(struct CorsaneParser* parser, uint8_t* buf, const FSFileDescription& info,
                   const ydt_datetime& time, uint64_t* foundAt);
    bool FindKey(struct CorsaneParser* parser, uint8_t* buf, const FSFileDescription& info,
                 const ydt_datetime& time, uint64_t* foundAt);
    bool StepBack(struct CorsaneParser* parser, uint64_t* feedStart);

    static constexpr uint64_t kNoWindow = UINT64_MAX;

    CFSFile m_file;
    uint8_t m_disk = 1;
    CPacket* m_window = nullptr;
    unsigned char* m_windowData = nullptr;
    FILEHANDLE m_handle = nullptr;
    bool m_localOpen = false;
    uint64_t m_position = 0;
    uint64_t m_windowStart = kNoWindow;
    uint64_t m_length = 0;
    uint64_t m_endLimit = 0;  // reads stop here; 0 for none (nothing sets one yet)
    uint32_t m_write = 0;
    uint32_t m_windowLength = 0;
    // The disk file open, for the read-failure line.
    int m_fileDisk = -1, m_filePart = -1;
    uint32_t m_fileCluster = 0;
    bool m_readFailLogged = false;
};
