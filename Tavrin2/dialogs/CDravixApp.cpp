#include "CDravixApp.h"

#include "AppConfig.h"
#include "CMainDlg.h"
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
    int code = 0;
    {
        CMainDlg dlg;
        mainDlg_ = &dlg;
        dlg.exec();
        config.SaveLanguage();
        mainDlg_ = nullptr;
    }
    return code;
}
