/* Quorbin.h - the flat C interface of libQuorbin.
 *
 * Every record below is little-endian and laid out exactly as listed; the
 * static asserts at the end pin sizes and offsets. All functions may be
 * called from C or C++. Strings are UTF-8 paths and texts.
 */
#ifndef QUORBIN_H
#define QUORBIN_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(QUORBIN_BUILDING)
#define QUORBIN_API __attribute__((visibility("default")))
#else
#define QUORBIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Native window handle: the X11 window id (XID) of the caller's drawing
 * surface, carried in a pointer-sized value. */
typedef void* QUORBIN_HWND;
#ifndef QUORBIN_NO_HWND
typedef QUORBIN_HWND HWND;
#endif

/* A day. Passed by value as one 64-bit value. */
typedef struct DISK_FILE_DATE {
    int32_t year;   /* four digits */
    uint16_t month; /* 1-12 */
    uint16_t day;   /* 1-31 */
} DISK_FILE_DATE;

/* A date-time; its first 8 bytes are a DISK_FILE_DATE. */
typedef struct DISK_FILE_DATETIME {
    int32_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;   /* 0-23 */
    uint16_t minute;
    uint16_t second;
    uint16_t spare;  /* zero */
} DISK_FILE_DATETIME;

typedef struct DISK_FILE_TIMESPAN {
    DISK_FILE_DATETIME start;
    DISK_FILE_DATETIME end;
} DISK_FILE_TIMESPAN;

/* AV values of DISK_FILE_INFO::av */
#define DISK_FILE_AV_PICTURE 0
#define DISK_FILE_AV_VIDEO 1
#define DISK_FILE_AV_LOCAL 3 /* a file of a local backup folder; counts as video */

/* One record file, as the file finders copy it out. */
typedef struct DISK_FILE_INFO {
    char name[256];        /* all zero for files on a disk */
    int32_t av;            /* DISK_FILE_AV_* */
    int32_t kind;          /* 0 normal record, 1-8 alarm kinds */
    uint32_t lengthKB;
    uint16_t startHour, startMinute, startSecond;
    uint16_t endHour, endMinute, endSecond;
    uint32_t firstCluster; /* the file's identity on its disk */
    int32_t disk;
    int32_t partition;
} DISK_FILE_INFO;

/* Colour adjustment of a channel; 50 is neutral for each field. */
typedef struct DISK_PLAY_COLOR {
    int32_t brightness;
    int32_t contrast;
    int32_t saturation;
    int32_t hue;
} DISK_PLAY_COLOR;

/* GPS block of DISK_PLAY_INFO (104 bytes). */
typedef struct DISK_PLAY_GPS {
    double latitude;       /* degrees, negative unless hemisphere 'N' */
    double longitude;      /* degrees, negative unless hemisphere 'E' */
    int32_t latDegrees;
    int32_t latMinutes10k; /* minutes x 10000, truncated */
    int32_t latSeconds;    /* seconds within the minute, truncated */
    int32_t lonDegrees;
    int32_t lonMinutes10k;
    int32_t lonSeconds;
    float speed;           /* km/h, RMC only */
    float course;          /* degrees, RMC only; negative: no fix yet */
    uint8_t zero1[8];
    char latHemisphere;
    char lonHemisphere;
    uint8_t zero2[2];
    int32_t year;          /* RMC only, UTC as sent */
    uint16_t month, day, hour, minute, second;
    uint8_t zero3[30];
} DISK_PLAY_GPS;

/* Passenger block of DISK_PLAY_INFO (152 bytes). */
typedef struct DISK_PLAY_PASSENGER {
    int32_t length;
    char text[128];        /* NUL-terminated */
    int32_t counter00;
    int32_t counter10;
    int32_t counter01;
    int32_t counter11;
    uint8_t zero[4];
} DISK_PLAY_PASSENGER;

/* Play position and parsed info-frame data (432 bytes). */
typedef struct DISK_PLAY_INFO {
    DISK_FILE_DATETIME time; /* play position */
    float speed;             /* from "SPEED:" */
    uint8_t zero[4];
    DISK_PLAY_GPS gps;
    float gsensor[3];        /* x, y, z in g */
    char info[92];           /* first 32 characters of "INFO:", zero-filled */
    int32_t status[12];
    DISK_PLAY_PASSENGER passenger;
} DISK_PLAY_INFO;

