#include "DvxCtrl.h"

#include <new>

#include "CDvxCtrl.h"

namespace {

bool Valid(int channel)
{
    return channel >= 0 && channel < CDvxCtrl::kChannels;
}

}  // namespace

CDvxCtrl* DvxCtrl_Create()
{
    return new (std::nothrow) CDvxCtrl();
}

void DvxCtrl_Destroy(CDvxCtrl* c)
{
    if (c == nullptr)
        return;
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
    if (Valid(channel) && !c->Busy())
        c->m_window[size_t(channel)] = window;
}

void DvxCtrl_SetNotifyWindow(CDvxCtrl* c, IDvxNotify* notify, int channel)
{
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
    if (Valid(channel) && !c->Busy())
        c->m_exportAudio[size_t(channel)] = on != 0;
}

bool DvxCtrl_GetSourceInfo(CDvxCtrl* c, CardChunkRecord* out)
{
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
    if (c->Busy() || !c->Source().LoadRecordList())
        return nullptr;
    return c->Source().FirstRecord();
}

const CardBlock* DvxCtrl_FindRecord(CDvxCtrl* c, const CardBlock* record)
{
    return c->Source().FindRecord(record);
}
