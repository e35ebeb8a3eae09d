// The application: the start-up order, the main dialog run modally, and
// the language written back when it closes.
#pragma once

class CMainDlg;

class CDravixApp {
public:
    // Languages, the offset table, then the main dialog until it closes.
    // The exit code of the program.
    int InitInstance();
    CMainDlg* MainDlg() const { return mainDlg_; }

private:
    CMainDlg* mainDlg_ = nullptr;
};

CDravixApp& TheApp();
