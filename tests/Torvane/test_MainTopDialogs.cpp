// The title bar's menu opens the two dialogs over the main window.
#include <gtest/gtest.h>

#include <QAction>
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

TEST(MainTop, MenuOpensEachDialogOverTheWindow)
{
    QWidget window;
    window.setGeometry(40, 30, 900, 600);
    CMainTop top(&window);
    top.setGeometry(0, 0, 900, 36);
    window.show();
    EXPECT_EQ(top.m_menuButton->geometry().right() + 1, top.m_minButton->geometry().left());

    QRect preferences, version;
    kit_test::whenShown<CPreferenceDlg>([&](CPreferenceDlg* dlg) {
        preferences = dlg->geometry();
        EXPECT_TRUE(dlg->panel()->isVisible());
        dlg->reject();
    });
    top.m_preferencesAction->trigger();
    kit_test::whenShown<CVersionInfoDlg>([&](CVersionInfoDlg* dlg) {
        version = dlg->geometry();
        dlg->reject();
    });
    top.m_versionAction->trigger();
    EXPECT_EQ(preferences, window.geometry());
    EXPECT_EQ(version, window.geometry());
    EXPECT_FALSE(QFile::exists(configPath())) << "cancelled: nothing stored";
    CGlobalAppData::release();
    QFile::remove(configPath());
    QDir(QCoreApplication::applicationDirPath() + "/Backup").removeRecursively();
}

}  // namespace