/* Callbacks. The library never frees a user value. */

/* From the info timer (channel -1) and the info-frame export jobs; the
 * result is ignored. */
typedef int (*DiskInfoCallback)(int channel, const DISK_PLAY_INFO* info, void* user);

/* Extraction progress: 0-100 while running, 10000 when files were written,
 * -88 when nothing was found, -1 when files qualified but none was written. */
typedef void (*DiskExtractProgress)(int progress, void* user);

/* Per-frame callback of the frame export job. The last argument is the
 * whole user value given to Quorbin_ExtractFrameInfo, pointer-sized; a
 * callback declared with a 32-bit last argument receives its low 32 bits. */
typedef void (*DiskFrameCallback)(int channel, int frameType, const void* data, uint32_t size,
                                  void* user);

/* Per-info-text callback of the info-text export job. */
typedef void (*DiskInfoTextCallback)(int channel, const char* text, void* user);

/* Last-error codes. */
#define QUORBIN_OK 0
#define QUORBIN_ERR_NOT_INIT (-100)
#define QUORBIN_ERR_NO_DISK (-96)
#define QUORBIN_ERR_NO_LOCAL_DIR (-86)

/* Log levels of Quorbin_WriteLog. */
#define QUORBIN_LOG_NORMAL 0
#define QUORBIN_LOG_WARNING 1
#define QUORBIN_LOG_ERROR 2

/* Library lifetime and errors */
QUORBIN_API bool Quorbin_Init(int mode, int streamType);
QUORBIN_API bool Quorbin_Unit(void);
QUORBIN_API int Quorbin_GetLastError(void);
QUORBIN_API void Quorbin_SetLog(bool enable, const char* folder);
QUORBIN_API void Quorbin_WriteLog(const char* func, const char* text, int level);

/* Disks */
QUORBIN_API bool Quorbin_Refresh(bool full);
QUORBIN_API int Quorbin_GetDiskNum(void);
QUORBIN_API int Quorbin_GetNewDiskNum(void);
QUORBIN_API uint64_t Quorbin_GetDiskCap(int disk);
QUORBIN_API bool Quorbin_Read(int disk, uint16_t sectors, uint64_t lba, void* buf);
QUORBIN_API bool Quorbin_Write(int disk, uint16_t sectors, uint64_t lba, const void* buf);
QUORBIN_API bool Quorbin_Format(int disk, bool wipe);
QUORBIN_API bool Quorbin_Restore(int disk);

/* Record index of a disk */
QUORBIN_API bool Quorbin_LoadDiskFileByDate(int disk, DISK_FILE_DATE day);
QUORBIN_API bool Quorbin_IsLoadDiskFileByDate(int disk, DISK_FILE_DATE day);
QUORBIN_API bool Quorbin_IsDateExitRecord(int disk, DISK_FILE_DATE day);
QUORBIN_API bool Quorbin_GetFileFirstDate(int disk, DISK_FILE_DATE* out);
QUORBIN_API bool Quorbin_GetFileNextDate(int disk, DISK_FILE_DATE* out);
QUORBIN_API bool Quorbin_GetFileLastDate(int disk, DISK_FILE_DATE* out);
QUORBIN_API int Quorbin_GetFirstChannel(int disk, DISK_FILE_DATE day);
QUORBIN_API int Quorbin_GetNextChannel(int disk, DISK_FILE_DATE day);
QUORBIN_API void* Quorbin_CreateFileFinder(int disk, int channel, DISK_FILE_DATE day, int video);
QUORBIN_API bool Quorbin_GetFirstFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                                      DISK_FILE_INFO* out);
QUORBIN_API bool Quorbin_GetNextFile(void* finder, int disk, int channel, DISK_FILE_DATE day,
                                     DISK_FILE_INFO* out);

/* Extraction and export jobs */
QUORBIN_API uint32_t Quorbin_QueryChannelFileSize(int disk, uint32_t channelMask,
                                                  const DISK_FILE_TIMESPAN* span);
QUORBIN_API bool Quorbin_GetPicBuff(int disk, int partition, uint32_t firstCluster, char* buf,
                                    int size, int* outLen);
