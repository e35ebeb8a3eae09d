/*
 * Moves the main dialog over to a card drive. Playback stops and the old list is emptied first,
 * then the gate reads the settings and decides whether to go on. After that the drive, the zone
 * offset, the controller's source and the new list are set, in that order, so a refusal leaves
 * currentDrive as it was.
 */
#include "SourceOpener.h"

#include <QString>

#include <cstdio>

#include "CMainDlg.h"
#include "CardDisk.h"
#include "CardTime.h"
#include "DvxCtrl.h"
#include "PasswordGate.h"
#include "RecordList.h"
#include "StoDrive.h"
#include "TimeZoneTable.h"

namespace {

const char* BlockTypeName(const CardBlockRecord& r)
{
    switch (r.state) {
    case 1:
        return "G Sensor By Not Overwrite";
    case 2:
        return "Push Button By Not Overwrite";
    default:
        return "Record Start";
    }
}

}  // namespace

bool OpenCardSource(CMainDlg& dlg, int drive)
{
    dlg.StopPlay();
    dlg.SetRecordList({});
    dlg.sourcePath = QString::fromStdString(DrivePath(drive));
    CardSettingsRecord& s = dlg.CardSettings();
    bool settings = false;
    const bool passed = GateCard(drive, &s, &dlg, &settings);
    // s refers to the settings the dialog keeps, so a zero magic marks them as not read.
    if (!settings)
        s.magic = 0;
    if (!passed) {
        dlg.gatePassed = false;
        dlg.SettleUnits(false);
        return false;
    }
    dlg.gatePassed = true;
    dlg.currentDrive = drive;
    dlg.SettleUnits(settings);
    // zoneOffset is stored with 43200 added: 75600 gives 32400, nine hours east.
    if (settings && reinterpret_cast<const uint8_t*>(&s)[offsetof(CardSettingsRecord, zoneOffset)] != 0)
        dlg.SetZoneOffset(static_cast<int64_t>(s.zoneOffset) - 43200);
    else
        dlg.SetZoneOffset(settings ? ZoneGroupOffset(dlg.TimeZones(), s.zoneIndex) : dlg.DefaultZoneOffset());

    char url[32];
    std::snprintf(url, sizeof url, "tvn2://%d", drive);
    // On failure here the list stays empty, though gatePassed and currentDrive are already set.
    if (DvxCtrl_Open(dlg.Ctrl(), url) <= 0)
        return false;
    QVector<RecordItem> items;
    for (const CardBlock* b = DvxCtrl_LoadRecordList(dlg.Ctrl()); b; b = DvxCtrl_FindRecord(dlg.Ctrl(), b)) {
        RecordItem it;
        it.first = b;
        it.start = RecordTime(b->rec.startTime);
        it.end = RecordTime(b->rec.endTime);
        it.type = BlockTypeName(b->rec);
        items.push_back(it);
    }
    dlg.SetRecordList(std::move(items));
    return true;
}
