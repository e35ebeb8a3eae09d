#pragma once

#include <cstdint>
#include <string>

#include "CardRecords.h"
#include "CVideoCtx.h"

class CDvxCtrl;

// The engine's messages: posted from its threads; the dialogs turn them
// into queued events carrying the same numbers.
enum DvxMessageId {
    kDvxPictureSize = 1178,  // lParam: channel
    kDvxEnd = 1179,          // lParam: channel (end mark shown) or -1 (export finished)
    kDvxFileOpened = 1434,   // text: the exporter's file name
    kDvxFileClosed = 1435,
    kDvxChunk = 1524,        // chunk: the chunk record (host order)
};

struct DvxMessage {
    int id = 0;
    CDvxCtrl* ctrl = nullptr;  // wParam
    intptr_t lParam = 0;
    // 1179 with -1: 0 when the export completed, else the failure in text.
    // 1179 with a channel: 1 when play ended on a chunk that could not be
    // read, the reader's error in text, the time of the last chunk read in
    // time (-1: none) and the start of the record read in record.
    int status = 0;
    std::string text;
    int64_t time = -1;
    int64_t record = -1;
    CardChunkRecord chunk{};
};

class IDvxNotify
{
public:
    virtual ~IDvxNotify() = default;
    // Called on engine threads; must not call back into the controller.
    virtual void Post(const DvxMessage& message) = 0;
};

// A channel's output window: receives every drawn picture on the
// channel's video thread.
class IDvxVideoOut
{
public:
    virtual ~IDvxVideoOut() = default;
    virtual void Picture(VideoPicture&& picture) = 0;
    // Hidden while the channel's chunks carry no picture.
    virtual void SetHidden(bool /*hidden*/) {}
};