QUORBIN_API int Quorbin_ExtractFile(int disk, uint32_t channelMask, uint32_t type,
                                    const DISK_FILE_TIMESPAN* span, const char* folder,
                                    DiskExtractProgress cb, void* user);
QUORBIN_API bool Quorbin_ExtractFrameInfo(int disk, uint32_t channelMask, uint32_t type,
                                          const DISK_FILE_TIMESPAN* span, DiskFrameCallback cb,
                                          void* user);
QUORBIN_API bool Quorbin_ExportInfoData(int disk, int channel, DISK_FILE_DATE day,
                                        DiskInfoTextCallback cb, void* user);
QUORBIN_API bool Quorbin_ExportInfoFrame(int disk, int channel, DISK_FILE_DATE day,
                                         DiskInfoCallback cb, void* user);

/* Play */
QUORBIN_API bool Quorbin_StartPlay(int disk, const DISK_FILE_DATETIME* at, uint32_t kindFilter,
                                   uint32_t renderType, bool hwDecode);
QUORBIN_API bool Quorbin_LocalStartPlay(void* localDir, const DISK_FILE_DATETIME* at,
                                        uint32_t kindFilter, uint32_t renderType, bool hwDecode);
QUORBIN_API bool Quorbin_StopPlay(void);
QUORBIN_API bool Quorbin_PausePlay(bool pause);
QUORBIN_API int Quorbin_GetPlayStatus(void);
QUORBIN_API int Quorbin_GetPlaySpeed(void);
QUORBIN_API bool Quorbin_SetPlaySpeed(int level);
QUORBIN_API bool Quorbin_SetPlayMode(int mode);
QUORBIN_API bool Quorbin_SetNextFrame(bool on);
QUORBIN_API bool Quorbin_SetPrevFrame(void);
QUORBIN_API bool Quorbin_BindChannelWnd(int channel, HWND wnd);
QUORBIN_API bool Quorbin_SetInfoCallBack(DiskInfoCallback cb, void* user);

/* Sound, capture, record, colour */
QUORBIN_API bool Quorbin_OpenSound(int channel);
QUORBIN_API bool Quorbin_CloseSound(int channel);
QUORBIN_API bool Quorbin_IsSounding(int channel);
QUORBIN_API int Quorbin_GetVolume(int channel);
QUORBIN_API bool Quorbin_SetVolume(int channel, int volume);
QUORBIN_API bool Quorbin_CapturePic(int channel, int type, const char* path);
QUORBIN_API bool Quorbin_StartRecord(int channel, const char* path);
QUORBIN_API bool Quorbin_StopRecord(int channel);
QUORBIN_API bool Quorbin_IsRecording(int channel);
QUORBIN_API bool Quorbin_GetColor(int channel, DISK_PLAY_COLOR* out);
QUORBIN_API bool Quorbin_SetColor(int channel, const DISK_PLAY_COLOR* in);

/* Local backup folders */
QUORBIN_API void* Quorbin_AddLocalDir(const char* folder);
QUORBIN_API bool Quorbin_DelLocalDir(void* localDir);
QUORBIN_API int Quorbin_GetLocalFirstChannel(void* localDir, DISK_FILE_DATE day);
QUORBIN_API int Quorbin_GetLocalNextChannel(void* localDir, DISK_FILE_DATE day);
QUORBIN_API bool Quorbin_GetLocalFileFirstDate(void* localDir, DISK_FILE_DATE* out);
QUORBIN_API bool Quorbin_GetLocalFileNextDate(void* localDir, DISK_FILE_DATE* out);
QUORBIN_API void* Quorbin_CreateLocalFileFinder(void* localDir, int channel, DISK_FILE_DATE day);
QUORBIN_API bool Quorbin_GetLocalFirstFile(void* finder, void* localDir, int channel,
                                           DISK_FILE_DATE day, DISK_FILE_INFO* out);
QUORBIN_API bool Quorbin_GetLocalNextFile(void* finder, void* localDir, int channel,
                                          DISK_FILE_DATE day, DISK_FILE_INFO* out);

#ifdef __cplusplus
} /* extern "C" */
#define QUORBIN_STATIC_ASSERT static_assert
#else
#define QUORBIN_STATIC_ASSERT _Static_assert
#endif

