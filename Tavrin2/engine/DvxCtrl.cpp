/*
 * Forwards plain function calls to a CDvxCtrl object, turning C-style arguments into the types its
 * methods take. Null strings become empty ones, ints become flags or colour bits, and several
 * functions check the channel number before it is used as an index. Setters that write the
 * per-channel arrays directly do nothing while the controller is busy, and give no sign of it.
 * Apart from DvxCtrl_Destroy, which accepts null, callers must pass a live controller.
 */
#include "DvxCtrl.h"

#include <array>
#include <new>

#include "CDvxCtrl.h"

namespace {

// Guards the direct array accesses below. It has to come first in each condition, before the
// channel is cast to size_t, since a negative number would turn into a huge index.
bool Valid(int channel)
{
    return channel >= 0 && channel < CDvxCtrl::kChannels;
}

}  // namespace

CDvxCtrl* DvxCtrl_Create()
{
    // A failed allocation gives null instead of an exception, so the caller has to test the
    // result.
    return new (std::nothrow) CDvxCtrl();
}

void DvxCtrl_Destroy(CDvxCtrl* c)
{
    if (c == nullptr)
        return;
    // Playing or exporting is stopped while the object is still whole, before its members are
    // destroyed.
    c->Stop();
    delete c;
}

int DvxCtrl_Open(CDvxCtrl* c, const char* source)
{
    return c->Open(source != nullptr ? source : "");
}

bool DvxCtrl_Play(CDvxCtrl* c, const CardBlock* record, int event)
{
    return c->Play(record, event);
}

bool DvxCtrl_ExportRange(CDvxCtrl* c, const char* path, const CardBlock* record, int event, int64_t start,
                         int64_t end)
{
    return c->ExportRange(path != nullptr ? path : "", record, event, start, end);
}

bool DvxCtrl_ExportRecords(CDvxCtrl* c, const char* path, const CardBlock* const* records, int count)
{
    // The count is tested before the cast, as a negative int would become an enormous size_t. Zero
    // records count as failure, and the controller is not called.
    return count > 0 && c->ExportRecords(path != nullptr ? path : "", records, size_t(count));
}

void DvxCtrl_Stop(CDvxCtrl* c)
{
    c->Stop();
}

void DvxCtrl_SetSpeed(CDvxCtrl* c, int speed)
{
    c->SetSpeed(speed);
}

void DvxCtrl_SetPause(CDvxCtrl* c, int on)
{
    c->SetPause(on != 0);
}

void DvxCtrl_SetSeekTime(CDvxCtrl* c, int seconds)
{
    c->SetSeekTime(seconds);
}

int DvxCtrl_GetPlayTime(CDvxCtrl* c, int channel)
{
    // An invalid channel gives 0, which cannot be told from a play time of 0.
    return Valid(channel) ? c->GetPlayTime(channel) : 0;
}

int DvxCtrl_GetCurrentTime(CDvxCtrl* c, int channel)
{
    return c->GetCurrentTime(channel);
}

int DvxCtrl_UpdateStats(CDvxCtrl* c, int step)
{
    return c->UpdateStats(step);
}

int DvxCtrl_GetVideoWidth(CDvxCtrl* c, int channel)
{
    // The decoder pointer is tested as well as the channel, so a channel without a decoder reports
    // a width of 0.
    return Valid(channel) && c->m_decoder[size_t(channel)] ? c->m_decoder[size_t(channel)]->Width() : 0;
}

int DvxCtrl_GetVideoHeight(CDvxCtrl* c, int channel)
{
    return Valid(channel) && c->m_decoder[size_t(channel)] ? c->m_decoder[size_t(channel)]->Height() : 0;
}

void DvxCtrl_SetVolume(CDvxCtrl* c, int volume, int channel)
{
    c->SetVolume(volume, channel);
}

void DvxCtrl_SetVideoWindow(CDvxCtrl* c, IDvxVideoOut* window, int channel)
{
    // The window is stored as a bare pointer and is not owned here. A call made while busy leaves
    // the earlier window in place, so it has to be set before play starts.
    if (Valid(channel) && !c->Busy())
        c->m_window[size_t(channel)] = window;
}

void DvxCtrl_SetNotifyWindow(CDvxCtrl* c, IDvxNotify* notify, int channel)
{
    // Unlike the window, this can be replaced while the controller is busy. Other channels are
    // ignored.
    if (channel == 0)
        c->m_notify.store(notify);
}

