/*
 * Scans the drives for the YDT mark and hands over to Torvane when one is found. Device changes
 * reach OnDeviceChange, which scans at once or sets pending_ while busy() holds; Idle then runs
 * the scan that was kept back. CheckYDT does not ask busy() itself, so a direct caller must be
 * sure that nothing is running. done_ lets the hand-over happen only once.
 */
#include "CheckYDT.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstring>

#include "StoDrive.h"

namespace {

constexpr size_t kSector = 512;
constexpr int kMaxDrives = 256;

}  // namespace

bool SectorNamesYdt(const uint8_t* sector, size_t n)
{
    const size_t len = strnlen(reinterpret_cast<const char*>(sector), n);
    // Written as i + 3 <= len so that a text shorter than three bytes gives no turn instead of an
    // unsigned underflow.
    for (size_t i = 0; i + 3 <= len; ++i)
        if (std::memcmp(sector + i, "YDT", 3) == 0)
            return true;
    return false;
}

bool DriveCarriesYdt(CStoDrive& drive)
{
    uint8_t mbr[kSector] = {};
    if (!drive.Read(0, mbr, sizeof mbr))
        return false;
    const uint32_t start = static_cast<uint32_t>(mbr[0x1C6]) | static_cast<uint32_t>(mbr[0x1C7]) << 8 |
                           static_cast<uint32_t>(mbr[0x1C8]) << 16 | static_cast<uint32_t>(mbr[0x1C9]) << 24;
    // Widened before multiplying: start 2048 gives byte 1048576, while start 8388608 would wrap to
    // 0 in 32 bits.
    const uint64_t at = static_cast<uint64_t>(start) * kSector;
    if (at == 0)  // no partition table: the drive's own first sector
        return SectorNamesYdt(mbr, sizeof mbr);
    if (at > drive.Size() - kSector)
        return false;
    uint8_t sector[kSector] = {};
    if (!drive.Read(at, sector, sizeof sector))
        return false;
    return SectorNamesYdt(sector, sizeof sector);
}

int FindYdtDrive()
{
    for (int n = 0; n < kMaxDrives; ++n) {
        if (DrivePath(n).empty())
            break;
        CStoDrive drive;
        if (!drive.OpenDrive(n, false))
            continue;
        if (DriveCarriesYdt(drive))
            return n;
    }
    return -1;
}

QString FindTorvane(const QString& programFolder)
{
    const QDir dir(programFolder);
    const QString candidates[] = {dir.filePath("Torvane"), dir.filePath("../Torvane/Torvane")};
    for (const QString& c : candidates) {
        QFileInfo fi(c);
        // isFile is needed because a folder named Torvane can also count as executable.
        if (fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return QString();
}

CHandOver::CHandOver(QString programFolder, QObject* parent)
    : QObject(parent), programFolder_(std::move(programFolder))
{
}

void CHandOver::OnDeviceChange(quint32)
{
    if (busy && busy()) {
        pending_ = true;
        return;
    }
    CheckYDT();
}

void CHandOver::Idle()
{
    if (pending_ && !(busy && busy())) {
        pending_ = false;
        CheckYDT();
    }
}

bool CHandOver::CheckYDT()
{
    if (done_ || FindYdtDrive() < 0)
        return false;
    const QString path = FindTorvane(programFolder_);
    if (path.isEmpty())
        return false;
    const bool started = start ? start(path) : QProcess::startDetached(path, {});
    if (!started)
        return false;
    // Set only after a successful start, so a failed one is tried again at the next device change.
    done_ = true;
    emit handedOver(path);
    if (quit)
        quit();
    else
        QCoreApplication::exit(0);
    return true;
}
