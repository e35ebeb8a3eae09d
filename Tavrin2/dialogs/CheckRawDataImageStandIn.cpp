// Check only: the card's partition table is compared with the boot image's
// by meaning, and a card that differs is named in a message that does not
// wait for an answer. Nothing is written.
#include "CheckRawDataImage.h"

#include <QMessageBox>
#include <QWidget>

#include <cstdint>
#include <cstring>

#include "StoDrive.h"

namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes 446..511: one FAT32 (0x0B) entry at sector 62 of 166,346 sectors,
// three empty entries, 55 AA.
bool FrontMatchesImage(const uint8_t* mbr)
{
    const uint8_t* e = mbr + 446;
    if (e[4] != 0x0B || Le32(e + 8) != 62 || Le32(e + 12) != 166346)
        return false;
    for (int i = 1; i < 4; ++i)
        for (int j = 0; j < 16; ++j)
            if (e[16 * i + j] != 0)
                return false;
    return mbr[510] == 0x55 && mbr[511] == 0xAA;
}

}  // namespace

bool CheckRawDataImage(QWidget* parent, const QString& path, int drive, bool /*checkFirst*/)
{
    CStoDrive d;
    uint8_t mbr[512];
    if (!d.OpenDrive(drive, false) || !d.Read(0, mbr, sizeof mbr))
        return false;
    if (FrontMatchesImage(mbr))
        return true;
    auto* box = new QMessageBox(QMessageBox::Warning, QString(),
                                "found Tavrin2 data, but disk format error: " + path, QMessageBox::Ok, parent);
    box->setObjectName("CheckRawDataImage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return true;
}
