// The title bar's preferences and version buttons open their dialogs over
// the main window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QToolButton>

#include "AppConfig.h"
#include "CGlobalAppData.h"
#include "CMainTop.h"
#include "CPreferenceDlg.h"
#include "CVersionInfoDlg.h"
#include "KitTestSupport.h"

namespace {

// Clicks the two dialog buttons of the title bar and checks that each dialog covers exactly the
// geometry of the main window, and that cancelling stores nothing. Each handler is set up before
// its click, records the geometry while the dialog is open and then rejects it so that the click
// can return.
TEST(MainTop, ButtonsOpenEachDialogOverTheWindow)
{
    QWidget window;
    window.setGeometry(40, 30, 900, 600);
    CMainTop top(&window);
    top.setGeometry(0, 0, 900, 45);
    window.show();

    QRect preferences, version;
    kit_test::whenShown<CPreferenceDlg>([&](CPreferenceDlg* dlg) {
        preferences = dlg->geometry();
        EXPECT_TRUE(dlg->panel()->isVisible());
        dlg->reject();
    });
    top.preferenceButton->click();
    kit_test::whenShown<CVersionInfoDlg>([&](CVersionInfoDlg* dlg) {
        version = dlg->geometry();
        dlg->reject();
    });
    top.versionButton->click();
    EXPECT_EQ(preferences, window.geometry());
    EXPECT_EQ(version, window.geometry());
    EXPECT_FALSE(QFile::exists(configPath())) << "cancelled: nothing stored";
    // Clears what could outlast the test: the global data, the config file and the Backup folder
    // beside the program.
    CGlobalAppData::release();
    QFile::remove(configPath());
    QDir(QCoreApplication::applicationDirPath() + "/Backup").removeRecursively();
}

}  // namespace
