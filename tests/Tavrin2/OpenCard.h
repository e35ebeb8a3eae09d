// Opens a listed drive the way the operator does: its path chosen in the main
// dialog's disk dialog. A message the dialog shows fails the test.
#pragma once

#include <QString>

#include <gtest/gtest.h>

#include "CDiskDlg.h"
#include "CMainDlg.h"
#include "StoDrive.h"

inline bool OpenListedCard(CMainDlg& dlg, int drive = 0)
{
    CDiskDlg* disk = dlg.DiskDlg();
    auto kept = disk->report;
    disk->report = [](const QString& text) { ADD_FAILURE() << "shown: " << text.toStdString(); };
    const bool opened = disk->OpenSource(QString::fromStdString(DrivePath(drive))) && !disk->Items().isEmpty();
    disk->report = kept;
    return opened;
}