void DvxCtrl_EnableAudio(CDvxCtrl* c, int on, int channel)
{
    if (Valid(channel) && !c->Busy())
        c->m_audioOn[size_t(channel)] = on != 0;
}

void DvxCtrl_EnableVideo(CDvxCtrl* c, int on, int channel)
{
    if (Valid(channel) && !c->Busy())
        c->m_videoOn[size_t(channel)] = on != 0;
}

void DvxCtrl_EnableDxva2(CDvxCtrl* c, int on, int channel)
{
    if (Valid(channel) && !c->Busy())
        c->m_hardware[size_t(channel)] = on != 0;
}

void DvxCtrl_SetExportAudio(CDvxCtrl* c, int channel, int, int on)
{
    // Kept apart from the flag set by DvxCtrl_EnableAudio, so a channel's sound can be chosen
    // separately for playing and for export.
    if (Valid(channel) && !c->Busy())
        c->m_exportAudio[size_t(channel)] = on != 0;
}

bool DvxCtrl_GetSourceInfo(CDvxCtrl* c, CardChunkRecord* out)
{
    // With no source open, out is still overwritten with a default record, so no old contents
    // remain.
    if (!c->Source().IsOpen()) {
        *out = CardChunkRecord{};
        return false;
    }
    return c->Source().GetCurrentChunkRecord(out);
}

const std::string& DvxCtrl_GetSourcePath(CDvxCtrl* c)
{
    return c->SourcePath();
}

const CardBlock* DvxCtrl_LoadRecordList(CDvxCtrl* c)
{
    // Busy is tested first, so the list is not loaded again during play or export. Null therefore
    // means either busy or a failed load.
    if (c->Busy() || !c->Source().LoadRecordList())
        return nullptr;
    return c->Source().FirstRecord();
}

const CardBlock* DvxCtrl_FindRecord(CDvxCtrl* c, const CardBlock* record)
{
    return c->Source().FindRecord(record);
}

CardDataEnd DvxCtrl_GetDataEnd(CDvxCtrl* c)
{
    // While busy this gives a default value, which does not describe the loaded list, so ask again
    // once the controller is idle.
    return c->Busy() ? CardDataEnd{} : c->Source().DataEnd();
}

void DvxCtrl_SetCrop(CDvxCtrl* c, int channel, int left, int top, int right, int bottom)
{
    c->SetCrop(channel, CDvxCtrl::Crop{left, top, right, bottom});
}

void DvxCtrl_SetTimeZone(CDvxCtrl* c, int seconds)
{
    c->SetTimeZone(seconds);
}

void DvxCtrl_SetEdrUnits(CDvxCtrl* c, int speedUnit, int temperatureUnit)
{
    c->SetEdrUnits(speedUnit, temperatureUnit);
}

bool DvxCtrl_SetEdrFont(CDvxCtrl* c, int x, int y, int colour, int height, const char* face)
{
    // The cast keeps the colour's bit pattern, so a negative int passes unchanged as 32 bits: -1
    // becomes 0xFFFFFFFF.
    return c->SetEdrFont(x, y, uint32_t(colour), height, face != nullptr ? face : "");
}

void DvxCtrl_SetOsdTime(CDvxCtrl* c, int on, int colour)
{
    c->SetOsdTime(on != 0, uint32_t(colour));
}

void DvxCtrl_ResetChannels(CDvxCtrl* c)
{
    c->ResetChannels();
}

int DvxCtrl_Snapshot(CDvxCtrl* c, int jpeg, int /*unused*/, int colour, const char* base)
{
    return c->Snapshot(jpeg != 0, uint32_t(colour), base != nullptr ? base : "") ? 1 : 0;
}

int DvxCtrl_SnapshotWithText(CDvxCtrl* c, int jpeg, int /*unused*/, int colour, const char* base, const char* text1,
                             const char* text2, const char* text3)
{
    // The three texts are local copies handed over by address, so that pointer is good just until
    // this function returns. Null texts keep their place as empty strings.
    const std::array<std::string, 3> texts{text1 != nullptr ? text1 : "", text2 != nullptr ? text2 : "",
                                           text3 != nullptr ? text3 : ""};
    return c->Snapshot(jpeg != 0, uint32_t(colour), base != nullptr ? base : "", &texts) ? 1 : 0;
}
