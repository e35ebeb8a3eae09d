// The main window's part in start-up and shutdown: it starts the library
// once and, when destroyed, shuts it down and saves the output folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <memory>

#include "AppConfig.h"
#include "CGlobalAppData.h"
#include "Quorbin.h"
#include "Torvane.h"

namespace {

TEST(MainWindow, StartsTheLibraryOnceAndSavesTheFoldersWhenDestroyed)
{
    qputenv("QUORBIN_DRIVES", TORVANE_DEMO_IMAGE);
    CGlobalAppData::release();
    QFile::remove(configPath());
    const QString appDir = QCoreApplication::applicationDirPath();

    auto window = std::make_unique<Torvane>(nullptr, Qt::WindowFlags());
    CGlobalAppData* state = CGlobalAppData::instance();
    EXPECT_TRUE(state->inited) << "Quorbin_Init failed";
    EXPECT_FALSE(Quorbin_Init(0, 0)) << "the library was started twice";
    EXPECT_EQ(state->capturePath(), appDir + "/Backup/Picture");
    state->setCapturePath("/tmp/chosen pictures");
    window->show();
    window->close();
    window.reset();

    // The library is shut down and the state object is gone.
    EXPECT_FALSE(Quorbin_Unit());
    QSettings config(configPath(), QSettings::IniFormat);
    EXPECT_EQ(config.value("Paths/capture").toString(), "/tmp/chosen pictures");
    EXPECT_EQ(config.value("Paths/record").toString(), appDir + "/Backup/Record");
    EXPECT_FALSE(CGlobalAppData::instance()->inited) << "the old state object outlived the window";

    CGlobalAppData::release();
    QFile::remove(configPath());
    QDir(appDir + "/Backup").removeRecursively();
}

}  // namespace
