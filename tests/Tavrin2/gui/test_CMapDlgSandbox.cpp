#include <gtest/gtest.h>

#include <QByteArray>
#include <QLabel>

#include <unistd.h>

#include "CMapDlg.h"

// As root the web engine ends the whole process unless its sandbox is
// switched off: the map window says so instead of starting it.
TEST(CMapDlg, AsRootWithTheSandboxOnTheMapSaysWhyInsteadOfStarting)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only as root";
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    {
        CMapDlg dlg;
        dlg.show();
        EXPECT_EQ(dlg.View(), nullptr);
        auto* why = dlg.findChild<QLabel*>();
        ASSERT_NE(why, nullptr);
        EXPECT_TRUE(why->text().contains("QTWEBENGINE_DISABLE_SANDBOX=1"));
        dlg.ResetMap();
        dlg.UpdateGps("$GPRMC,103000,A,4808.2313,N,01134.5286,E,19.4,90.0,140326,,,A*6C");
    }
    if (!saved.isNull())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
}
