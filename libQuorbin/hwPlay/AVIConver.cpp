/*
 * Converts a recorded stream file into an AVI file. Init checks and stores the paths and opens the
 * target; Main then reads the source in blocks, feeds them to the parser and writes the video and
 * audio frames it yields. Progress goes to the callback as percentages, followed by 10000 for
 * success or -1 for failure.
 */
#include "hwPlay/AVIConver.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Corsane.h"
#include "api/HwPlayLog.h"
#include "hwPlay/AviWriter.h"

namespace {
constexpr size_t kBlock = 64 * 1024;
}

AVIConver::~AVIConver()
{
    // Main uses the members, so it must have ended before they go away. A writer still present
    // after the join belongs to an Init whose Main never ran.
    CThread::SignalStop();
    CThread::Join();
    if (m_writer != nullptr)
        AviClose(m_writer, m_codec);
}

bool AVIConver::Init(const char* source, const char* target, DiskExtractProgress progress,
                     void* user)
{
    // Reset before the checks, so a failed Init does not leave the state of an earlier one at
    // kReady.
    m_state = kIdle;
    m_progress = nullptr;
    m_user = nullptr;
    m_result = -1;
    if (source == nullptr || target == nullptr || *source == '\0' || *target == '\0')
        return false;
    // Equal length is refused too, because the terminator needs a byte; the copies below therefore
    // never cut a path short.
    if (std::strlen(source) >= sizeof m_source || std::strlen(target) >= sizeof m_target)
        return false;
    std::snprintf(m_source, sizeof m_source, "%s", source);
    std::snprintf(m_target, sizeof m_target, "%s", target);
    m_codec = 0;
    if (m_writer != nullptr)
        AviClose(m_writer, m_codec);  // an earlier Init that never ran
    m_writer = AviCreate(m_target);
    if (m_writer == nullptr)
        return false;
    m_progress = progress;
    m_user = user;
    m_state = kReady;
    return true;
}

void AVIConver::Report(int value)
{
    if (m_progress != nullptr)
        m_progress(value, m_user);
}

void AVIConver::Main()
{
    FILE* in = std::fopen(m_source, "rb");
    AviWriter* writer = m_writer;
    // Main owns the writer from here on; clearing the member keeps the destructor from closing it
    // a second time.
    m_writer = nullptr;
    H264_PARSER_HANDLE parser = H264_PARSER_Create(H264_PARSER_STREAM_PLAY);
    std::vector<uint8_t> block;
    bool readFailed = false;
    if (in == nullptr || writer == nullptr || parser == nullptr) {
        HwPlayWriteLog(1, "AVIConver::Main", "cannot convert %s to %s", m_source, m_target);
        readFailed = true;
    } else {
        block.resize(kBlock);
        int64_t total = 0;
        if (std::fseek(in, 0, SEEK_END) == 0)
            total = std::ftell(in);
        std::rewind(in);
        int64_t done = 0;
        bool started = false;
        while (!IsStopping()) {
            const size_t n = std::fread(block.data(), 1, block.size(), in);
            if (n == 0)
                break;
            if (H264_PARSER_InputData(parser, block.data(), static_cast<uint32_t>(n)) != 0) {
                readFailed = true;
                break;
            }
            // Takes out all finished frames before the next block goes in; one block may hold
            // several frames or none.
            while (const H264_PARSER_FRAME* f = H264_PARSER_GetNextFrame(parser)) {
                if (f->frameLength == 0 || f->type == H264_PARSER_TYPE_INFO)
                    continue;
                if (f->payloadLength == 0) {
                    started = false;  // a break in the recording
                    continue;
                }
                if (f->type == H264_PARSER_TYPE_VIDEO && f->subtype == H264_PARSER_SUBTYPE_KEY)
                    started = true;
                // Writing begins at a video key frame, since later frames cannot be decoded
                // without one. After a break, frames are dropped until the next key frame.
                if (!started)
                    continue;
                if (f->coding == H264_PARSER_CODING_H264)
                    m_codec = 0;
                else if (f->coding == H264_PARSER_CODING_H265)
                    m_codec = 1;
                if (f->type == H264_PARSER_TYPE_VIDEO || f->type == H264_PARSER_TYPE_AUDIO)
                    AviWriteFrame(writer, f->frame, f->frameLength, f);
            }
            done += static_cast<int64_t>(n);
            // For a file of 150000 bytes the blocks report 43 and 87; the last one reaches the
            // total and is left to the 100 after the loop. If the size is unknown, total is 0 and
            // no percentages appear.
            if (done < total && total > 0)
                Report(static_cast<int>(done * 100 / total));
        }
        // A stop request counts as failure, since the target may hold only part of the recording.
        if (std::ferror(in) || IsStopping())
            readFailed = true;
        Report(100);
    }
    if (in != nullptr)
        std::fclose(in);
    H264_PARSER_Destroy(parser);
    // The codec is learnt from the frames, so the writer is told only at closing. It is closed
    // after read failures as well, to release it.
    const int closed = writer != nullptr ? AviClose(writer, m_codec) : -1;
    m_result = (closed == 0 && !readFailed) ? 0 : -1;
    m_state = kFinished;
    // Result and state are set before this last report, so the callback already finds them final.
    Report(m_result == 0 ? 10000 : -1);
}
