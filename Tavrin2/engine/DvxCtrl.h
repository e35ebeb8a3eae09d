// The flat layer the dialogs call: every function takes the controller
// first; channels are 0..3. Results come back as messages to channel 0's
// notify interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CardIndex.h"
#include "DvxNotify.h"

class CDvxCtrl;

CDvxCtrl* DvxCtrl_Create();
void DvxCtrl_Destroy(CDvxCtrl* c);
int DvxCtrl_Open(CDvxCtrl* c, const char* source);
bool DvxCtrl_Play(CDvxCtrl* c, const CardBlock* record, int event);
bool DvxCtrl_ExportRange(CDvxCtrl* c, const char* path, const CardBlock* record, int event, int64_t start,
                         int64_t end);
bool DvxCtrl_ExportRecords(CDvxCtrl* c, const char* path, const CardBlock* const* records, int count);
void DvxCtrl_Stop(CDvxCtrl* c);
void DvxCtrl_SetSpeed(CDvxCtrl* c, int speed);
void DvxCtrl_SetPause(CDvxCtrl* c, int on);
void DvxCtrl_SetSeekTime(CDvxCtrl* c, int seconds);
int DvxCtrl_GetPlayTime(CDvxCtrl* c, int channel);
int DvxCtrl_GetCurrentTime(CDvxCtrl* c, int channel);
int DvxCtrl_UpdateStats(CDvxCtrl* c, int step);
int DvxCtrl_GetVideoWidth(CDvxCtrl* c, int channel);
int DvxCtrl_GetVideoHeight(CDvxCtrl* c, int channel);
void DvxCtrl_SetVolume(CDvxCtrl* c, int volume, int channel);
void DvxCtrl_SetVideoWindow(CDvxCtrl* c, IDvxVideoOut* window, int channel);
// Only channel 0's notify interface receives messages.
void DvxCtrl_SetNotifyWindow(CDvxCtrl* c, IDvxNotify* notify, int channel);
void DvxCtrl_EnableAudio(CDvxCtrl* c, int on, int channel);
void DvxCtrl_EnableVideo(CDvxCtrl* c, int on, int channel);
void DvxCtrl_EnableDxva2(CDvxCtrl* c, int on, int channel);
void DvxCtrl_SetExportAudio(CDvxCtrl* c, int channel, int unused, int on);
bool DvxCtrl_GetSourceInfo(CDvxCtrl* c, CardChunkRecord* out);
const std::string& DvxCtrl_GetSourcePath(CDvxCtrl* c);
const CardBlock* DvxCtrl_LoadRecordList(CDvxCtrl* c);
const CardBlock* DvxCtrl_FindRecord(CDvxCtrl* c, const CardBlock* record);
// Where the loaded record list's readable data ends (cut false when whole).
CardDataEnd DvxCtrl_GetDataEnd(CDvxCtrl* c);

// Display settings.
void DvxCtrl_SetCrop(CDvxCtrl* c, int channel, int left, int top, int right, int bottom);
void DvxCtrl_SetTimeZone(CDvxCtrl* c, int seconds);
void DvxCtrl_SetEdrUnits(CDvxCtrl* c, int speedUnit, int temperatureUnit);
// True when the EDR font could be made (height above 0); the text is drawn from then on.
bool DvxCtrl_SetEdrFont(CDvxCtrl* c, int x, int y, int colour, int height, const char* face);
void DvxCtrl_SetOsdTime(CDvxCtrl* c, int on, int colour);
void DvxCtrl_ResetChannels(CDvxCtrl* c);
// Snapshots of the four channels' next pictures, "<base>_ch<n>.jpg" or
// ".bmp"; 0 when the base path is empty or its folders cannot be made.
int DvxCtrl_Snapshot(CDvxCtrl* c, int jpeg, int unused, int colour, const char* base);
int DvxCtrl_SnapshotWithText(CDvxCtrl* c, int jpeg, int unused, int colour, const char* base, const char* text1,
                             const char* text2, const char* text3);
