// The main dialog on device changes: the hand-over check, then AutoPlay of
// a newly inserted card.
#include "CMainDlg.h"

#include <cstdio>

#include "AppConfig.h"
#include "CheckYDT.h"
#include "DeviceEvents.h"
#include "SourceOpener.h"
#include "StoDrive.h"

namespace {

constexpr int kMaxDrives = 256;

QVector<int> ListedDrives()
{
    QVector<int> drives;
    for (int n = 0; n < kMaxDrives && !DrivePath(n).empty(); ++n)
        drives << n;
    return drives;
}

}  // namespace

void CMainDlg::DeviceChanged(quint32 code)
{
    handOver_->OnDeviceChange(code);
    AutoPlay(code);
}

void CMainDlg::AutoPlay(quint32 code)
{
    if (code != kDeviceArrival || autoPlaying_ || handOver_->HandedOver())
        return;
    if (localDriveText && !localDriveText().isEmpty())
        return;
    if (removableSource && !removableSource())
        return;
    if (ReadConfigInt("AutoPlay", 1) == 0)
        return;
    autoPlaying_ = true;
    currentDrive = -1;
    const QVector<int> drives = removableDrives ? removableDrives() : ListedDrives();
    for (int drive : drives) {
        const bool opened = openSource ? openSource(drive) : OpenCardSource(*this, drive);
        if (opened && !records_.isEmpty()) {
            if (diskPage)
                diskPage(-1);
            Play();
            break;
        }
    }
    autoPlaying_ = false;
}
