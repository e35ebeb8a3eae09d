/* Corsane.h - the record-stream parser.
 *
 * A parser takes the bytes of a record stream (Corsane/FORMAT.md) in pieces
 * of any size and hands back one frame at a time. Frames may straddle pieces;
 * garbage, cut frames and headers with impossible values are skipped and the
 * parser resynchronises on the next frame start. Nothing read from the
 * stream is trusted.
 *
 * Operation table. The numbers are the operations' fixed ordinals; ELF
 * links by name, so they only document which operation a number means.
 *
 *   1  H264_PARSER_Destroy
 *   2  H264_PARSER_InputData
 *   3  H264_PARSER_Reset
 *   4  H264_PARSER_GetNextFrame
 *   5  H264_PARSER_SeekHelper
 *   6  (not assigned)
 *   7  H264_PARSER_Create
 *
 * Calling order: Create, Reset, then repeatedly InputData followed by
 * GetNextFrame until it yields null, then Destroy. A handle is used by one
 * thread at a time; different handles are independent.
 *
 * Stream types (Create and Reset):
 *   H264_PARSER_STREAM_PLAY (0)   a stream read to play, copy or convert it;
 *   H264_PARSER_STREAM_SEARCH (2) a stream read to find a position in it.
 * Both are split in the same way; any other type is refused.
 */
#ifndef CORSANE_H
#define CORSANE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define H264_PARSER_STREAM_PLAY 0
#define H264_PARSER_STREAM_SEARCH 2

/* Frame types */
#define H264_PARSER_TYPE_VIDEO 1
#define H264_PARSER_TYPE_AUDIO 2
#define H264_PARSER_TYPE_INFO 3

/* Video subtypes: 0 and 7 are key frames, anything else is not. */
#define H264_PARSER_SUBTYPE_KEY 0     /* entry point: play may start here */
#define H264_PARSER_SUBTYPE_VIDEO 1   /* non-key picture */
#define H264_PARSER_SUBTYPE_PENDING 2 /* pending bytes (00 00 01 F9) */
#define H264_PARSER_SUBTYPE_INTRA 7   /* key frame that is no entry point */

/* Info subtype that play drops */
#define H264_PARSER_SUBTYPE_INFO_TEXT 0
#define H264_PARSER_SUBTYPE_INFO_QUIET 6

/* Codings */
#define H264_PARSER_CODING_H264 2
#define H264_PARSER_CODING_H265 5
#define H264_PARSER_CODING_G711A 14

/* InputData results */
#define H264_PARSER_OK 0
#define H264_PARSER_ERR_ARGS (-1)   /* null handle, or null data with a length */
#define H264_PARSER_ERR_MEMORY (-2) /* the bytes could not be buffered; nothing taken */

/* One frame. Fields the stream does not give are 0: a frame whose date and
 * time are unknown (see FORMAT.md, "Context") has year 0 and time stamp 0.
 * Callers may copy the first 144 bytes. */
typedef struct H264_PARSER_FRAME {
    const uint8_t* frame;      /*   0 whole frame: header and payload */
    const uint8_t* payload;    /*   8 payload; an info payload is NUL-terminated text */
    uint32_t frameLength;      /*  16 header + payload */
    uint32_t payloadLength;    /*  20 */
    uint32_t type;             /*  24 H264_PARSER_TYPE_* */
    uint32_t subtype;          /*  28 H264_PARSER_SUBTYPE_*; info frames: as written */
    uint32_t coding;           /*  32 video 2/5, audio 14; info: the video coding */
    uint32_t year;             /*  36 four digits */
    uint32_t month;            /*  40 */
    uint32_t day;              /*  44 */
    uint32_t hour;             /*  48 */
    uint32_t minute;           /*  52 */
    uint32_t second;           /*  56 */
    uint32_t timeStamp;        /*  60 seconds since 1970-01-01 on the recorder's clock, no zone */
    uint32_t frameRate;        /*  64 of the key frame the frame belongs to */
    uint32_t width;            /*  68 */
    uint32_t height;           /*  72 */
    uint32_t reserved76;       /*  76 zero */
    uint32_t audioChannels;    /*  80 of the latest audio frame */
    uint32_t audioBits;        /*  84 */
    uint32_t audioSampleRate;  /*  88 */
    uint32_t reserved92;       /*  92 zero */
    uint64_t streamOffset;     /*  96 offset of the frame's first byte among the bytes fed
                                *     since Create or the last discarding Reset */
    uint8_t reserved[40];      /* 104 zero */
} H264_PARSER_FRAME;

typedef struct CorsaneParser* H264_PARSER_HANDLE;

/* 7: a parser for stream type 0 or 2; null for another type or without memory. */
H264_PARSER_HANDLE H264_PARSER_Create(int streamType);

/* 1: frees the parser and everything it buffered; null is ignored. */
void H264_PARSER_Destroy(H264_PARSER_HANDLE parser);

/* 2: appends length bytes to the stream. Bytes are never dropped: the call
 * either buffers all of them (H264_PARSER_OK) or none (an error). */
int H264_PARSER_InputData(H264_PARSER_HANDLE parser, const uint8_t* data, uint32_t length);

/* 4: the next whole frame, or null at once when none is buffered. The record
 * and the bytes it points to stay valid until the next call on the handle. */
const H264_PARSER_FRAME* H264_PARSER_GetNextFrame(H264_PARSER_HANDLE parser);

/* 3: discard != 0 forgets every buffered byte and the stream context (time
 * anchor, key-frame parameters) and restarts stream offsets at 0, for a
 * caller that has moved in the file; discard == 0 keeps everything.
 * streamType 0 or 2 becomes the parser's type; other values leave it. */
void H264_PARSER_Reset(H264_PARSER_HANDLE parser, int discard, int streamType);

/* 5: the next buffered entry point (a video key frame of subtype 0) for
 * positioning, or null when none is buffered. Frames before it are consumed
 * and skipped; the frames after it stay for GetNextFrame. Validity as for
 * GetNextFrame. */
const H264_PARSER_FRAME* H264_PARSER_SeekHelper(H264_PARSER_HANDLE parser);

#ifdef __cplusplus
#define CORSANE_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define CORSANE_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
CORSANE_STATIC_ASSERT(sizeof(void*) == 8, "the frame record has the 64-bit layout");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, payload) == 8, "payload");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, frameLength) == 16, "frameLength");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, payloadLength) == 20, "payloadLength");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, type) == 24, "type");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, subtype) == 28, "subtype");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, coding) == 32, "coding");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, year) == 36, "year");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, month) == 40, "month");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, day) == 44, "day");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, hour) == 48, "hour");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, minute) == 52, "minute");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, second) == 56, "second");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, timeStamp) == 60, "timeStamp");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, frameRate) == 64, "frameRate");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, width) == 68, "width");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, height) == 72, "height");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, audioChannels) == 80, "audioChannels");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, audioBits) == 84, "audioBits");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, audioSampleRate) == 88, "audioSampleRate");
CORSANE_STATIC_ASSERT(offsetof(H264_PARSER_FRAME, streamOffset) == 96, "streamOffset");
CORSANE_STATIC_ASSERT(sizeof(H264_PARSER_FRAME) == 144, "callers copy 144 bytes");

#ifdef __cplusplus
}
#endif

#endif
