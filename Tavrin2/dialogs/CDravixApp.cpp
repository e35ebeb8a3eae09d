/*
 * Runs the program around one main dialog, whose address MainDlg() gives only while exec() runs
 * and is null before and after.
 */
#include "CDravixApp.h"

#include <QTimer>

#include "AppConfig.h"
#include "CMainDlg.h"
#include "DeviceEvents.h"
#include "GpsOffsetTable.h"

CDravixApp& TheApp()
{
    static CDravixApp app;
    return app;
}

int CDravixApp::InitInstance()
{
    AppConfig& config = TheAppConfig();
    config.ScanLanguages();
    if (config.ReadConfigInt("GPS_Offset_Auto", 1) == 1)
        LoadGpsOffsetTable((config.ProgramFolder() + "offset_min.bin").toStdString());
    {
        CMainDlg dlg;
        // A dialog that failed to set up ends the program with code 1, before the language is
        // saved.
        if (!dlg.Initialised())
            return 1;
        mainDlg_ = &dlg;
        // A drive inserted before the start is handled as if it arrived now.
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.DeviceChanged(kDeviceArrival); });
        dlg.exec();
        config.SaveLanguage();
        mainDlg_ = nullptr;
    }
    return 0;
}