/* Layout checks */
QUORBIN_STATIC_ASSERT(sizeof(void*) == 8, "libQuorbin is a 64-bit library");
QUORBIN_STATIC_ASSERT(sizeof(DISK_FILE_DATE) == 8, "DISK_FILE_DATE");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_DATE, month) == 4, "DISK_FILE_DATE.month");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_DATE, day) == 6, "DISK_FILE_DATE.day");
QUORBIN_STATIC_ASSERT(sizeof(DISK_FILE_DATETIME) == 16, "DISK_FILE_DATETIME");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_DATETIME, hour) == 8, "DISK_FILE_DATETIME.hour");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_DATETIME, minute) == 10, "DISK_FILE_DATETIME.minute");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_DATETIME, second) == 12, "DISK_FILE_DATETIME.second");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_DATETIME, spare) == 14, "DISK_FILE_DATETIME.spare");
QUORBIN_STATIC_ASSERT(sizeof(DISK_FILE_TIMESPAN) == 32, "DISK_FILE_TIMESPAN");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_TIMESPAN, end) == 16, "DISK_FILE_TIMESPAN.end");
QUORBIN_STATIC_ASSERT(sizeof(DISK_FILE_INFO) == 292, "DISK_FILE_INFO");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_INFO, av) == 256, "DISK_FILE_INFO.av");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_INFO, kind) == 260, "DISK_FILE_INFO.kind");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_INFO, lengthKB) == 264, "DISK_FILE_INFO.lengthKB");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_INFO, startHour) == 268, "DISK_FILE_INFO.startHour");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_INFO, endHour) == 274, "DISK_FILE_INFO.endHour");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_INFO, firstCluster) == 280, "DISK_FILE_INFO.firstCluster");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_INFO, disk) == 284, "DISK_FILE_INFO.disk");
QUORBIN_STATIC_ASSERT(offsetof(DISK_FILE_INFO, partition) == 288, "DISK_FILE_INFO.partition");
QUORBIN_STATIC_ASSERT(sizeof(DISK_PLAY_COLOR) == 16, "DISK_PLAY_COLOR");
QUORBIN_STATIC_ASSERT(sizeof(DISK_PLAY_GPS) == 104, "DISK_PLAY_GPS");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, longitude) == 8, "GPS.longitude");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, latDegrees) == 16, "GPS.latDegrees");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, latMinutes10k) == 20, "GPS.latMinutes10k");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, latSeconds) == 24, "GPS.latSeconds");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, lonDegrees) == 28, "GPS.lonDegrees");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, lonMinutes10k) == 32, "GPS.lonMinutes10k");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, lonSeconds) == 36, "GPS.lonSeconds");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, speed) == 40, "GPS.speed");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, course) == 44, "GPS.course");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, latHemisphere) == 56, "GPS.latHemisphere");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, lonHemisphere) == 57, "GPS.lonHemisphere");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, year) == 60, "GPS.year");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, month) == 64, "GPS.month");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, day) == 66, "GPS.day");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, hour) == 68, "GPS.hour");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, minute) == 70, "GPS.minute");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, second) == 72, "GPS.second");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_GPS, zero3) == 74, "GPS.zero3");
QUORBIN_STATIC_ASSERT(sizeof(DISK_PLAY_PASSENGER) == 152, "DISK_PLAY_PASSENGER");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_PASSENGER, text) == 4, "PASSENGER.text");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_PASSENGER, counter00) == 132, "PASSENGER.counter00");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_PASSENGER, counter10) == 136, "PASSENGER.counter10");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_PASSENGER, counter01) == 140, "PASSENGER.counter01");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_PASSENGER, counter11) == 144, "PASSENGER.counter11");
QUORBIN_STATIC_ASSERT(sizeof(DISK_PLAY_INFO) == 432, "DISK_PLAY_INFO");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_INFO, speed) == 16, "INFO.speed");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_INFO, gps) == 24, "INFO.gps");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_INFO, gps) + offsetof(DISK_PLAY_GPS, course) == 68,
                      "INFO.gps.course");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_INFO, gsensor) == 128, "INFO.gsensor");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_INFO, info) == 140, "INFO.info");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_INFO, status) == 232, "INFO.status");
QUORBIN_STATIC_ASSERT(offsetof(DISK_PLAY_INFO, passenger) == 280, "INFO.passenger");

#endif /* QUORBIN_H */
