// The version dialog: the two values of version.ini beside the program.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "AppConfig.h"
#include "CVersionInfoDlg.h"
#include "PreferencesTestSupport.h"

using namespace prefs_test;

namespace {

// Writes a version.ini beside the program, builds the dialog from it and checks what its accessors
// and the grid of its panel report. Both tests share that one path, so each removes the file when
// it ends. The second test runs the dialog modally, answers it from a timer and then checks that
// neither version.ini nor the config file was written.
QString versionPath()
{
    return appDir() + "/version.ini";
}

// The text of the label at (row, column) of the panel's grid.
QString cell(CVersionInfoDlg& dlg, int row, int column)
{
    auto* grid = qobject_cast<QGridLayout*>(dlg.panel()->layout());
    QLayoutItem* item = grid ? grid->itemAtPosition(row, column) : nullptr;
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label ? label->text() : QString("<none>");
}

TEST(VersionDialog, ShowsTheValuesOfVersionIni)
{
    // A value counts only under [version]: No=9 in [other] still gives "0", as does a missing
    // file. The last case matters because QSettings reads an unquoted comma in an ini value as a
    // list separator, and a list of two strings converts to an empty string.
    struct Case {
        const char* name;
        QByteArray ini;  // "" = no file
        const char* date;
        const char* number;
    } cases[] = {
        {"both keys", "[version]\nNo=2.4.1 build 77\ndate=2026-12-12\n", "2026-12-12", "2.4.1 build 77"},
        {"no group", "[other]\nNo=9\n", "0", "0"},
        {"no file", "", "0", "0"},
        {"commas", "[version]\nNo=3.0\ndate=Dec 12, 2026\n", "Dec 12, 2026", "3.0"},
    };
    for (const Case& c : cases) {
        // A case without ini text must not read the file of the case before it.
        QFile::remove(versionPath());
        if (!c.ini.isEmpty())
            writeFile(versionPath(), c.ini);
        CVersionInfoDlg dlg(nullptr);
        EXPECT_EQ(dlg.dateText(), c.date) << c.name;
        EXPECT_EQ(dlg.numberText(), c.number) << c.name;
        EXPECT_EQ(cell(dlg, 0, 0), "Compilation date");
        EXPECT_EQ(cell(dlg, 1, 0), "version number");
        EXPECT_EQ(cell(dlg, 0, 2), c.date) << c.name;
        EXPECT_EQ(cell(dlg, 1, 2), c.number) << c.name;
    }
    QFile::remove(versionPath());
}

TEST(VersionDialog, YesHidesThePanelClosesAndWritesNothing)
{
    QFile::remove(configPath());
    const QByteArray ini = "[version]\nNo=1.0.0\ndate=2026-12-12\n";
    writeFile(versionPath(), ini);
    const QDateTime written = QFileInfo(versionPath()).lastModified();

    CVersionInfoDlg dlg(nullptr);
    dlg.setGeometry(50, 50, 900, 600);
    int result = -2;
    // exec() blocks, so the checks and the click are queued first and run inside its event loop.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(dlg.panel()->isVisible());
        EXPECT_TRUE(dlg.panel()->isWindow());
        EXPECT_FALSE(dlg.panel()->mask().isEmpty()) << "rounded corners";
        const QList<QAbstractButton*> buttons = dlg.buttonBox()->buttons();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->text(), "Yes");
        buttons[0]->click();
    });
    result = dlg.exec();
    // Yes ends the dialog with 0, which is QDialog::Rejected.
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(dlg.panel()->isVisible());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(readFile(versionPath()), ini);
    EXPECT_EQ(QFileInfo(versionPath()).lastModified(), written);
    EXPECT_FALSE(QFile::exists(configPath()));
    QFile::remove(versionPath());
}

}  // namespace
