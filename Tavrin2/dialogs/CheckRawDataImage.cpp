/*
 * Reads a drive's first sector to judge the card's front and, where needed, rewrites it from the
 * boot image. The steps run from harmless to final: refuse a drive that holds the player, ask the
 * user, unmount, claim, and only then write.
 */
#include "CheckRawDataImage.h"

#include <cstdint>
#include <string>

#include "AppConfig.h"
#include "BootImage.h"
#include "CFormatDlg.h"
#include "CardFormat.h"
#include "DriveClaim.h"
#include "DriveMounts.h"
#include "StoDrive.h"

std::optional<bool> ReadFrontSound(int drive)
{
    CStoDrive d;
    uint8_t sector[512];
    if (!d.OpenDrive(drive, false) || !d.Read(0, sector, sizeof sector))
        return std::nullopt;
    return CardFrontSound(sector);
}

bool CheckRawDataImage(QWidget* parent, const QString& path, int drive, bool checkFirst)
{
    const std::string device = DrivePath(drive);
    if (device.empty())
        return false;
    // Without checkFirst both this test and the question below are skipped, and the front is
    // rewritten even if it is sound.
    if (checkFirst) {
        const std::optional<bool> sound = ReadFrontSound(drive);
        if (!sound)
            return false;
        if (*sound)
            return true;
    }
    if (DriveHoldsPlayer(device)) {
        FormatTell(parent, "found Tavrin2 data, but disk format error, please copy player to local disk, and retry");
        return false;
    }
    if (checkFirst &&
        !FormatAsk(parent, QString("found Tavrin2 data, but disk format error, force format") + " - " + path + "?"))
        return false;
    CDriveClaim claim;
    // A path that is the device itself is no mount point and needs no unmounting. Otherwise the
    // unmount must succeed before the drive is claimed.
    const bool mountPoint = !SameDevice(path.toStdString(), device);
    if ((mountPoint && !UnmountDrive(device)) || !claim.Claim(drive)) {
        FormatTell(parent, TranslateText("Please close all file in this disk, and retry"));
        return false;
    }
    if (!WriteBootImage(claim)) {
        FormatTell(parent, WriteErrorText(claim.Error()));
        return false;
    }
    return true;
}
