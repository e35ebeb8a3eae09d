// The main dialog on device changes: the hand-over check, then AutoPlay of
// a newly inserted card.
#include "CMainDlg.h"

#include <QFile>
#include <QFileInfo>

#include "AppConfig.h"
#include "CheckYDT.h"
#include "DeviceEvents.h"
#include "StoDrive.h"

namespace {

constexpr int kMaxDrives = 256;

// Without QUORBIN_DRIVES only the system's removable disks are cards.
bool Removable(const std::string& path)
{
    if (qEnvironmentVariableIsSet("QUORBIN_DRIVES"))
        return true;
    // The last part of the path is the disk's name under /sys/block, so /dev/sdb is looked up as
    // sdb. A file that cannot be opened counts as not removable.
    QFile f("/sys/block/" + QFileInfo(QString::fromStdString(path)).fileName() + "/removable");
    return f.open(QIODevice::ReadOnly) && f.read(1) == "1";
}

// Collects drive numbers up to the first one without a path, so numbers after a gap are not looked
// at.
QVector<int> RemovableDrives()
{
    QVector<int> drives;
    for (int n = 0; n < kMaxDrives; ++n) {
        const std::string path = DrivePath(n);
        if (path.empty())
            break;
        if (Removable(path))
            drives << n;
    }
    return drives;
}

}  // namespace

void CMainDlg::DeviceChanged(quint32 code)
{
    // Must come first, because AutoPlay() asks handOver_ whether the device was handed over.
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
    // Keeps a further arrival during the opening below from starting a second search.
    autoPlaying_ = true;
    currentDrive = -1;
    const QVector<int> drives = removableDrives ? removableDrives() : RemovableDrives();
    for (int drive : drives) {
        const bool opened = openSource && openSource(drive);
        // A drive that opens but has no records is passed over, and the next one is tried.
        if (opened && !records_.isEmpty()) {
            if (diskPage)
                diskPage(-1);
            Play();
            break;
        }
    }
    autoPlaying_ = false;
}
